// Saving a result through the native save dialog, packing results into one ZIP archive, and
// opening the results folder.
#include "shell/export.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "platform/desktop.h"
#include "platform/fs.h"
#include "shell/application.h"
#include "shell/export_zip.h"
#include "text/json_body.h"
#include "text/unicode.h"

namespace shell {

namespace fs = std::filesystem;
using text::Json;

namespace {

const char* const kMissing = "文件不存在，请先排版";

Json object() { return Json::object(); }

// A body that is not an object throws, so the api functions report a malformed request by
// exception rather than with a failure object.
Json request_object(const Json& body) {
    if (!body.is_object()) throw std::runtime_error("请求内容必须是 JSON 对象");
    return body;
}

// A missing member gives a null value, which accepted_path rejects because it is not a string.
Json member(const Json& body, const char* name) { return body.contains(name) ? body[name] : Json(); }


// Copies the bytes of `from` to `to` through a temporary file beside `to`, so a failed copy leaves
// whatever was at `to` untouched. Times and permissions are not copied.
void copy_contents(const fs::path& from, const fs::path& to) {
    const std::string target = platform::path_string(to);
    try {
        // Filesystem errors from replacing the file are turned into runtime_error naming the
        // target, like the copy's own errors.
        platform::replace_file(to, [&](const fs::path& tmp) {
            std::ifstream in(from, std::ios::binary);
            if (!in) throw std::runtime_error("无法读取文件：" + platform::path_string(from));
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            if (!out) throw std::runtime_error("无法保存到 " + target + "：" + std::strerror(errno));
            std::vector<char> buf(1 << 16);
            // Reads in 64 KiB blocks until the stream ends. A 70,000-byte file gives one full
            // block, then a short read of 4,464 bytes that is still written before the loop stops.
            while (in) {
                in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
                if (in.bad()) throw std::runtime_error("无法读取文件：" + platform::path_string(from));
                out.write(buf.data(), in.gcount());
                if (!out) throw std::runtime_error("无法保存到 " + target + "：写入失败");
            }
            // Closing explicitly makes a failed final flush visible in fail() before replace_file
            // puts the temporary file in place.
            out.close();
            if (out.fail()) throw std::runtime_error("无法保存到 " + target + "：写入失败");
        });
    } catch (const fs::filesystem_error& e) {
        throw std::runtime_error("无法保存到 " + target + "：" + e.code().message());
    }
}

}  // namespace

std::optional<fs::path> accepted_path(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    // An empty text or one with an embedded NUL is refused before any filesystem call.
    if (text.empty() || text.find('\0') != std::string::npos) return std::nullopt;
    std::error_code ec;
    // canonical fails for a missing file and resolves links and "..", so a link pointing out of
    // the results folder is judged by its target.
    fs::path file = fs::canonical(platform::u8path(text), ec);
    if (ec || !fs::is_regular_file(file, ec)) return std::nullopt;
    // The results folder is resolved the same way, so both sides of the prefix test are in the
    // same form; output_dir creates it if needed.
    fs::path folder = fs::canonical(output_dir(), ec);
    if (ec) return std::nullopt;
    // Inside: the folder's components are a proper prefix of the file's.
    auto [f, p] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
    if (f != folder.end() || p == file.end()) return std::nullopt;
    return file;
}

platform::SaveDialogOptions save_dialog_options(const fs::path& file) {
    std::string name = platform::path_string(file.filename());
    // Lower-cased, so "A.DOCX" still gets the Word filter.
    std::string ext = text::to_lower_ascii(platform::file_suffix(name));
    platform::SaveDialogOptions o;
    o.title = "保存排版结果";
    o.initial_name = name;
    o.default_extension = ext;
    if (ext == ".docx") {
        o.filter_label = "Word 文档";
        o.filter_pattern = "*.docx";
    } else {
        o.filter_label = "ZIP 压缩包";
        o.filter_pattern = "*.zip";
    }
    fs::path icon = app_dir() / "ui" / "logo.png";
    std::error_code ec;
    // The icon is set only when the file exists; otherwise the field is left as it was.
    if (fs::is_regular_file(icon, ec)) o.icon_png = platform::path_string(icon);
    return o;
}

Json api_save(const Json& body, const SaveDialog& dialog) {
    // A missing or refused path yields the same "file does not exist" failure object.
    std::optional<fs::path> file = accepted_path(member(request_object(body), "path"));
    if (!file) return text::failure_object(kMissing);
    std::optional<std::string> target;
    try {
        // The dialog returns nullopt when the user cancels. Exceptions it throws become a failure
        // object here, but copy errors below propagate to the caller.
        target = dialog(save_dialog_options(*file));
    } catch (const std::exception& e) {
        return text::failure_object(std::string("无法打开保存框：") + e.what());
    }
    Json r = object();
    // A cancel is not a failure object: ok is false together with a cancelled flag the client can
    // test.
    if (!target) {
        r["ok"] = false;
        r["cancelled"] = true;
        return r;
    }
    copy_contents(*file, platform::u8path(*target));
    r["ok"] = true;
    // The path is reported exactly as the dialog gave it.
    r["saved"] = *target;
    return r;
}

Json api_save(const Json& body) { return api_save(body, platform::show_save_dialog); }

std::string zip_archive_name(std::time_t when) {
    // local_time serialises access to std::localtime's shared result.
    std::tm tm = local_time(when);
    char stamp[32];
    // The stamp is 15 characters plus the terminator, well within the 32-byte buffer.
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &tm);
    return std::string("Plumeth批量排版_") + stamp + ".zip";
}

Json api_zip(const Json& body) {
    Json paths = member(request_object(body), "paths");
    std::vector<ZipEntrySource> entries;
    // Paths that are not an array, and entries that are refused, are skipped without a word; only
    // the count check below reports them.
    if (paths.is_array()) {
        for (const Json& p : paths) {
            if (auto file = accepted_path(p))
                entries.push_back({*file, platform::path_string(file->filename())});
        }
    }
    // Fewer than two accepted files is a failure, even if the request named more.
    if (entries.size() < 2) return text::failure_object("有效文件不足");
    // The name has one-second resolution, so two archives made within the same second share a name
    // and the later one replaces the earlier.
    fs::path archive = fs::absolute(output_dir()) / platform::u8path(zip_archive_name(std::time(nullptr)));
    // write_zip throws runtime_error on any failure; no partial archive is left at this path.
    write_zip(archive, entries);
    Json r = object();
    r["ok"] = true;
    r["zip"] = platform::path_string(archive);
    return r;
}

Json api_open_output(const Json&) {
    std::string dir = platform::path_string(fs::absolute(output_dir()));
    // The absolute path is reported on success and named in the error on failure.
    if (!platform::open_with_desktop(dir)) throw std::runtime_error("无法打开结果文件夹：" + dir);
    Json r = object();
    r["ok"] = true;
    r["dir"] = dir;
    return r;
}

}  // namespace shell
