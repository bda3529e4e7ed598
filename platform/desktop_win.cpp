// The desktop's opener on Windows: the shell's "open" verb (Explorer for a folder, the default
// browser for a URL).
#ifdef _WIN32

#include "platform/desktop.h"
#include "platform/win_text.h"

#include <shellapi.h>

namespace platform {

bool open_with_desktop(const std::string& target) {
    if (target.empty()) return false;
    std::wstring w = win::widen(target);
    HINSTANCE h = ShellExecuteW(nullptr, L"open", w.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(h) > 32;
}

bool show_message_box(const std::string& title, const std::string& text) {
    std::wstring wtitle = win::widen(title), wtext = win::widen(text);
    // Topmost and in the task bar (no owner window): it is the only window the program shows.
    return MessageBoxW(nullptr, wtext.c_str(), wtitle.c_str(),
                       MB_OK | MB_ICONINFORMATION | MB_TOPMOST | MB_SETFOREGROUND) != 0;
}

}  // namespace platform

#endif  // _WIN32
