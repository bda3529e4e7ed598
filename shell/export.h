// Saving and exporting results, as the HTTP service answers them.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/save_dialog.h"
#include "text/json.h"

namespace shell {

// Bodies of POST /api/save, /api/zip and /api/open-output, given the request's JSON body.
text::Json api_save(const text::Json& body);
text::Json api_zip(const text::Json& body);
text::Json api_open_output(const text::Json& body);

// A path the client may name: a non-empty text that, with links and ".." resolved, is an existing
// regular file inside the (equally resolved) results folder. Gives the resolved path, or nullopt
// for anything else (missing, not text, a folder, a file elsewhere, a link leading out).
std::optional<std::filesystem::path> accepted_path(const text::Json& value);

// The save dialog's settings for a file: title, base name, its lower-case extension as the default
// one, the one file type (Word documents for ".docx", ZIP archives otherwise), the icon
// ui/logo.png of the application folder.
platform::SaveDialogOptions save_dialog_options(const std::filesystem::path& file);

// /api/save with the dialog given (the native one in api_save).
using SaveDialog = std::function<std::optional<std::string>(const platform::SaveDialogOptions&)>;
text::Json api_save(const text::Json& body, const SaveDialog& dialog);

// "Plumeth批量排版_{%Y%m%d_%H%M%S of local time}.zip".
std::string zip_archive_name(std::time_t when);

}  // namespace shell
