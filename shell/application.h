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

// The folder that holds the `ui` folder: beside the executable in the build tree, or
// ../share/quillfast when installed. Never created.
std::filesystem::path app_dir();
// ~/.plumeth, created when missing (last level only).
std::filesystem::path user_data_dir();
// <temp>/plumeth_output, created with its parents when missing.
std::filesystem::path output_dir();
// The system temp folder (TMPDIR and its kin), where uploads and pastes are stored.
std::filesystem::path temp_folder();

// Writes the items separated by blanks and a line end to standard output, flushed; never fails.
void print_line(const std::vector<std::string>& items);

// The usage text of the program's modes.
std::string usage_text();

}  // namespace shell
