/*
 * Converts a document to .docx by running LibreOffice's soffice headless inside a temporary work
 * folder of its own. The constructor fixes a whole-second time limit and locates the executable,
 * looking on the PATH first, then at fixed places for the current system. convert_to_docx makes
 * the input path absolute, builds a command with a private profile directory so no running
 * LibreOffice user profile is touched, runs it under the limit and takes the produced .docx. The
 * caller receives both the .docx path and the work folder, which survives only on success and then
 * belongs to the caller.
 */
#include "office/soffice_converter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>
#include <system_error>

#include "platform/process.h"
#include "text/decode.h"
#include "text/unicode.h"

namespace office {

namespace stdfs = std::filesystem;

namespace {

// Fractions are cut, not rounded: 2.9 gives 2, 0.5 gives the default, NaN gives the default, and
// anything over one year is capped so the int cast fits.
int whole_seconds(std::optional<double> timeout) {
    if (!timeout || !std::isfinite(*timeout)) return SofficeConverter::kDefaultTimeout;
    double t = std::trunc(*timeout);
    // A limit that cuts down to zero (or below) would expire before LibreOffice starts.
    if (t < 1) return SofficeConverter::kDefaultTimeout;
    if (t > 86400.0 * 365) t = 86400.0 * 365;
    return static_cast<int>(t);
}

std::string file_name(const std::string& path) { return platform::path_string(platform::u8path(path).filename()); }

// Throws `message` as a runtime error whose nested cause is `cause`.
template <typename Cause>
[[noreturn]] void throw_with_cause(const std::string& message, const Cause& cause) {
    // Throwing the cause inside a try makes it the current exception, which throw_with_nested then
    // attaches to the new runtime_error.
    try {
        throw cause;
    } catch (...) {
        std::throw_with_nested(std::runtime_error(message));
    }
}

}  // namespace

SofficeConverter::SofficeConverter(std::optional<std::string> path, std::optional<double> timeout_seconds)
    : timeout(whole_seconds(timeout_seconds)) {
    // An empty string counts as no path, so the executable is then searched for.
    if (path && !path->empty())
        soffice_path = std::move(path);
    else
        soffice_path = find_soffice();
}

std::vector<std::string> SofficeConverter::soffice_candidates(
    platform::Os os, const std::function<std::optional<std::string>(const std::string&)>& get_env) {
    switch (os) {
        case platform::Os::macos:
            return {"/Applications/LibreOffice.app/Contents/MacOS/soffice", "/opt/homebrew/bin/soffice",
                    "/usr/local/bin/soffice"};
        case platform::Os::windows: {
            std::vector<std::string> out;
            // Each base adds soffice.com before soffice.exe, with a backslash appended when
            // missing: "C:\Program Files" gives "C:\Program
            // Files\LibreOffice\program\soffice.com".
            for (const char* var : {"PROGRAMFILES", "PROGRAMFILES(X86)"}) {
                std::optional<std::string> base = get_env(var);
                if (!base || base->empty()) continue;
                std::string b = *base;
                if (b.back() != '\\' && b.back() != '/') b += '\\';
                out.push_back(b + "LibreOffice\\program\\soffice.com");
                out.push_back(b + "LibreOffice\\program\\soffice.exe");
            }
            return out;
        }
        case platform::Os::other:
            break;
    }
    // The last entry is a pattern; first_existing expands entries that contain '*' with glob.
    return {"/usr/bin/soffice",       "/usr/local/bin/soffice",        "/usr/bin/libreoffice",
            "/usr/local/bin/libreoffice", "/snap/bin/libreoffice", "/opt/libreoffice/program/soffice",
            "/opt/libreoffice*/program/soffice"};
}

std::optional<std::string> SofficeConverter::first_existing(const std::vector<std::string>& candidates) {
    for (const std::string& c : candidates) {
        std::error_code ec;
        // Glob matches are tried in the order glob returns them, and the first regular file wins;
        // a pattern with no match moves on to the next candidate.
        if (c.find('*') != std::string::npos) {
            for (const std::string& m : platform::glob(c))
                if (stdfs::is_regular_file(platform::u8path(m), ec)) return m;
            continue;
        }
        if (stdfs::is_regular_file(platform::u8path(c), ec)) return c;
    }
    return std::nullopt;
}

std::optional<std::string> SofficeConverter::find_soffice() {
    // Names on the PATH take precedence over every fixed location.
    for (const char* name : {"soffice", "soffice.com", "libreoffice"})
        if (auto found = platform::which(name)) return found;
    return first_existing(soffice_candidates(platform::current_os(),
                                               [](const std::string& n) { return platform::get_env(n); }));
}

std::string SofficeConverter::absolute_input(const std::string& input_path) {
    std::string p = input_path;
    bool windows = platform::current_os() == platform::Os::windows;
    // Only a bare "~" or "~/…" is expanded: "~/a.doc" with home "/home/u" gives "/home/u/a.doc",
    // while "~user/a.doc" stays as written, as does everything when the home folder is unknown.
    if (p == "~" || text::starts_with(p, "~/") || (windows && text::starts_with(p, "~\\"))) {
        std::string home = platform::home_dir();
        if (!home.empty()) p = home + p.substr(1);
    }
    std::error_code ec;
    // Each step falls back on failure: a path that cannot be made absolute is kept as given, and
    // one that cannot be canonicalised is only normalised lexically.
    stdfs::path abs = stdfs::absolute(platform::u8path(p), ec);
    if (ec) abs = platform::u8path(p);
    stdfs::path resolved = stdfs::weakly_canonical(abs, ec);
    if (ec) resolved = abs.lexically_normal();
    return platform::path_string(resolved);
}

std::vector<std::string> SofficeConverter::command(const std::string& profile_dir, const std::string& out_dir,
                                                    const std::string& absolute_input) const {
    // LibreOffice takes its profile as a file URL: forward slashes, and on Windows a "/" before the
    // drive so that C:/… becomes file:///C:/….
    std::string profile = text::replace_all(profile_dir, "\\", "/");
    if (platform::current_os() == platform::Os::windows) profile = "/" + profile;
    // value_or gives an empty program name when no executable was found.
    return {soffice_path.value_or(""),
            "--headless",
            "--norestore",
            "-env:UserInstallation=file://" + profile,
            "--convert-to",
            "docx",
            "--outdir",
            out_dir,
            absolute_input};
}

std::pair<std::string, std::string> SofficeConverter::convert_to_docx(const std::string& input_path,
                                                                      const LogCallback& log) const {
    // The path is resolved before the availability check so even that error message names the full
    // input path.
    const std::string input = absolute_input(input_path);
    if (!available())
        throw std::runtime_error("LibreOffice (soffice) 不可用，无法转换 " + input +
                                 "。请安装 LibreOffice，或先将文档另存为 .docx 后再处理。");

    const std::string work = platform::make_temp_dir("quillfast_soffice_");
    platform::FolderGuard guard(work);  // removed when the conversion leaves through an error
    const stdfs::path work_path = stdfs::absolute(platform::u8path(work));
    const stdfs::path out_dir = work_path / "out";
    const stdfs::path profile_dir = work_path / "profile";
    // create_directory throws on failure; the guard still removes the work folder then.
    stdfs::create_directory(out_dir);
    stdfs::create_directory(profile_dir);

    std::vector<std::string> cmd =
        command(platform::path_string(profile_dir), platform::path_string(out_dir), input);

    if (log) log("  > 正在使用 LibreOffice 转换为 .docx: " + file_name(input));

    platform::RunOptions options;
    options.timeout = std::chrono::seconds(timeout);
    options.kill_descendants = true;  // soffice starts soffice.bin; a time-out ends both
    platform::RunResult r = platform::run_process(cmd, options);

    // A time-out is checked first and reported with a nested timed_out system_error naming the
    // executable.
    if (r.timed_out)
        throw_with_cause("LibreOffice 转换超时 (" + std::to_string(timeout) + "s): " + input,
                         std::system_error(std::make_error_code(std::errc::timed_out), *soffice_path));
    if (!r.started) {
        std::system_error cause(r.error_code, std::system_category(), *soffice_path);
        if (r.not_found) throw_with_cause("找不到 soffice 可执行文件: " + *soffice_path, cause);
        // Start failures other than a missing executable are thrown as the bare system_error.
        throw cause;
    }

    // Standard error is preferred for details, with standard output used only when standard error
    // is empty; invalid UTF-8 is decoded leniently.
    auto detail = [&r]() {
        return text::strip(text::decode_utf8_lenient(r.err.empty() ? r.out : r.err));
    };
    if (r.exit_code != 0)
        throw std::runtime_error("LibreOffice 无法将 " + input + " 转为 .docx。请先手动转为 .docx 后再处理。详细错误: " +
                                 detail());

    std::vector<std::string> produced;
    const bool nocase = platform::current_os() == platform::Os::windows;
    // On Windows the extension is compared case-insensitively, so "A.DOCX" is found as well.
    for (const auto& entry : stdfs::directory_iterator(out_dir)) {
        std::string name = platform::path_string(entry.path().filename());
        std::string cmp = nocase ? text::to_lower_ascii(name) : name;
        if (text::ends_with(cmp, ".docx")) produced.push_back(name);
    }
    // Sorting makes the choice repeatable when several .docx files appear; the first name is
    // taken.
    std::sort(produced.begin(), produced.end());
    if (produced.empty())
        throw std::runtime_error("LibreOffice 未生成 " + input + " 对应的 .docx。请先手动转为 .docx 后再处理。详细信息: " +
                                 detail());

    const std::string docx = platform::path_string(out_dir / platform::u8path(produced.front()));
    if (log) log("  > LibreOffice 转换完成: " + produced.front());
    // Releasing the guard keeps the work folder, and with it the .docx, for the caller, who must
    // remove it.
    guard.release();
    return {docx, work};
}

}  // namespace office
