// The console on Windows.
#ifdef _WIN32

#include "platform/console.h"

#include <io.h>

#include <cstdio>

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

namespace {

// Whether the standard handle was redirected to a file or a pipe.
bool redirected(DWORD which) {
    HANDLE h = GetStdHandle(which);
    if (!h || h == INVALID_HANDLE_VALUE) return false;
    DWORD type = GetFileType(h);
    return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

}  // namespace

void attach_parent_console() {
    const bool out = redirected(STD_OUTPUT_HANDLE), err = redirected(STD_ERROR_HANDLE);
    if ((out && err) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
    // The streams that were not redirected (none, or a console handle inherited from the console
    // companion) are pointed at the console now attached; a redirected one stays as it is.
    auto to_console = [](FILE* stream, DWORD which) {
        if (std::freopen("CONOUT$", "w", stream))
            SetStdHandle(which, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
    };
    if (!out) to_console(stdout, STD_OUTPUT_HANDLE);
    if (!err) to_console(stderr, STD_ERROR_HANDLE);
}

}  // namespace platform

#endif  // _WIN32
