/*
 * Finds the program's folders, prints console lines and builds the usage text for the shell. The
 * folder functions swallow filesystem errors and always return a path, creating the user-data and
 * results folders when missing. use_own_temp_folder saves the system temp folder in a
 * function-local static before it points the process environment at a folder of the process's own.
 * After that switch, output_dir and remove_orphaned_temp_folders keep resolving to the saved
 * system folder, while temp_folder follows the current environment.
 */
#include "shell/application.h"

#include <cstdio>

#include "platform/fs.h"

namespace shell {

namespace fs = std::filesystem;

const char* const kAppName = "Plumeth \u00b7 Quillfast";
const char* const kAppVersion = "1.0.0";
const char* const kProductName = "公文一键排版";

// The executable's folder comes first; a failure to find the executable falls back to the working
// directory. The error_code overloads make a missing folder test false instead of throwing.
fs::path app_dir() {
    fs::path exe_dir;
    try {
        exe_dir = platform::u8path(platform::executable_path()).parent_path();
    } catch (const std::exception&) {
        exe_dir = fs::current_path();
    }
    std::error_code ec;
    if (fs::is_directory(exe_dir / "ui", ec)) return exe_dir;
    // Installed layout: an executable in /usr/bin gives /usr/share/quillfast.
    fs::path installed = exe_dir.parent_path() / "share" / "quillfast";
    if (fs::is_directory(installed / "ui", ec)) return installed;
    // When neither candidate has a ui folder, the executable's folder is returned anyway.
    return exe_dir;
}

fs::path user_data_dir() {
    fs::path d = platform::u8path(platform::home_dir()) / ".plumeth";
    std::error_code ec;
    // The creation error is ignored, so the path is returned even when the folder could not be
    // made.
    fs::create_directory(d, ec);
    return d;
}

namespace {

const char* const kOwnTempPrefix = "quillfast-";

// The system temp folder as it was before use_own_temp_folder; empty until then.
std::string& system_temp_dir() {
    static std::string dir;
    return dir;
}

}  // namespace

void remove_orphaned_temp_folders() {
    // Before use_own_temp_folder the saved value is empty and the current temp folder is used.
    // Afterwards the saved system folder is used, so orphans are looked for beside the process's
    // own folder and not inside it.
    std::string temp = system_temp_dir().empty() ? platform::temp_dir() : system_temp_dir();
    platform::remove_orphaned_process_dirs(kOwnTempPrefix, temp);
}

void use_own_temp_folder() {
    // Read before the environment is changed, so this is the system folder.
    std::string temp = platform::temp_dir();
    remove_orphaned_temp_folders();
    std::string own;
    try {
        // On failure system_temp_dir stays empty, and every function here keeps reading the temp
        // folder as it is.
        own = platform::make_process_dir(kOwnTempPrefix, temp);
    } catch (const std::exception&) {
        return;  // the working files go to the system temp folder, as before
    }
    // Recorded only once the process folder exists, so the saved value always means a switch
    // happened.
    system_temp_dir() = temp;
    // Setting the variables in the environment is what makes children started later inherit the
    // folder too.
    for (const auto& [name, value] : platform::temp_dir_environment(own)) platform::set_env(name, value);
    // Removed when the process exits normally; after a crash the next start removes it.
    static platform::FolderGuard remove_at_exit(own);
}

fs::path output_dir() {
    // Uses the same choice as remove_orphaned_temp_folders, so results stay in the system temp
    // folder after the switch.
    const std::string& temp = system_temp_dir().empty() ? platform::temp_dir() : system_temp_dir();
    fs::path d = platform::u8path(temp) / "plumeth_output";
    std::error_code ec;
    fs::create_directories(d, ec);
    return d;
}

fs::path temp_folder() {
    std::error_code ec;
    fs::path dir = fs::temp_directory_path(ec);
    // std::filesystem::temp_directory_path consults the current environment, so after
    // use_own_temp_folder this names the process's own folder, unlike output_dir.
    return ec ? platform::u8path(platform::temp_dir()) : dir;
}

void print_line(const std::vector<std::string>& items) {
    std::string line;
    // Items are joined by single blanks; an empty vector prints just a line end.
    for (size_t i = 0; i < items.size(); ++i) line += (i ? " " : "") + items[i];
    line += "\n";
    // The line is written in one call and flushed, so a reader on a pipe gets each line as soon as
    // it is printed.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// The Windows-only paragraph about the command-line companion is appended; elsewhere an empty
// string is added.
std::string usage_text() {
    return "用法：\n"
           "  quillfast                       打开排版窗口（本机网页服务和应用窗口）\n"
           "  quillfast format [-o 文件夹] [--profile 设置.json] [-j 数量] [--json] 路径…\n"
           "                                  排版文件和文件夹（文件夹里的 .docx .doc .wps .txt .md 文件，\n"
           "                                  含子文件夹），结果放进 -o 指定的文件夹（默认为结果文件夹），\n"
           "                                  保持原来的子文件夹；--profile 指定设置文件（默认为保存的设置），\n"
           "                                  -j 同时排版的数量（默认为处理器核数），--json 每个结果输出一行 JSON\n"
           "  quillfast --worker 文件 [--profile 设置.json] [--output-dir 文件夹]\n"
           "                                  排版一个文件，输出一条 JSON 记录\n"
           "  quillfast --help                显示本说明\n" +
           std::string(platform::current_os() == platform::Os::windows
                           ? "在命令提示符或脚本中请用同一文件夹里的 quillfast-cli（用法同上）：它等命令结束，\n"
                             "输出按顺序显示，并返回命令的退出状态。\n"
                           : "");
}

}  // namespace shell
