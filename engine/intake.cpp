#include "engine/intake.h"

#include <exception>

#include "engine/error.h"
#include "engine/file_kind.h"
#include "engine/text_import.h"
#include "office/automation.h"
#include "office/office_automation.h"
#include "office/soffice_converter.h"
#include "platform/fs.h"
#include "text/unicode.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

// Lower-cased extension with its dot; leading dots of the name do not start one.
std::string lower_extension(const std::string& path) {
    return text::to_lower_ascii(platform::file_suffix(path));
}

// An absolute path for the office program, without resolving links; native separators.
std::string absolute_for_automation(const std::string& path) {
    fs::path p = fs::absolute(platform::u8path(path)).lexically_normal();
    return platform::path_string(p.make_preferred());
}

}  // namespace

// The first bytes decide over the name: a Word file named .txt or .md is formatted as the Word
// file it is, and a password-protected document is refused before any conversion is tried.
std::string Intake::extension_by_content(const std::string& input_path, const std::string& ext) {
    // A pipe would block the read; what is no regular file is refused further on.
    std::error_code ec;
    if (!fs::is_regular_file(platform::u8path(input_path), ec)) return ext;
    const FileKind kind = sniff_file_kind(input_path);
    if (kind == FileKind::EncryptedOle) throw EngineError("文档设有打开密码，请先在 WPS 或 Word 中取消密码");
    const bool text = ext == ".txt" || ext == ".md";
    if (kind == FileKind::Zip && text) {
        log("  > 文件内容是 Word 文档（.docx），按 Word 文档处理。");
        return ".docx";
    }
    if (kind == FileKind::Ole && (text || ext == ".docx")) {
        log("  > 文件内容是旧版 Word 文档（.doc），按 .doc 文件处理。");
        return ".doc";
    }
    return ext;
}

void require_regular_file(const std::string& path) {
    std::error_code ec;
    fs::file_status st = fs::status(platform::u8path(path), ec);
    if (!fs::exists(st)) throw EngineError("找不到文件：" + path);
    if (!fs::is_regular_file(st))
        throw EngineError("无法处理“" + path + "”：它不是普通文件（而是文件夹、管道或设备），无法作为文档打开。");
}

Intake::Intake(LogCallback log_callback_, std::string blank_line_mode_,
               std::shared_ptr<office::OfficeAutomation> automation_, std::optional<std::string> soffice_path,
               double soffice_timeout)
    : log_callback(std::move(log_callback_)),
      blank_line_mode(std::move(blank_line_mode_)),
      temp_dir(fs::temp_directory_path()),
      soffice_path_(std::move(soffice_path)),
      soffice_timeout_(soffice_timeout) {
    if (automation_) {
        automation = std::move(automation_);
    } else {
        automation = std::make_shared<office::OfficeAutomation>(log_callback);
        owns_automation = true;
    }
}

Intake::~Intake() {
    // An intake dropped without quit_office would leave a hidden office instance running after the
    // worker ends. Quit it here, silently: the job's log is complete by now, and a failed job must
    // keep its own last lines.
    try {
        if (owns_automation && automation && automation->application) {
            automation->log_callback = nullptr;
            automation->quit();
        }
    } catch (...) {
    }
}

void Intake::quit_office() {
    if (owns_automation && automation) automation->quit();
}

std::string Intake::make_working_path(const std::string& prefix, const std::string& base_name) {
    // Every run of characters that file names cannot hold on some system (<>:"/\|?* and the
    // control characters) becomes one "_".
    std::string safe;
    bool in_run = false;
    for (char ch : base_name) {
        unsigned char u = static_cast<unsigned char>(ch);
        bool bad = u < 0x20 || std::string_view(R"(<>:"/\|?*)").find(ch) != std::string_view::npos;
        if (!bad) safe += ch;
        else if (!in_run) safe += '_';
        in_run = bad;
    }
    safe = text::strip_chars(safe, U" ._");
    if (safe.empty()) safe = "document";
    // At most 80 characters and 120 bytes: the whole name stays well within the 255 bytes a file
    // name may have, however long the user's name is and whatever its script.
    safe = text::left_bytes(text::left(safe, 80), 120);
    std::string name = "~temp_" + prefix + "_" + safe + "_" + std::to_string(platform::process_id()) + "_" +
                       platform::random_suffix(8) + ".docx";
    std::string path = platform::path_string(temp_dir / platform::u8path(name));
    working_copies.push_back(path);
    return path;
}

void Intake::remove_working_copies() {
    if (working_copies.empty()) return;
    log("正在清理本轮临时文件...");
    for (const std::string& path : working_copies) {
        std::error_code ec;
        fs::path p = platform::u8path(path);
        bool exists = fs::exists(p, ec);
        if (!ec && exists) ec = platform::remove_file_patiently(p);
        if (ec)
            log("  > 警告：删除临时文件 " + path + " 失败: " + ec.message());
        else if (exists)
            log("  > 临时文件 " + platform::path_string(p.filename()) + " 已删除");
    }
    working_copies.clear();
}

