// Folders, files and the environment: the portable parts, and the POSIX implementation of the
// rest (the Windows one is fs_win.cpp).
#include "platform/fs.h"
#include "platform/process.h"
#include "text/unicode.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <system_error>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif
#endif

namespace platform {

namespace stdfs = std::filesystem;

// Decided at compile time: any system that is neither Windows nor macOS (Linux, the BSDs) reports
// Os::other.
Os current_os() {
#if defined(_WIN32)
    return Os::windows;
#elif defined(__APPLE__)
    return Os::macos;
#else
    return Os::other;
#endif
}

// Going through std::u8string makes std::filesystem read the bytes as UTF-8 on every system; a
// plain std::string would be read in Windows' ANSI code page.
stdfs::path u8path(std::string_view utf8) {
    std::u8string s(utf8.begin(), utf8.end());
    return stdfs::path(s);
}

// The inverse of u8path: the path's UTF-8 bytes, whatever the system's narrow encoding is.
std::string path_string(const stdfs::path& p) {
    std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

// Windows accepts both separators, elsewhere only "/": "a/b\\c.doc" gives "c.doc" on Windows and
// "b\\c.doc" elsewhere. A path ending in a separator gives an empty string, and a path without one
// is returned whole.
std::string last_component(std::string_view path) {
    size_t cut = path.find_last_of(current_os() == Os::windows ? "/\\" : "/");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// The last dot of the final component, dot included, when something other than dots comes before
// it: "report.tar.gz" gives ".gz", "a." gives ".", while ".bashrc", "..x" and "..." give nothing,
// because their first non-dot character is not before the last dot.
std::string file_suffix(std::string_view name) {
    std::string base = last_component(name);
    size_t dot = base.rfind('.');
    if (dot == std::string::npos || base.find_first_not_of('.') >= dot) return {};
    return base.substr(dot);
}

// The final component minus its suffix: "dir/report.doc" gives "report", ".bashrc" stays
// ".bashrc".
std::string file_stem(std::string_view name) {
    std::string base = last_component(name);
    return base.substr(0, base.size() - file_suffix(base).size());
}

// ---------------------------------------------------------------------------------------------
// Wildcard expansion (portable: std::filesystem and a small matcher).

namespace {

// A component holding any of these is matched by listing its folder; any other component is looked
// up directly.
bool has_wildcard(const std::string& s) {
    return s.find_first_of("*?[") != std::string::npos;
}

// Only ASCII letters are folded; bytes of multi-byte UTF-8 characters compare exactly.
char fold(char c, bool nocase) {
    if (nocase && c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    return c;
}

// Matches one path component against a pattern of * ? [set] [!set] [^set] and ranges a-z.
// Works on bytes; multi-byte UTF-8 characters match literally and through *.
bool match_component(std::string_view pat, std::string_view name, bool nocase) {
    // Greedy matching with one point of return: star_p is the last "*" seen and star_n the name
    // position it has absorbed up to. On a mismatch the star takes one more byte and matching
    // resumes after it. For "a*c" against "abbc", the star first takes nothing, then one "b", then
    // "bb", and "c" then matches.
    size_t p = 0, n = 0;
    size_t star_p = std::string_view::npos, star_n = 0;
    while (n < name.size()) {
        if (p < pat.size()) {
            char pc = pat[p];
            if (pc == '*') {
                star_p = p++;
                star_n = n;
                continue;
            }
            // Skips a lead byte and its continuation bytes (10xxxxxx), so "?" takes all three
            // bytes of "仿".
            if (pc == '?') {
                // One whole UTF-8 character.
                ++p;
                ++n;
                while (n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) ++n;
                continue;
            }
            // A "]" directly after "[" (or after "[!") is a member, not the end: "[]a]" matches
            // "]" or "a". "a-z" is a range, and a "-" just before the closing "]" is literal, as
            // in "[a-]".
            if (pc == '[') {
                size_t q = p + 1;
                bool negate = false;
                if (q < pat.size() && (pat[q] == '!' || pat[q] == '^')) {
                    negate = true;
                    ++q;
                }
                bool matched = false;
                bool first = true;
                size_t close = std::string_view::npos;
                char c = fold(name[n], nocase);
                while (q < pat.size()) {
                    if (pat[q] == ']' && !first) {
                        close = q;
                        break;
                    }
                    first = false;
                    char lo = fold(pat[q], nocase);
                    char hi = lo;
                    if (q + 2 < pat.size() && pat[q + 1] == '-' && pat[q + 2] != ']') {
                        hi = fold(pat[q + 2], nocase);
                        q += 3;
                    } else {
                        q += 1;
                    }
                    if (lo <= c && c <= hi) matched = true;
                }
                // A closed set that does not accept the character falls through to the star's
                // retry below.
                if (close != std::string_view::npos) {
                    if (matched != negate) {
                        p = close + 1;
                        ++n;
                        continue;
                    }
                } else if (fold(pc, nocase) == c) {
                    // An unclosed bracket is an ordinary character.
                    ++p;
                    ++n;
                    continue;
                }
            } else if (fold(pc, nocase) == fold(name[n], nocase)) {
                ++p;
                ++n;
                continue;
            }
        }
        // No earlier star can absorb the mismatch, so the name does not match.
        if (star_p == std::string_view::npos) return false;
        p = star_p + 1;
        n = ++star_n;
    }
    while (p < pat.size() && pat[p] == '*') ++p;
    return p == pat.size();
}

}  // namespace

// Expands the pattern one component at a time, starting from its root. A literal component is
// checked directly. A wildcard component lists the folder of every partial match so far. A
// non-final component must resolve to a folder. Names starting with "." match only a component
// that starts with "." too. Returns only paths that exist, possibly none, so a pattern without
// matches is never handed back as it is.
std::vector<std::string> glob(const std::string& pattern) {
    const bool nocase = current_os() == Os::windows;
    stdfs::path pat = u8path(pattern);
    std::vector<std::string> parts;
    for (const auto& part : pat.relative_path()) {
        std::string s = path_string(part);
        if (!s.empty()) parts.push_back(s);
    }

    // Each partial match: its path so far and its components (for sorting).
    struct Match {
        stdfs::path path;
        std::vector<std::string> comps;
    };
    // A relative pattern has an empty root, so its results stay relative.
    std::vector<Match> current{{pat.root_path(), {}}};
    // A bare root such as "/" or an empty pattern yields nothing.
    if (parts.empty()) return {};

    for (size_t i = 0; i < parts.size() && !current.empty(); ++i) {
        const std::string& comp = parts[i];
        const bool last = i + 1 == parts.size();
        std::vector<Match> next;
        for (const Match& m : current) {
            if (!has_wildcard(comp)) {
                stdfs::path p = m.path / u8path(comp);
                std::error_code ec;
                // The last component uses symlink_status so that a dangling link still counts as
                // found; an inner one must be a folder, through links.
                bool ok = last ? stdfs::exists(stdfs::symlink_status(p, ec)) : stdfs::is_directory(p, ec);
                if (ok) {
                    Match n{p, m.comps};
                    n.comps.push_back(comp);
                    next.push_back(std::move(n));
                }
                continue;
            }
            std::error_code ec;
            stdfs::path dir = m.path.empty() ? stdfs::path(".") : m.path;
            stdfs::directory_iterator it(dir, ec), end;
            // A folder that cannot be read simply contributes no matches.
            for (; !ec && it != end; it.increment(ec)) {
                std::string name = path_string(it->path().filename());
                if (name.empty()) continue;
                if (name[0] == '.' && comp[0] != '.') continue;
                if (!match_component(comp, name, nocase)) continue;
                std::error_code ec2;
                if (!last && !stdfs::is_directory(it->path(), ec2)) continue;
                Match n{m.path / u8path(name), m.comps};
                n.comps.push_back(name);
                next.push_back(std::move(n));
            }
        }
        current = std::move(next);
    }

    // Sorting by the list of components orders "a/x" before "a-b/x", which a plain string sort
    // would not, since "/" sorts after "-".
    std::sort(current.begin(), current.end(),
              [](const Match& a, const Match& b) { return a.comps < b.comps; });
    std::vector<std::string> out;
    out.reserve(current.size());
    for (const Match& m : current) out.push_back(path_string(m.path));
    return out;
}

// On POSIX the name is prefix, process id, "-" and the eight random characters make_temp_dir
// appends, e.g. "p_4242-k3x9_a0q", which is the shape remove_orphaned_process_dirs looks for.
std::string make_process_dir(const std::string& prefix, const std::string& parent) {
    return make_temp_dir(prefix + std::to_string(process_id()) + "-", parent);
}

// Removes folders made by make_process_dir whose process is no longer running. Matching folders
// are collected first and removed after the listing ends.
void remove_orphaned_process_dirs(const std::string& prefix, const std::string& parent) {
    std::error_code ec;
    stdfs::directory_iterator it(u8path(parent.empty() ? temp_dir() : parent), ec), end;
    std::vector<stdfs::path> orphans;
    for (; !ec && it != end; it.increment(ec)) {
        std::string name = path_string(it->path().filename());
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        // "{pid}-{random}": digits, a dash, and eight more characters.
        size_t dash = name.find('-', prefix.size());
        // Accepts 1 to 18 digits, then exactly eight characters after the dash: "p_4242-k3x9_a0q"
        // passes, "p_4242-abc" does not. Eighteen digits always fit in a long long, so stoll below
        // cannot overflow.
        if (dash == std::string::npos || dash == prefix.size() || dash - prefix.size() > 18 ||
            name.size() != dash + 9)
            continue;
        std::string digits = name.substr(prefix.size(), dash - prefix.size());
        if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code dir_ec;
        // A link to a folder is skipped, so the removal never reaches through it.
        if (!it->is_directory(dir_ec) || it->is_symlink(dir_ec)) continue;
        if (!process_running(std::stoll(digits))) orphans.push_back(it->path());
    }
    for (const auto& dir : orphans) remove_tree_quietly(path_string(dir));
}

// All three names, so that a child program reading any one of them uses the same folder.
std::map<std::string, std::string> temp_dir_environment(const std::string& dir) {
    return {{"TMPDIR", dir}, {"TMP", dir}, {"TEMP", dir}};
}

// On Windows each "\n" that has no "\r" before it gets one: "a\nb\r\nc" becomes "a\r\nb\r\nc".
// Other systems get the text unchanged.
std::string native_line_ends(const std::string& s) {
    if (current_os() != Os::windows) return s;
    std::string out;
    out.reserve(s.size() + s.size() / 16);
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) out += '\r';
        out += s[i];
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Removal (portable).

std::error_code remove_file_patiently(const stdfs::path& path) {
    // Only Windows refuses to remove an open file; elsewhere a refusal does not pass.
    const bool windows = current_os() == Os::windows;
    // On Windows up to 20 attempts 50 ms apart, about a second of waiting at most.
    const int attempts = windows ? 20 : 1;
    std::error_code ec;
    for (int i = 0; i < attempts; ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ec.clear();
        stdfs::remove(path, ec);
        std::error_code gone;
        // Success also when the removal failed but the file is gone anyway. When every attempt
        // fails, the last attempt's error is returned.
        if (!ec || !stdfs::exists(stdfs::symlink_status(path, gone))) return {};
        // Windows does not remove a read-only file (a copy keeps the original's attributes).
        if (windows && i == 0) stdfs::permissions(path, stdfs::perms::owner_write, stdfs::perm_options::add, gone);
    }
    return ec;
}

// Uses symlink_status, so a link is removed as a link and its target is left alone. Errors are
// ignored, and a folder that still holds a child stays.
void remove_tree_quietly(const std::string& path) noexcept {
    try {
        stdfs::path root = u8path(path);
        std::error_code ec;
        auto st = stdfs::symlink_status(root, ec);
        if (ec || !stdfs::exists(st)) return;
        if (stdfs::is_directory(st)) {
            // Collect first, then remove: removing while iterating is not portable.
            std::vector<stdfs::path> children;
            stdfs::directory_iterator it(root, ec), end;
            for (; !ec && it != end; it.increment(ec)) children.push_back(it->path());
            for (const auto& c : children) remove_tree_quietly(path_string(c));
        }
        // Uses the status read before the children were removed.
        if (stdfs::is_directory(st))
            stdfs::remove(root, ec);
        else
            remove_file_patiently(root);
    } catch (...) {
        // Best effort by contract: allocation failures and the like leave things behind.
    }
}

// ---------------------------------------------------------------------------------------------
// Names of temporary files, and files written through them.

std::string random_suffix(size_t n) {
    // sizeof counts the terminating NUL, so the range 0 to sizeof - 2 covers exactly the 37
    // visible characters.
    static const char kNameChars[] = "abcdefghijklmnopqrstuvwxyz0123456789_";
    std::random_device rd;
    std::uniform_int_distribution<size_t> pick(0, sizeof(kNameChars) - 2);
    std::string s;
    for (size_t i = 0; i < n; ++i) s += kNameChars[pick(rd)];
    return s;
}

// Writes through a hidden temporary file in the target's own folder, then renames it over the
// target, so readers see either the old file or the complete new one. On any exception the
// temporary file is removed and the exception rethrown. The name stays at most 214 bytes long (200
// + "." + "." + 8 + ".tmp").
void replace_file(const stdfs::path& target, const std::function<void(const stdfs::path& tmp)>& write) {
    // The temporary name carries the target's name, cut at a character boundary so that it stays
    // within the file system's limit of 255 bytes however long the target's name is.
    std::string name = text::left_bytes(path_string(target.filename()), 200);
    stdfs::path tmp = target.parent_path() / u8path("." + name + "." + random_suffix(8) + ".tmp");
    try {
        write(tmp);
        stdfs::rename(tmp, target);
    } catch (...) {
        std::error_code ec;
        stdfs::remove(tmp, ec);
        throw;
    }
}

#ifndef _WIN32
// ---------------------------------------------------------------------------------------------
// POSIX.



std::optional<std::string> get_env(const std::string& name) {
    // Tells an unset variable (nullopt) apart from one set to an empty string.
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

// The first of these variables that is set, non-empty and names an existing folder; "/tmp"
// otherwise.
std::string temp_dir() {
    for (const char* var : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
        const char* v = std::getenv(var);
        if (!v || !*v) continue;
        std::error_code ec;
        if (stdfs::is_directory(v, ec)) return v;
    }
    return "/tmp";
}

// HOME first, then the user's password entry; an empty string when neither gives a folder.
std::string home_dir() {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    struct passwd pw {};
    struct passwd* result = nullptr;
    std::vector<char> buf(16384);
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return {};
}

std::string executable_path() {
#ifdef __APPLE__
    // The first call only reports the buffer size needed; realpath then resolves links, and if it
    // fails the unresolved path is returned.
    uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string buf(size, '\0');
    if (_NSGetExecutablePath(buf.data(), &size) != 0)
        throw std::system_error(ENOENT, std::generic_category(), "executable_path");
    buf.resize(std::char_traits<char>::length(buf.c_str()));
    char resolved[PATH_MAX];
    if (realpath(buf.c_str(), resolved)) return resolved;
    return buf;
#else
    std::error_code ec;
    // Throws where /proc/self/exe cannot be read.
    stdfs::path p = stdfs::read_symlink("/proc/self/exe", ec);
    if (ec) throw std::system_error(ec, "executable_path");
    return p.string();
#endif
}

long long process_id() { return static_cast<long long>(::getpid()); }

void set_env(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

namespace {
// stat follows links, so a link to an executable regular file counts; access checks the execute
// permission.
bool is_executable_file(const std::string& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) return false;
    return ::access(p.c_str(), X_OK) == 0;
}
}  // namespace

// A name containing "/" is checked as given and never searched for. Otherwise each PATH entry is
// tried in order; empty entries are skipped. With "/usr/bin::/bin" and "soffice" it tries
// "/usr/bin/soffice", then "/bin/soffice".
std::optional<std::string> which(const std::string& name, const std::optional<std::string>& path_value) {
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string::npos) {
        if (is_executable_file(name)) return name;
        return std::nullopt;
    }
    std::string path;
    if (path_value) {
        path = *path_value;
    } else {
        // The system's default search path, as execvp uses when PATH is unset.
        size_t n = confstr(_CS_PATH, nullptr, 0);
        if (n > 0) {
            std::string buf(n, '\0');
            confstr(_CS_PATH, buf.data(), n);
            path = buf.c_str();
        } else {
            path = "/bin:/usr/bin";
        }
    }
    size_t start = 0;
    // "<=" lets the text after the last colon be tried as well.
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(start, end - start);
        start = end + 1;
        if (dir.empty()) continue;
        std::string candidate = dir;
        if (candidate.back() != '/') candidate += '/';
        candidate += name;
        if (is_executable_file(candidate)) return candidate;
    }
    return std::nullopt;
}

// An unset PATH falls back to the system default search path; a PATH set to an empty string
// searches nothing.
std::optional<std::string> which(const std::string& name) { return which(name, get_env("PATH")); }

// Mode 0700 keeps the folder to its owner. A name that is already taken (EEXIST) is retried with a
// new random suffix, up to 100 times; any other error stops at once and is thrown with the Chinese
// message.
std::string make_temp_dir(const std::string& prefix, const std::string& parent) {
    std::string base = parent.empty() ? temp_dir() : parent;
    if (base.back() != '/') base += '/';
    int last = EEXIST;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string p = base + prefix + random_suffix(8);
        if (::mkdir(p.c_str(), 0700) == 0) return p;
        last = errno;
        if (last != EEXIST) break;
    }
    throw std::system_error(last, std::generic_category(), "无法创建临时文件夹 " + base + prefix + "…");
}

// Overwrites `to`, then gives it the source's permission bits (set-id and sticky bits included)
// and its access and modification times to the nanosecond. Any failing step throws
// filesystem_error naming the path involved.
void copy_file_with_metadata(const std::string& from, const std::string& to) {
    // The source's times are read before the copy reads it (and may move its access time).
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0)
        throw stdfs::filesystem_error("copy_file_with_metadata", from, std::error_code(errno, std::generic_category()));
    stdfs::copy_file(from, to, stdfs::copy_options::overwrite_existing);
    if (::chmod(to.c_str(), st.st_mode & 07777) != 0)
        throw stdfs::filesystem_error("copy_file_with_metadata", to, std::error_code(errno, std::generic_category()));
    struct timespec times[2];
#ifdef __APPLE__
    times[0] = st.st_atimespec;
    times[1] = st.st_mtimespec;
#else
    times[0] = st.st_atim;
    times[1] = st.st_mtim;
#endif
    // Flags 0 follow a link at `to` and set the times of its target.
    if (::utimensat(AT_FDCWD, to.c_str(), times, 0) != 0)
        throw stdfs::filesystem_error("copy_file_with_metadata", to, std::error_code(errno, std::generic_category()));
}

#endif  // !_WIN32

}  // namespace platform
