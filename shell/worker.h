// The worker: formats one file and prints one JSON job result record (the worker mode of the
// program, and what benchmarks and tests call in-process).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/default_profile.h"
#include "engine/formatter.h"
#include "text/json.h"

namespace docx {
class Document;
}

namespace shell {

// Formats one file into the results folder and returns the success record; throws on failure.
// `logs` receives the engine's last log lines (at most kLogTail: what a failure's record shows; a
// long document logs a line for every paragraph).
inline constexpr size_t kLogTail = 5;
text::Json format_one(const std::string& src_path, std::vector<std::string>& logs);
// The same with another profile (benchmarks and tests switch optional stages on); with
// `keep_result`, the formatted document is handed over there instead of being closed; with
// `out_dir`, the result goes into that folder (created when missing) instead of the results folder.
text::Json format_one(const std::string& src_path, std::vector<std::string>& logs, const engine::Profile& config,
                      std::unique_ptr<docx::Document>* keep_result = nullptr,
                      const std::filesystem::path& out_dir = {});
// The file name of the result for an input file name: its stem in UTF-8, cut to fit with ".docx"
// within 255 bytes.
std::string result_name(const std::string& input_name);
// Preview items and statistics of a saved result; an empty array and object on any failure. An
// item's text is the paragraph's first 300 characters, with "…" when it goes on.
// `found`, when given, is what the formatter found: each paragraph shows as the role the engine gave
// it (body text when it gave none, or one for blank paragraphs and tables), and the h1 and h2 counts
// are the engine's. Without it every paragraph shows as body text and both counts are 0.
// `elements`, when given, receives every paragraph of the whole document with a role other than
// body text (blank paragraphs and tables have none), in document order, as {"t", "role"} items
// with the text cut as the preview's; an empty array on any failure.
std::pair<text::Json, text::Json> analyze_docx(const std::string& docx_path, size_t limit = 80,
                                               const engine::FormatResult* found = nullptr,
                                               text::Json* elements = nullptr);
// The same reading of a document already open.
std::pair<text::Json, text::Json> analyze_document(const docx::Document& doc, size_t limit = 80,
                                                   const engine::FormatResult* found = nullptr,
                                                   text::Json* elements = nullptr);
// How much heap a worker formatting `src` will at least need, from the input's kind and size (for a
// .docx, the size of its main part): at most 64 MB, 0 when the file cannot be read.
size_t expected_heap_bytes(const std::string& src);
// What a worker is asked to do: "--worker FILE [--profile P.json] [--output-dir DIR]".
struct WorkerArgs {
    std::string src;
    std::string profile_path;  // empty: the default profile
    std::string output_dir;    // empty: the results folder
};
// Formats `src` and writes its record to standard output. A profile file that cannot be used makes
// a failure record naming it.
void worker_main(const WorkerArgs& args);

}  // namespace shell
