// The desktop's default action for a folder or a URL: the file manager for a folder, the default
// web browser for an http(s) URL. Windows: ShellExecuteW "open" (desktop_win.cpp); macOS: `open`;
// elsewhere: `xdg-open`. The opener is started detached and not waited for.
#pragma once

#include <string>

namespace platform {

// Asks the desktop to open `target` (a folder path or a URL, UTF-8). Returns whether the opener
// could be started; what the desktop then does is its own matter. The target is handed over as one
// argument, never through a shell.
bool open_with_desktop(const std::string& target);

// Shows `text` in a message box of the system's own under the title `title`, with one OK button,
// and returns once the user has closed it. Windows only: elsewhere (or when the box cannot be
// shown) false is returned at once, so the caller tells the user some other way.
bool show_message_box(const std::string& title, const std::string& text);

}  // namespace platform
