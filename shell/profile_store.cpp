/*
 * Keeps the user's saved profile changes in a JSON file in the user-data folder and answers the
 * settings panel's reads and saves. Every read goes through read_small_file, which refuses
 * anything that is not a regular file or is over 1 MiB before opening it;
 * engine::read_profile_text then checks the content. load_saved_profile turns any failure into
 * empty changes plus a warning, while read_profile_file rethrows with the file named. Saves go
 * through platform::replace_file, which hands the writer a temporary path. api_profile bundles the
 * defaults, the saved changes, the panel options and a font report built over the defaults
 * overlaid with the changes.
 */
#include "shell/profile_store.h"

#include <fstream>
#include <iterator>
#include <set>

#include "engine/default_profile.h"
#include "engine/profile_check.h"
#include "platform/fonts.h"
#include "platform/fs.h"
#include "shell/application.h"
#include "text/json_body.h"
#include "text/unicode.h"

namespace shell {

namespace fs = std::filesystem;

namespace {

// A profile file holds a few dozen keys; anything much larger is not one.
constexpr std::uintmax_t kMaxProfileBytes = 1u << 20;

// make_preferred changes a path in place, so it works on a copy and leaves the caller's path
// untouched.
std::string shown(const fs::path& p) {
    fs::path copy = p;
    return platform::path_string(copy.make_preferred());
}

// A path that exists but is no regular file: what it is, and what to give instead. Such a path is
// never opened (a device or a pipe could give no end of bytes, or none at all).
std::string not_a_file_message(const fs::path& path, fs::file_status st) {
    std::string what = "不是普通文件";
    // A kind that none of these checks names keeps the generic wording set above.
    if (fs::is_directory(st))
        what = "是文件夹，不是文件";
    else if (fs::is_character_file(st) || fs::is_block_file(st))
        what = "是设备，不是普通文件";
    else if (fs::is_fifo(st))
        what = "是管道，不是普通文件";
    else if (fs::is_socket(st))
        what = "是套接字，不是普通文件";
    return "设置文件 " + shown(path) + " " + what + "，请给出一个 JSON 格式的设置文件";
}

// The whole file, or a ProfileError naming it.
std::string read_small_file(const fs::path& path) {
    std::error_code ec;
    // With an error code, status does not throw; on failure its status is not known, so exists is
    // false and an unreadable path reports as not found.
    fs::file_status st = fs::status(path, ec);  // a link counts as what it leads to
    if (!fs::exists(st)) throw engine::ProfileError("找不到设置文件 " + shown(path));
    if (!fs::is_regular_file(st)) throw engine::ProfileError(not_a_file_message(path, st));
    std::uintmax_t size = fs::file_size(path, ec);
    if (ec) throw engine::ProfileError("无法读取设置文件 " + shown(path));
    // The size is checked before opening, so a 2 MiB file is refused without reading a byte.
    if (size > kMaxProfileBytes) throw engine::ProfileError("设置文件 " + shown(path) + " 过大，不像是设置文件");
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A stream that failed without reaching end of file, such as one that could not be opened, is
    // a read error; an empty file gives an empty string.
    if (!in && !in.eof()) throw engine::ProfileError("无法读取设置文件 " + shown(path));
    return bytes;
}

void write_file_replacing(const fs::path& path, const std::string& bytes) {
    try {
        // The lambda writes into the temporary path replace_file gives; a filesystem_error from
        // the replacement itself is caught below and reworded with the file name.
        platform::replace_file(path, [&](const fs::path& tmp) {
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            out.close();
            // close flushes, so checking after it also catches a failed final write.
            if (!out) throw std::runtime_error("无法写入设置文件 " + shown(path));
        });
    } catch (const fs::filesystem_error& e) {
        throw std::runtime_error("无法保存设置文件 " + shown(path) + "：" + e.code().message());
    }
}

text::Json options() {
    text::Json o = text::Json::object();
    text::Json sizes = text::Json::array();
    for (const auto& [name, pt] : engine::font_size_map()) sizes.push_back(text::Json::array({name, pt}));
    o["font_sizes"] = std::move(sizes);
    text::Json fonts = text::Json::object();
    for (const auto& [role, list] : engine::preset_font_options()) fonts[role] = list;
    o["preset_fonts"] = std::move(fonts);
    o["page_number_modes"] = engine::page_number_align_options();
    o["blank_line_modes"] = engine::kBlankLineModeOptions;
    text::Json labels = text::Json::object();
    for (const auto& [key, label] : engine::profile_key_labels()) labels[key] = label;
    o["labels"] = std::move(labels);
    // The range of every numeric key of the defaults, for the panel's number fields.
    text::Json ranges = text::Json::object();
    const engine::Profile& defaults = engine::default_profile();
    // Only keys whose default is a number get a range; "zero" and "whole" appear only when true,
    // so a missing member means false.
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        if (!it.value().is_number()) continue;
        engine::NumberRule r = engine::number_rule(it.key());
        text::Json j = text::Json::object();
        j["min"] = r.min;
        j["max"] = r.max;
        j["unit"] = r.unit;
        if (r.zero_allowed) j["zero"] = true;
        if (r.whole) j["whole"] = true;
        ranges[it.key()] = std::move(j);
    }
    o["ranges"] = std::move(ranges);
    return o;
}

// For each font the profile names: whether it is installed, and for a missing one the installed
// fonts among its role's presets. Empty when the system's font list cannot be read.
text::Json fonts_report(const engine::Profile& profile) {
    text::Json report = text::Json::object();
    std::optional<std::vector<std::string>> installed = platform::installed_font_families();
    if (!installed) return report;
    std::set<std::string> have;
    // Names are compared in ASCII lowercase, so "Arial" in the profile matches an installed
    // "arial"; other letters must match exactly.
    for (const auto& name : *installed) have.insert(text::to_lower_ascii(name));
    auto is_installed = [&](const std::string& name) { return have.count(text::to_lower_ascii(name)) > 0; };
    for (auto it = profile.begin(); it != profile.end(); ++it) {
        const std::string& key = it.key();
        if (!text::ends_with(key, "_font") || !it.value().is_string()) continue;
        const std::string& name = it.value().get_ref<const std::string&>();
        text::Json entry = text::Json::object();
        entry["name"] = name;
        entry["installed"] = is_installed(name);
        if (!entry["installed"].get<bool>()) {
            text::Json alternatives = text::Json::array();
            // The role is the key minus its 5-character "_font" suffix: "title_font" gives
            // "title", whose presets are then searched.
            std::string role = key.substr(0, key.size() - 5);
            for (const auto& [r, list] : engine::preset_font_options())
                if (r == role)
                    for (const auto& preset : list)
                        if (preset != name && is_installed(preset)) alternatives.push_back(preset);
            entry["alternatives"] = std::move(alternatives);
        }
        report[key] = std::move(entry);
    }
    return report;
}

}  // namespace

