// The console on Windows.
#ifdef _WIN32

#include "platform/console.h"
#include "platform/win_text.h"

namespace platform {

bool stderr_is_terminal() {
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (h == INVALID_HANDLE_VALUE || !h || !GetConsoleMode(h, &mode)) return false;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
    return SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

void use_utf8_console() { SetConsoleOutputCP(CP_UTF8); }

}  // namespace platform

#endif  // _WIN32
