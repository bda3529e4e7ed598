// Runs the real binary in worker mode on one file, with a private TMPDIR, and reads its record.
#pragma once

#include <filesystem>
#include <string>

#include "text/json.h"

namespace engine_worker {

struct WorkerRun {
    int status = -1;     // exit status, or -1 when the process did not exit normally
    std::string stdout_text;
    std::string stderr_text;
    text::Json record;   // the parsed record, or null when stdout is no JSON
};

// `binary --worker input` with TMPDIR set to `tmpdir` (created when missing).
WorkerRun run_worker(const std::filesystem::path& binary, const std::filesystem::path& input,
                     const std::filesystem::path& tmpdir);

}  // namespace engine_worker
