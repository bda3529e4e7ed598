// Legacy formats and office automation on the engine's side: .doc/.wps conversion through WPS/Word
// automation or LibreOffice, and the automation clean-up of working copies (tracked revisions
// accepted, list numbering frozen into text).
#include <exception>
#include <filesystem>

#include "engine/dravik_core.h"
#include "office/automation.h"
#include "office/soffice_converter.h"
#include "office/office_automation.h"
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

const char* const kSkipped = "已跳过该旧格式文件，继续处理其他可支持文件。";

}  // namespace

// The manager an engine makes for itself when none is passed in.
std::shared_ptr<office::OfficeAutomation> make_com_manager(const LogCallback& log) {
    return std::make_shared<office::OfficeAutomation>(log);
}

WordProcessor::~WordProcessor() {
    // An engine dropped without quit_com_app would leave a hidden office instance running after
    // the worker ends. Quit it here, silently: the job's log is complete by now, and a failed job
    // must keep its own last lines.
    try {
        if (_owns_com_manager && com_manager && com_manager->application) {
            com_manager->log_callback = nullptr;
            com_manager->quit();
        }
    } catch (...) {
    }
}

bool WordProcessor::_com_available() { return office::OfficeAutomation::client_available(); }

std::string WordProcessor::unavailable_message(const std::optional<std::string>& ext) {
    return office::OfficeAutomation::unavailable_message(ext);
}

office::SofficeConverter& WordProcessor::_get_soffice_converter() {
    if (!soffice_converter) soffice_converter = std::make_shared<office::SofficeConverter>(soffice_path, soffice_timeout);
    return *soffice_converter;
}

void WordProcessor::_convert_legacy_with_soffice(const std::string& input_path, const std::string& working_path) {
    office::SofficeConverter& converter = _get_soffice_converter();
    if (!converter.available())
        throw office::ConversionUnavailable(unavailable_message(lower_extension(input_path)) + " " +
                                                  kSkipped);

    auto [produced, work_dir] = converter.convert_to_docx(input_path, [this](const std::string& line) { _log(line); });
    // The work folder goes whether the copy succeeds or not.
    platform::FolderGuard remove_work_dir(work_dir);
    platform::copy_file_with_metadata(produced, working_path);
    _log("LibreOffice 文件格式转换完成。");
}

std::shared_ptr<office::AutomationObject> WordProcessor::_get_wps_app() { return com_manager->get_app(); }

void WordProcessor::_convert_legacy_with_com(const std::string& input_path, const std::string& working_path) {
    auto app = _get_wps_app();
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
    _log("文件格式转换完成。");
}

void WordProcessor::_preprocess_com_tasks(const std::string& working_path) {
    if (!_com_available()) {
        _log("  > " + unavailable_message());
        return;
    }
    _log("正在对副本执行预处理（接受所有修订、转换自动编号）...");
    std::shared_ptr<office::AutomationObject> doc;
    try {
        auto app = _get_wps_app();
        doc = office::automation_object(
            app->get_object("Documents")->call("Open", {absolute_for_automation(working_path)}));
        auto revision_count = [&doc]() { return office::automation_int(doc->get_object("Revisions")->get("Count")); };

        doc->put("TrackRevisions", false);
        _log("  > 已关闭修订追踪。");
        if (revision_count() > 0) {
            doc->call("AcceptAllRevisions");
            _log("  > 已接受文档副本中的所有修订。");
        }
        doc->get_object("Content.ListFormat")->call("ConvertNumbersToText");
        _log("  > 已将副本中的自动编号转换为文本。");
        if (revision_count() > 0) {
            doc->call("AcceptAllRevisions");
            _log("  > 已接受编号转换产生的修订。");
        }
        doc->put("TrackRevisions", false);
        doc->call("Save");
        _log("预处理完成。");
    } catch (const std::exception& e) {
        _log(std::string("警告：执行预处理任务时出错: ") + e.what());
    }
    if (doc) {
        try {
            doc->call("Close");
        } catch (const std::exception& e) {
            _log(std::string("  > 警告：关闭预处理文档时发生异常: ") + e.what());
        }
    }
}

void WordProcessor::quit_com_app() {
    if (_owns_com_manager && com_manager) com_manager->quit();
}

}  // namespace engine
