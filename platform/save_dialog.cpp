// The save-as dialog on macOS (osascript) and on Linux and kin (zenity, else kdialog); Windows is
// save_dialog_win.cpp. The helpers run as child processes with argument lists, so no character of
// a title or file name can change what they do.
#include "platform/save_dialog.h"

#include <filesystem>
#include <stdexcept>

#include "platform/fs.h"
#include "platform/process.h"

namespace platform {

// The suffix includes its dot, so a name ending in just a dot, such as "report.", counts as having
// no extension and later gets the default one appended.
bool has_extension(const std::string& file_name) { return file_suffix(file_name).size() > 1; }

// zenity is asked to confirm overwriting itself. The filter joins label and pattern with " | ".
// The icon is passed only when it is an existing regular file; the error_code overload reports a
// failed check instead of throwing.
std::vector<std::string> zenity_save_arguments(const SaveDialogOptions& o, const std::string& initial) {
    std::vector<std::string> argv = {"zenity",
                                     "--file-selection",
                                     "--save",
                                     "--confirm-overwrite",
                                     "--title=" + o.title,
                                     "--filename=" + initial};
    if (!o.filter_pattern.empty())
        argv.push_back("--file-filter=" + o.filter_label + " | " + o.filter_pattern);
    std::error_code ec;
    if (!o.icon_png.empty() && std::filesystem::is_regular_file(u8path(o.icon_png), ec))
        argv.push_back("--window-icon=" + o.icon_png);
    return argv;
}

// kdialog expects options before --getsavefilename. The start name follows it, then the filter as
// "pattern|label", the reverse of zenity's order.
std::vector<std::string> kdialog_save_arguments(const SaveDialogOptions& o, const std::string& initial) {
    std::vector<std::string> argv = {"kdialog", "--title", o.title};
    std::error_code ec;
    if (!o.icon_png.empty() && std::filesystem::is_regular_file(u8path(o.icon_png), ec))
        argv.insert(argv.end(), {"--icon", o.icon_png});
    argv.insert(argv.end(), {"--getsavefilename", initial});
    if (!o.filter_pattern.empty()) argv.push_back(o.filter_pattern + "|" + o.filter_label);
    return argv;
}

#ifndef _WIN32

namespace {

// Removes every trailing \n and \r, so "a\r\n\n" becomes "a".
std::string strip_line_end(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// The line after the last newline once the line ends are stripped, so "x\ny\n" gives "y" and text
// with no newline is returned whole.
std::string last_line(const std::string& text) {
    std::string s = strip_line_end(text);
    size_t nl = s.rfind('\n');
    return nl == std::string::npos ? s : s.substr(nl + 1);
}

enum class Helper { zenity, kdialog, osascript };

const char* helper_name(Helper h) {
    switch (h) {
        case Helper::zenity:
            return "zenity";
        case Helper::kdialog:
            return "kdialog";
        default:
            return "osascript";
    }
}

// Runs one helper dialog. Exit 0 gives its output; a cancel gives nullopt; anything else throws.
std::optional<std::string> run_helper(Helper h, const std::string& program, std::vector<std::string> argv) {
    // The builders put the bare helper name first. It is replaced by the path found for it, so
    // argv must not be empty.
    argv[0] = program;
    RunResult r = run_process(argv);
    if (!r.started) throw std::runtime_error(std::string("无法启动 ") + helper_name(h) + "：" + r.error);
    if (r.exit_code == 0) return strip_line_end(r.out);
    bool cancelled = false;
    // osascript reports a cancel as error -128. zenity and kdialog exit with 1 on cancel, but a
    // missing display also gives 1, so those messages count as failures instead.
    if (h == Helper::osascript)
        cancelled = r.err.find("-128") != std::string::npos;  // "User canceled."
    else
        cancelled = r.exit_code == 1 && r.err.find("cannot open display") == std::string::npos &&
                    r.err.find("cannot connect to X server") == std::string::npos;
    if (cancelled) return std::nullopt;
    // Only the last stderr line goes into the message, as it usually holds the reason.
    std::string why = last_line(r.err);
    throw std::runtime_error(std::string(helper_name(h)) + " 异常退出（状态 " + std::to_string(r.exit_code) +
                             "）" + (why.empty() ? "" : "：" + why));
}

// The prompt and default name come in as script arguments (items 1 and 2), never as script text.
const char* const kAppleChoose[] = {
    "on run argv",
    "activate",
    "set chosen to choose file name with prompt (item 1 of argv) default name (item 2 of argv)",
    "return POSIX path of chosen",
    "end run",
};

// Pressing the cancel button makes osascript fail with -128, which run_helper turns into nullopt.
// Replacing returns "yes".
const char* const kAppleConfirm[] = {
    "on run argv",
    "activate",
    "display dialog (item 1 of argv) buttons {\"取消\", \"替换\"} default button \"替换\" with icon caution",
    "return \"yes\"",
    "end run",
};

// Each script line becomes a separate "-e" argument. The remaining arguments follow and reach the
// script's argv.
template <size_t N>
std::vector<std::string> apple_script(const char* const (&lines)[N], const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"osascript"};
    for (const char* line : lines) argv.insert(argv.end(), {"-e", line});
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// Asks before replacing a file whose name got its extension from us, so the helper's own
// overwrite question never saw it.
bool confirm_replace(Helper h, const std::string& program, const SaveDialogOptions& o,
                     const std::string& path) {
    // Only the file name appears in the question, not its folder.
    std::string name = path_string(u8path(path).filename());
    std::string question = "“" + name + "”已存在。要替换它吗？";
    std::vector<std::string> argv;
    switch (h) {
        case Helper::zenity:
            argv = {"zenity",      "--question",      "--title=" + o.title, "--text=" + question,
                    "--no-markup", "--ok-label=替换", "--cancel-label=取消"};
            break;
        case Helper::kdialog:
            argv = {"kdialog", "--title", o.title, "--warningyesno", question};
            break;
        case Helper::osascript:
            argv = apple_script(kAppleConfirm, {question});
            break;
    }
    // Exit 0 means replace. A cancel, including zenity's cancel label (exit 1), becomes nullopt
    // and therefore false.
    return run_helper(h, program, argv).has_value();
}

}  // namespace

std::optional<std::string> show_save_dialog(const SaveDialogOptions& o) {
    Helper helper;
    std::string program;
    if (current_os() == Os::macos) {
        helper = Helper::osascript;
        // Falls back to the usual system location when osascript is not on PATH.
        program = which("osascript").value_or("/usr/bin/osascript");
    } else {
        // Fails before looking for a helper when neither variable is set or both are empty.
        if (!get_env("DISPLAY").value_or("").size() && !get_env("WAYLAND_DISPLAY").value_or("").size())
            throw std::runtime_error("没有可用的图形桌面（未设置 DISPLAY 或 WAYLAND_DISPLAY）");
        // zenity is preferred whenever both are installed.
        if (auto z = which("zenity")) {
            helper = Helper::zenity;
            program = *z;
        } else if (auto k = which("kdialog")) {
            helper = Helper::kdialog;
            program = *k;
        } else {
            throw std::runtime_error("未找到 zenity 或 kdialog，请安装其中之一");
        }
    }

    std::string initial = o.initial_name;
    // Repeats until the user cancels, picks a name that needs no extra question, or confirms
    // replacing.
    for (;;) {
        std::vector<std::string> argv;
        if (helper == Helper::zenity)
            argv = zenity_save_arguments(o, initial);
        else if (helper == Helper::kdialog)
            argv = kdialog_save_arguments(o, initial);
        else
            argv = apple_script(kAppleChoose, {o.title, initial});
        std::optional<std::string> chosen = run_helper(helper, program, argv);
        // Empty output is treated like a cancel.
        if (!chosen || chosen->empty()) return std::nullopt;
        std::string path = *chosen;
        // A name that already has an extension was checked by the helper's own overwrite question.
        // For example, "notes" with default ".docx" becomes "notes.docx" here. It is returned if
        // no file of that name exists; otherwise the user is asked first.
        if (has_extension(path_string(u8path(path).filename())) || o.default_extension.empty()) return path;
        path += o.default_extension;
        std::error_code ec;
        if (!std::filesystem::exists(u8path(path), ec) || confirm_replace(helper, program, o, path))
            return path;
        initial = path;  // not replaced: back to the dialog with the full name
    }
}

#endif  // !_WIN32

}  // namespace platform
