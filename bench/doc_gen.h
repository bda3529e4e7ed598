// Generators of realistic official documents for the benchmarks, written straight to .docx.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace bench {

struct DocShape {
    int pages = 14;          // about 600 characters a page, 4.3 paragraphs a page
    int tables = -1;         // -1: one table every 20 pages (at least one)
    int attachments = 0;     // attachment markers, each followed by its own title
    bool punctuation_noise = false;  // ASCII punctuation and quotes for the punctuation pass
};

// Writes a document of the given shape; returns the number of characters of body text.
size_t write_document(const std::filesystem::path& path, const DocShape& shape);

// Writes a package whose main part holds `body` (the inner XML of w:body) and nothing else.
void write_body(const std::filesystem::path& path, const std::string& body);

// Writes a ZIP archive of the given entries (name, bytes), deflated, in this order.
void write_zip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& entries);

// One measured run of a child process: wall seconds from its start to its end, CPU time, peak
// resident memory in MB, whether it exited with status 0, and its standard output.
struct WorkerRun {
    double seconds = 0;
    double cpu_ms = 0;
    double peak_mb = 0;
    bool ok = false;
    std::string record;
};

// Runs `argv` as the service starts a worker (posix_spawn) with TMPDIR set to `tmp`. With
// `worker_env` the child gets the workers' environment (platform::worker_environment); without it,
// GLIBC_TUNABLES is removed, for a plain start.
WorkerRun run_child(const std::vector<std::string>& argv, const std::filesystem::path& tmp, bool worker_env);

// Runs the worker on `input` as the service does; `ok` also requires a success record.
WorkerRun run_worker(const std::string& binary, const std::filesystem::path& input, const std::filesystem::path& tmp);

double median(std::vector<double> v);

}  // namespace bench
