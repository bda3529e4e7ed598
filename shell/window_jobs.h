// The window's jobs: an upload or a paste stored in a job folder of its own in the system temp
// folder, formatted by a worker process with the saved profile, and the folder removed when the
// job ends.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "text/json.h"

namespace shell {

// The suffix an upload keeps: the extension of the name's final component, or ".docx" when it has
// none.
std::string upload_suffix(const std::string& name);
// The file name an upload is stored under: the stem of the name's final component and its suffix.
std::string upload_file_name(const std::string& name);

// A job of the window: runs the worker with the saved profile ("--profile"), or with the defaults
// when there is none or it cannot be used. A result formatted with changes carries
// "custom_settings" (how many keys differ from the defaults); a job run on the defaults because
// the saved file is damaged carries "profile_warning". `job_dir` is the job's own folder, where
// the input was stored (empty: the job gets one of its own).
text::Json format_window_job(const std::string& src_path, const std::string& job_dir = "");

// POST /api/file: stores the upload (`store_upload` writes it to the path given) under the name of
// the query parameter "name" (or "文档.docx") in a job folder of its own in the system temp folder,
// runs the job and removes the folder. Throws when the upload cannot be stored.
text::Json api_file(const std::map<std::string, std::string>& params,
                    const std::function<void(const std::filesystem::path&)>& store_upload);
// POST /api/text: writes the "text" member of the request's JSON object to
// "Plumeth粘贴文本_{seconds}.txt" in a job folder of its own in the system temp folder, runs the job
// and removes the folder. Throws for a "text" that is not a string, and when the file cannot be
// written.
text::Json api_text(const text::Json& body);

}  // namespace shell
