// The `format` command: formats files and folders from the command line, each file in a worker
// process as the window does, several at a time.
//
//   quillfast format [-o DIR] [--profile P.json] [-j N] [--json] PATH...
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace shell {

// One file to format and where its result goes.
struct FormatItem {
    std::filesystem::path src;
    std::filesystem::path out_dir;  // the folder the result is written into
    std::string error;              // set when the file is not formatted (a clash of results, say)
};

// The files below `inputs` and the folder each result goes into: a file given by itself goes
// straight into `out_root`; a folder's files (every supported regular file below it, Office lock
// files "~$..." and the output folder left out) keep their sub-folders under `out_root`. Inputs
// that do not exist get an error. Two inputs whose results would be the same file do not both run:
// the second gets an error naming both, and so does an input whose result would replace itself.
std::vector<FormatItem> plan_format(const std::vector<std::string>& inputs, const std::filesystem::path& out_root);

// The command; `args` are the arguments after "format". Returns the exit status: 0 when every file
// was formatted, 1 when any failed (or none was found), 2 for a usage error.
int format_main(const std::vector<std::string>& args);

}  // namespace shell
