// The console a command-line mode writes to.
#pragma once

namespace platform {

// Whether standard error is a terminal that understands the line-clearing escape ("\r\x1b[K"),
// so a progress line may be rewritten in place. On Windows the console's escape processing is
// switched on here; false when that fails or standard error is a file or pipe.
bool stderr_is_terminal();

// Makes the console show UTF-8 output as text (Windows: the console's output code page; elsewhere
// nothing to do).
void use_utf8_console();

}  // namespace platform