WorkingCopy Intake::to_docx(const std::string& input_path) {
    fs::path in = platform::u8path(input_path);
    const std::string file_name = platform::path_string(in.filename());
    const std::string base = platform::file_stem(file_name);
    std::string ext = text::to_lower_ascii(platform::file_suffix(file_name));
    ext = extension_by_content(input_path, ext);

    if (ext == ".docx") {
        log("检测到 .docx 文件，正在创建安全的处理副本...");
        std::string working = make_working_path("copy", base);
        require_regular_file(input_path);
        try {
            // Permission bits and time stamps travel with the copy.
            platform::copy_file_with_metadata(input_path, working);
        } catch (const std::exception& e) {
            throw EngineError("无法读取文件“" + input_path + "”：" + e.what());
        }
        log("  > 副本创建成功: " + platform::path_string(platform::u8path(working).filename()));
        return {working, false, {}};
    }

    std::string working = make_working_path("converted", base);
    if (ext == ".txt") {
        log("检测到 .txt 文件，正在创建 .docx...");
        return {working, true, import_text(input_path, working, blank_line_mode, false, log_callback)};
    }
    if (ext == ".md") {
        log("检测到 .md 文件，正在清理 Markdown 标记并创建 .docx...");
        return {working, true, import_text(input_path, working, blank_line_mode, true, log_callback)};
    }
    if (ext == ".wps" || ext == ".doc") {
        log("正在转换 " + ext + " 文件为 .docx...");
        require_regular_file(input_path);
        if (office::OfficeAutomation::client_available()) {
            try {
                convert_with_automation(input_path, working);
                return {working, false, {}};
            } catch (const office::ProgramNotInstalled&) {
                log("  > 没有找到 WPS 或 Microsoft Word，改用 LibreOffice 转换。");
            } catch (const std::exception& e) {
                log(std::string("  > WPS/Word 转换失败，尝试使用 LibreOffice 兜底: ") + e.what());
            }
        } else {
            log("  > " + office::OfficeAutomation::unavailable_message(ext));
        }
        convert_with_soffice(input_path, working);
        return {working, false, {}};
    }
    throw EngineError("不支持的文件格式: " + ext);
}

office::SofficeConverter& Intake::soffice_converter() {
    if (!soffice_converter_)
        soffice_converter_ = std::make_shared<office::SofficeConverter>(soffice_path_, soffice_timeout_);
    return *soffice_converter_;
}

void Intake::convert_with_soffice(const std::string& input_path, const std::string& working_path) {
    office::SofficeConverter& converter = soffice_converter();
    if (!converter.available())
        throw office::ConversionUnavailable(office::OfficeAutomation::no_converter_message(lower_extension(input_path)));

    auto [produced, work_dir] = converter.convert_to_docx(input_path, [this](const std::string& line) { log(line); });
    // The work folder goes whether the copy succeeds or not.
    platform::FolderGuard remove_work_dir(work_dir);
    platform::copy_file_with_metadata(produced, working_path);
    log("LibreOffice 文件格式转换完成。");
}

std::shared_ptr<office::AutomationObject> Intake::office_app() { return automation->get_app(); }

void Intake::convert_with_automation(const std::string& input_path, const std::string& working_path) {
    auto app = office_app();
    auto doc = office::automation_object(app->get_object("Documents")
                                             ->call("Open", {absolute_for_automation(input_path)},
                                                    {{"ReadOnly", std::int64_t{1}}}));
    std::exception_ptr save_error;
    try {
        doc->call("SaveAs2", {absolute_for_automation(working_path)}, {{"FileFormat", std::int64_t{12}}});
    } catch (...) {
        save_error = std::current_exception();
    }
    // Closed in every case; a failing Close is reported in place of the save's error.
    doc->call("Close");
    if (save_error) std::rethrow_exception(save_error);
    log("文件格式转换完成。");
}

void Intake::prepare_with_automation(const std::string& working_path) {
    if (!office::OfficeAutomation::client_available()) {
        log("  > " + office::OfficeAutomation::unavailable_message());
        return;
    }
    // Automatic list numbers are frozen by the formatter itself on every system, not here.
    log("正在对副本执行预处理（接受所有修订）...");
    std::shared_ptr<office::AutomationObject> doc;
    try {
        auto app = office_app();
        doc = office::automation_object(
            app->get_object("Documents")->call("Open", {absolute_for_automation(working_path)}));
        auto revision_count = [&doc]() { return office::automation_int(doc->get_object("Revisions")->get("Count")); };

        doc->put("TrackRevisions", false);
        log("  > 已关闭修订追踪。");
        if (revision_count() > 0) {
            doc->call("AcceptAllRevisions");
            log("  > 已接受文档副本中的所有修订。");
        }
        doc->put("TrackRevisions", false);
        doc->call("Save");
        log("预处理完成。");
    } catch (const std::exception& e) {
        log(std::string("警告：执行预处理任务时出错: ") + e.what());
    }
    if (doc) {
        try {
            doc->call("Close");
        } catch (const std::exception& e) {
            log(std::string("  > 警告：关闭预处理文档时发生异常: ") + e.what());
        }
    }
}

}  // namespace engine
