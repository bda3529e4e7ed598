// Folders, files and the environment on Windows (the portable parts are in fs.cpp).
#ifdef _WIN32

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "platform/fs.h"
#include "platform/win_text.h"

namespace platform {

namespace stdfs = std::filesystem;
using win::narrow;
using win::widen;

std::optional<std::string> get_env(const std::string& name) {
    std::wstring wname = widen(name);
    // The last error is cleared first because a result of 0 means either "not set" or "set to an
    // empty value", and only ERROR_ENVVAR_NOT_FOUND tells them apart.
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (n == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    // The sizing call's n counts the terminating null, while the second call returns the length
    // without it, so the resize drops the null: a value "abc" gives n=4, then 3.
    std::wstring value(n, L'\0');
    n = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
    value.resize(n);
    return narrow(value);
}

void set_env(const std::string& name, const std::string& value) {
    std::wstring wname = widen(name), wvalue = widen(value);
    // The process's Win32 environment block is what GetEnvironmentVariableW reads and what child
    // processes inherit.
    SetEnvironmentVariableW(wname.c_str(), wvalue.c_str());
    // The C runtime keeps a copy of its own, which getenv reads.
    _wputenv_s(wname.c_str(), wvalue.c_str());
}

std::string temp_dir() {
    wchar_t buf[MAX_PATH + 2];
    DWORD n = GetTempPathW(MAX_PATH + 2, buf);
    // n is the length without the terminating null. Trailing separators are then dropped, except
    // that a drive root such as "C:\" (three characters) keeps its own, because "C:" alone names
    // the drive's current folder.
    std::wstring w(buf, n);
    while (w.size() > 3 && (w.back() == L'\\' || w.back() == L'/')) w.pop_back();
    return narrow(w);
}

std::string home_dir() {
    if (auto p = get_env("USERPROFILE"); p && !p->empty()) return *p;
    auto drive = get_env("HOMEDRIVE");
    auto path = get_env("HOMEPATH");
    if (drive && path) return *drive + *path;
    return {};
}

long long process_id() { return static_cast<long long>(GetCurrentProcessId()); }

std::string executable_path() {
    std::wstring buf(MAX_PATH, L'\0');
    // When the path is longer than the buffer, GetModuleFileNameW truncates it and returns the
    // buffer's size. A result that fills the buffer exactly is therefore treated as cut, and the
    // buffer is doubled (260, 520, 1040...) until the path fits.
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "GetModuleFileNameW");
        if (n < buf.size()) {
            buf.resize(n);
            return narrow(buf);
        }
        buf.resize(buf.size() * 2);
    }
}

