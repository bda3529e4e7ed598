// The program's command-line arguments as UTF-8. POSIX passes the bytes as they are; Windows hands
// main() its arguments in the ANSI code page, where a Chinese file name is lost or becomes GBK, so
// there they are read again from the UTF-16 command line (arguments_win.cpp).
#pragma once

#include <string>
#include <vector>

namespace platform {

std::vector<std::string> utf8_arguments(int argc, char** argv);

}  // namespace platform
