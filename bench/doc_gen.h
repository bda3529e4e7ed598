// Generators of realistic official documents for the benchmarks, written straight to .docx.
#pragma once

#include <filesystem>
#include <string>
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

// Measures one run of the worker on `input` with TMPDIR set to `tmp`: wall seconds from start to
// the record, and peak resident memory in MB.
struct WorkerRun {
    double seconds = 0;
    double peak_mb = 0;
    bool ok = false;
    std::string record;
};
WorkerRun run_worker(const std::string& binary, const std::filesystem::path& input, const std::filesystem::path& tmp);

double median(std::vector<double> v);

}  // namespace bench
