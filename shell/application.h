// What every unit of the shell shares: the application's name and version, its folders (the
// application folder, the user-data folder, the results folder, the system temp folder), the line
// it prints to the console, and the usage text of its modes. Includes nothing else of the shell.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace shell {

extern const char* const kAppName;     // "Plumeth · Quillfast"
extern const char* const kAppVersion;  // "1.0.0"
extern const char* const kProductName; // "公文一键排版", the name users know the program by

// The folder that holds the `ui` folder: beside the executable in the build tree, or
// ../share/quillfast when installed. Never created.
std::filesystem::path app_dir();
// ~/.plumeth, created when missing (last level only).
std::filesystem::path user_data_dir();
// <temp>/plumeth_output, created with its parents when missing.
std::filesystem::path output_dir();
// The system temp folder (TMPDIR and its kin), where uploads and pastes are stored.
std::filesystem::path temp_folder();

// Gives this process a folder of its own in the system temp folder and makes it the process's
// temp folder (and its children's): working copies, LibreOffice profiles and job folders go there,
// and the folder goes when the process ends. Folders that processes which ended abruptly left
// behind are removed first. Without a folder of its own the process keeps the system temp folder.
// Used by the command-line modes; output_dir() stays in the system temp folder.
void use_own_temp_folder();
// Removes the folders of use_own_temp_folder whose process has ended.
void remove_orphaned_temp_folders();

// Writes the items separated by blanks and a line end to standard output, flushed; never fails.
void print_line(const std::vector<std::string>& items);

// The usage text of the program's modes.
std::string usage_text();

}  // namespace shell
