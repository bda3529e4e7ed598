// The native save-as dialog.
//
// Linux and kin: `zenity --file-selection --save`, else `kdialog --getsavefilename`; macOS:
// `osascript` (choose file name); Windows (save_dialog_win.cpp): the common item dialog
// (IFileSaveDialog) over a hidden topmost owner window, after declaring the process DPI-aware.
// Helpers are always started with an argument list, never through a shell.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct SaveDialogOptions {
    std::string title;              // window title
    std::string initial_name;       // file name offered at first (no folder)
    std::string default_extension;  // ".docx": added when the user types a name without one
    std::string filter_label;       // the one file type offered, e.g. "Word 文档"
    std::string filter_pattern;     // its pattern, e.g. "*.docx"
    std::string icon_png;           // window icon; empty or unreadable: the default icon
};

// Shows the dialog and waits for the user. Returns the chosen path (as the dialog gives it, with
// the default extension added where the user typed none), or nullopt when the user cancelled.
// Throws std::runtime_error, whose message says why, when no dialog can be shown.
std::optional<std::string> show_save_dialog(const SaveDialogOptions& options);

// Whether a file name has an extension of at least one character after its dot (see file_suffix).
bool has_extension(const std::string& file_name);

// The argument lists of the Unix helpers, exposed for tests.
std::vector<std::string> zenity_save_arguments(const SaveDialogOptions& options, const std::string& initial);
std::vector<std::string> kdialog_save_arguments(const SaveDialogOptions& options, const std::string& initial);

}  // namespace platform
