// Running a formatting job in a worker process of our own executable, and turning every way the
// child can fail into a job result record. Crashes are written to "app.log" in the user-data
// folder.
#pragma once

#include <chrono>
#include <string>

#include "text/json.h"

namespace shell {

struct WorkerOptions {
    // The program to start with "--worker <file>"; empty means our own executable.
    std::string executable;
    // How long the worker may run before it is killed.
    std::chrono::milliseconds time_limit{std::chrono::seconds(180)};
    // A profile file laid over the defaults ("--profile"); empty: the defaults.
    std::string profile_path;
    // The folder the result goes into ("--output-dir"); empty: the results folder.
    std::string output_dir;
    // The job's own folder in the temp folder, made by the caller (which stored the upload there and
    // removes the folder when the job ends); empty: format_via_worker makes one and removes it.
    std::string job_dir;
};

// Makes a job's own folder in the temp folder, readable only by its owner. Throws
// std::system_error when it cannot be made.
std::string make_job_dir();

// Runs one job on the file at `src_path` in a worker process and returns its job result record.
// The worker's temp folder is the job's own folder, so its working copies (and whatever a
// converter it starts leaves there) go with that folder when the worker has ended, crashed or been
// killed; results go to the results folder (or `output_dir`). Never throws: every failure becomes
// a record.
text::Json format_via_worker(const std::string& src_path, const WorkerOptions& options = {});

// Appends "[YYYY-MM-DD HH:MM:SS] text" and a line end to "app.log" in the user-data folder, in one
// write. Never fails.
void log_error(const std::string& text);

}  // namespace shell
