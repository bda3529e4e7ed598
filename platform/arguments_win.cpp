// The arguments from the UTF-16 command line, split by the same rules as the C runtime's.
#ifdef _WIN32

#include "platform/arguments.h"
#include "platform/win_text.h"

#include <shellapi.h>

namespace platform {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    int n = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
    if (!wide) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(win::narrow(wide[i]));
    LocalFree(wide);
    return out;
}

}  // namespace platform

#endif  // _WIN32
