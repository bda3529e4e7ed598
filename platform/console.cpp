// The console on POSIX systems (Windows: console_win.cpp).
#ifndef _WIN32

#include "platform/console.h"

#include <unistd.h>

namespace platform {

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

void use_utf8_console() {}

void attach_parent_console() {}

}  // namespace platform

#endif  // !_WIN32
