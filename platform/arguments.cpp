// The arguments of main() as they are (see arguments.h); Windows is arguments_win.cpp.
#include "platform/arguments.h"

namespace platform {

#ifndef _WIN32
std::vector<std::string> utf8_arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }
#endif

}  // namespace platform
