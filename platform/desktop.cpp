// The desktop's opener on macOS (`open`) and on the rest (`xdg-open`); Windows is desktop_win.cpp.
#include "platform/desktop.h"

#include "platform/process.h"

namespace platform {

#ifndef _WIN32
bool open_with_desktop(const std::string& target) {
    if (target.empty()) return false;
#ifdef __APPLE__
    const char* opener = "open";
#else
    const char* opener = "xdg-open";
#endif
    // A target that starts with "-" would be read as an option by the opener; a folder path is
    // given absolute by our callers, so only a stray relative name could look like one.
    std::string arg = target;
    if (arg[0] == '-') arg = "./" + arg;
    return spawn_detached({opener, arg}).started;
}

bool show_message_box(const std::string&, const std::string&) { return false; }
#endif

}  // namespace platform