fs::path saved_profile_path() { return user_data_dir() / "profile.json"; }

SavedProfile load_saved_profile() {
    SavedProfile saved;
    fs::path path = saved_profile_path();
    std::error_code ec;
    // symlink_status counts a dangling link as present, so it gives a warning from the read below
    // instead of meaning no changes.
    if (!fs::exists(fs::symlink_status(path, ec))) return saved;
    try {
        saved.changes = engine::read_profile_text(read_small_file(path));
    } catch (const std::exception& e) {
        saved.changes = engine::Profile::object();
        saved.warning = "设置文件 " + shown(path) + " 无法使用（" + e.what() + "），排版暂按默认设置进行；在“设置”中保存一次即可覆盖它。";
    }
    return saved;
}

engine::Profile read_profile_file(const fs::path& path) {
    std::string bytes = read_small_file(path);
    try {
        // Only check errors are rewrapped here; errors of read_small_file already name the file.
        return engine::read_profile_text(bytes);
    } catch (const engine::ProfileError& e) {
        throw engine::ProfileError("设置文件 " + shown(path) + " 有误：" + e.what());
    }
}

void save_profile_changes(const engine::Profile& changes) {
    write_file_replacing(saved_profile_path(), text::json_text(changes) + "\n");
}

text::Json api_profile() {
    SavedProfile saved = load_saved_profile();
    text::Json j = text::Json::object();
    j["ok"] = true;
    j["defaults"] = engine::default_profile();
    j["saved"] = saved.changes;
    j["options"] = options();
    // The report covers the fonts in effect, the defaults overlaid with the saved changes, not
    // only the changed keys.
    j["fonts"] = fonts_report(engine::overlay_profile(saved.changes));
    if (saved.warning) j["warning"] = *saved.warning;
    return j;
}

text::Json api_profile_save(const std::string& body) {
    engine::Profile changes;
    std::string error;
    try {
        // Parsing and checking happen in one step; any failure leaves changes unset.
        changes = engine::check_profile_changes(text::parse_json_object(body));
    } catch (const text::JsonBodyError& e) {
        // A body nested beyond the bound is no request of the settings panel: the route refuses it.
        if (e.kind() == text::JsonBodyError::Kind::too_deep) throw;
        error = e.kind() == text::JsonBodyError::Kind::not_json ? "设置内容不是有效的 JSON" : e.what();
    } catch (const text::Json::exception&) {
        error = "设置内容不是有效的 JSON";
    } catch (const std::exception& e) {
        error = e.what();
    }
    // The failure object returns before saving, so a rejected body never replaces the saved file.
    if (!error.empty()) return text::failure_object(error);
    save_profile_changes(changes);
    text::Json j = text::Json::object();
    j["ok"] = true;
    j["saved"] = std::move(changes);
    return j;
}

}  // namespace shell