namespace {

bool is_file(const std::string& p) {
    // This is true for anything that exists and is not a folder. A failed lookup returns
    // INVALID_FILE_ATTRIBUTES and gives false.
    DWORD a = GetFileAttributesW(widen(p).c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Empty pieces are dropped, so "a;;b;" gives {"a","b"} and an empty string gives nothing. The loop
// runs while start <= size so that a last piece without a trailing separator is still taken.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= s.size()) {
        size_t end = s.find(sep, start);
        if (end == std::string::npos) end = s.size();
        if (end > start) out.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Only ASCII letters are changed; other bytes, including those of UTF-8 sequences, pass through as
// they are.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The name itself when it already ends in one of the PATHEXT extensions, else name+ext for each.
std::vector<std::string> with_extensions(const std::string& name) {
    // When PATHEXT is unset, four extensions are used. When it is set but empty, the list is
    // empty, with_extensions returns no candidates and which finds nothing.
    std::string pathext = get_env("PATHEXT").value_or(".COM;.EXE;.BAT;.CMD");
    std::vector<std::string> exts = split(pathext, ';');
    std::string lname = lower(name);
    for (const auto& e : exts) {
        std::string le = lower(e);
        // The comparison ignores case, so "tool.EXE" matches ".exe" and is tried as it stands.
        if (lname.size() >= le.size() && lname.compare(lname.size() - le.size(), le.size(), le) == 0) return {name};
    }
    std::vector<std::string> out;
    for (const auto& e : exts) out.push_back(name + e);
    return out;
}

}  // namespace

std::optional<std::string> which(const std::string& name, const std::optional<std::string>& path_value) {
    if (name.empty()) return std::nullopt;
    // Candidates come in PATHEXT order, and folders form the outer loop. An earlier folder
    // therefore wins over a later one whatever the extension, and within a folder the first listed
    // extension that exists wins.
    std::vector<std::string> names = with_extensions(name);
    // A separator or a drive colon means the name is already a path (a relative one resolves
    // against the current folder), so it is checked directly rather than searched.
    if (name.find_first_of("\\/:") != std::string::npos) {
        for (const auto& n : names)
            if (is_file(n)) return n;
        return std::nullopt;
    }
    if (!path_value) return std::nullopt;
    for (std::string dir : split(*path_value, ';')) {
        // PATH entries may be quoted.
        if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"') dir = dir.substr(1, dir.size() - 2);
        // split has already dropped empty elements, but a quoted "" element only becomes empty
        // after unquoting.
        if (dir.empty()) continue;
        // A separator is added only when missing, so "C:\" and "C:\bin" both join cleanly with the
        // name.
        if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
        for (const auto& n : names)
            if (is_file(dir + n)) return dir + n;
    }
    return std::nullopt;
}

std::optional<std::string> which(const std::string& name) { return which(name, get_env("PATH")); }

std::string make_temp_dir(const std::string& prefix, const std::string& parent) {
    std::string base = parent.empty() ? temp_dir() : parent;
    if (base.back() != '\\' && base.back() != '/') base += '\\';
    DWORD last = ERROR_ALREADY_EXISTS;
    // CreateDirectoryW fails on an existing folder, so an existing one is never reused. Only a
    // name clash leads to another random name, up to 100 tries; any other error stops at once and
    // is the one reported.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string p = base + prefix + random_suffix(8);
        if (CreateDirectoryW(widen(p).c_str(), nullptr)) return p;
        last = GetLastError();
        if (last != ERROR_ALREADY_EXISTS) break;
    }
    throw std::system_error(static_cast<int>(last), std::system_category(), "无法创建临时文件夹 " + base + prefix + "…");
}

void copy_file_with_metadata(const std::string& from, const std::string& to) {
    std::wstring wfrom = widen(from), wto = widen(to);
    // This reports the current last Win32 error together with the path that was being worked on.
    auto fail = [&](const std::string& which_path) {
        throw stdfs::filesystem_error("copy_file_with_metadata", u8path(which_path),
                                      std::error_code(static_cast<int>(GetLastError()), std::system_category()));
    };
    // CopyFileW carries the attributes (the read-only flag is Windows' permission bit) and the
    // modification time; the access time is set below.
    if (!CopyFileW(wfrom.c_str(), wto.c_str(), FALSE)) fail(to);
    // The file is opened for attributes only and with every share mode, so a file another program
    // holds open can still be read. FILE_FLAG_BACKUP_SEMANTICS lets folders be opened too.
    HANDLE src = CreateFileW(wfrom.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (src == INVALID_HANDLE_VALUE) fail(from);
    FILETIME access{}, write{};
    BOOL got = GetFileTime(src, nullptr, &access, &write);
    // The handle is closed before the result is checked so that it is not left open when fail
    // throws.
    CloseHandle(src);
    if (!got) fail(from);
    HANDLE dst = CreateFileW(wto.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (dst == INVALID_HANDLE_VALUE) fail(to);
    // A null creation time leaves the destination's own creation time as it is.
    BOOL set = SetFileTime(dst, nullptr, &access, &write);
    CloseHandle(dst);
    if (!set) fail(to);
}

}  // namespace platform

#endif  // _WIN32
