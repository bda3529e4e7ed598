// Folders, files and the environment, as the rest of the program needs them. All texts are UTF-8;
// on Windows they are converted to and from UTF-16 here, so callers never see wide strings.
// POSIX code lives in fs.cpp, Windows code in fs_win.cpp; the portable parts are in fs.cpp.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The operating system this build runs on. Behaviour that differs between systems asks this.
enum class Os { windows, macos, other };
Os current_os();

// UTF-8 text <-> std::filesystem::path (on Windows the path holds UTF-16; elsewhere the bytes).
std::filesystem::path u8path(std::string_view utf8);
std::string path_string(const std::filesystem::path& p);

// The last component of a path or file name: the text after its last folder separator ("/", and
// on Windows also "\\").
std::string last_component(std::string_view path);
// The extension of a file name, dot included: from the last dot of the name's final component to
// its end, provided some character other than a dot comes before that dot (".bashrc" and "..x"
// have none); empty otherwise. Its case is kept.
std::string file_suffix(std::string_view name);
// The final component of a file name less its extension.
std::string file_stem(std::string_view name);

// An environment variable of this process; nullopt when it is not set (an empty value is set).
// On Windows the name compares without regard to case.
std::optional<std::string> get_env(const std::string& name);

// Sets an environment variable of this process (and so of the children it starts).
void set_env(const std::string& name, const std::string& value);

// The system temp folder: TMPDIR (then TMP, TEMP, TEMPDIR) when it names a folder, else /tmp;
// on Windows GetTempPathW (TMP, TEMP, USERPROFILE, the Windows folder). Read on every call.
std::string temp_dir();

// The home folder: HOME (USERPROFILE on Windows); when unset, the account database's entry
// (POSIX) or HOMEDRIVE+HOMEPATH (Windows); empty when nothing is known.
std::string home_dir();

// Full path of the running executable (for starting a copy of ourselves). Throws
// std::system_error when the system cannot tell.
std::string executable_path();

// The id of the running process.
long long process_id();

// Looks a program up over the folders of PATH (the process's own PATH, or the value given) and
// returns the full path of the first match that is a regular file the user may execute.
// - A name holding a folder separator is not searched: it is returned when it is such a file.
// - An empty PATH finds nothing; PATH unset means the system's default search path.
// - Empty elements of PATH are skipped: the current folder is never searched implicitly.
// - Windows: a name without one of the PATHEXT extensions is tried with each of them, in order.
std::optional<std::string> which(const std::string& name);
std::optional<std::string> which(const std::string& name, const std::optional<std::string>& path_value);

// Expands a wildcard pattern (an absolute path whose components may hold * ? and [...]) against
// the file system and returns the matches sorted component by component, each component compared
// as text (so /opt/libreoffice24.2/... sorts before /opt/libreoffice7.6/...). As with the shell, a
// wildcard does not match a name that starts with "." unless the pattern component does too.
// Unreadable folders match nothing. Windows: names compare without regard to case.
std::vector<std::string> glob(const std::string& pattern);

// Creates a new folder "{prefix}{8 random characters}" inside `parent` (default: temp_dir()),
// readable only by its owner where the system supports it, and returns its full path. Never
// reuses an existing folder. Throws std::system_error when no folder can be made.
std::string make_temp_dir(const std::string& prefix, const std::string& parent = {});

// Folders a process keeps its working files in, inside `parent` (default: temp_dir()):
// "{prefix}{process id}-{8 random characters}". What a process that ended abruptly left there is
// found by the next one through the id in the name.
// make_process_dir creates this process's folder (as make_temp_dir does) and returns its path;
// remove_orphaned_process_dirs removes every such folder whose process is no longer running (a
// LibreOffice profile or a working copy inside included) and leaves the folders of running
// processes, and everything else in `parent`, alone.
std::string make_process_dir(const std::string& prefix, const std::string& parent = {});
void remove_orphaned_process_dirs(const std::string& prefix, const std::string& parent = {});

// `n` random characters of [a-z0-9_], for names of temporary files and folders.
std::string random_suffix(size_t n = 8);

// Writes a file for others to read so that nobody ever sees half of it: `write` fills a temporary
// file beside `target` (at the path it is given), which is then renamed to `target`, replacing a
// file there. When `write` throws or the rename fails (std::filesystem::filesystem_error), the
// temporary file is removed and the exception goes on.
void replace_file(const std::filesystem::path& target,
                  const std::function<void(const std::filesystem::path& tmp)>& write);

// Copies the file's contents to `to` (replacing a file there), then its permission bits and its
// access and modification times. Throws std::filesystem::filesystem_error when the contents
// cannot be copied or the metadata cannot be set.
void copy_file_with_metadata(const std::string& from, const std::string& to);

// Removes a file. When Windows refuses because another program holds the file open for a moment
// (a virus scanner or the search indexer looking at a new file), the removal is tried again for
// about a second. Returns the last attempt's error; none when the file is gone or was never there.
std::error_code remove_file_patiently(const std::filesystem::path& path);

// Removes a file or a folder tree as far as it can: whatever cannot be removed stays behind and no
// error is reported. Symbolic links are removed, never followed.
void remove_tree_quietly(const std::string& path) noexcept;

// Removes a folder tree (as remove_tree_quietly does) when it goes out of scope, unless released.
class FolderGuard {
public:
    explicit FolderGuard(std::string path) : path_(std::move(path)) {}
    FolderGuard(const FolderGuard&) = delete;
    FolderGuard& operator=(const FolderGuard&) = delete;
    ~FolderGuard() {
        if (armed_) remove_tree_quietly(path_);
    }
    const std::string& path() const { return path_; }
    void release() { armed_ = false; }

private:
    std::string path_;
    bool armed_ = true;
};

// The environment variables that make `dir` the temp folder of a child process: TMPDIR, which
// POSIX systems read, and TMP and TEMP, which Windows reads.
std::map<std::string, std::string> temp_dir_environment(const std::string& dir);

// The text with its line ends in the system's text-file form: a lone LF becomes CR LF on Windows;
// elsewhere the text is returned as it is.
std::string native_line_ends(const std::string& s);

}  // namespace platform
