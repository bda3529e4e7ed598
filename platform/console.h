// The console a command-line mode writes to.
#pragma once

namespace platform {

// Whether standard error is a terminal that understands the line-clearing escape ("\r\x1b[K"),
// so a progress line may be rewritten in place. On Windows the console's escape processing is
// switched on here; false when that fails or standard error is a file or pipe.
bool stderr_is_terminal();

// Windows: the program is built as a window program, so a console does not open beside it when
// it is started from a shortcut; a command-line mode started from a console then has no working
// standard output or error. Each of those two that was not redirected to a file or a pipe is sent
// to the console of the program that started this one, when it has one. Elsewhere nothing to do.
void attach_parent_console();

// Makes the console show UTF-8 output as text (Windows: the console's output code page; elsewhere
// nothing to do).
void use_utf8_console();

}  // namespace platform
