// Shared parts of the fuzz targets: every target defines LLVMFuzzerTestOneInput and `fuzz_seeds`,
// its starting inputs built in code. The same sources build two ways: with clang's libFuzzer
// (scripts/fuzz), and with the normal compiler into a plain driver that replays the seeds and the
// kept failures (fuzz/regressions/TARGET/) as a test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// The target's seeds.
std::vector<std::string> fuzz_seeds();

namespace fuzz {

// A private folder for this process's scratch files, removed when the process ends.
const std::filesystem::path& scratch_dir();
// Writes `bytes` to `name` in the scratch folder and returns its path.
std::filesystem::path scratch_file(const std::string& name, std::string_view bytes);

// Formats the file as a worker does, with the default profile, into the scratch folder; an
// exception (a document that cannot be read) is the expected end of a bad input.
void format_quietly(const std::filesystem::path& input);

// Small .docx packages made with the document model: a notice with a title, headings, body text,
// a table and a footer; several sections; an empty document.
std::vector<std::string> seed_documents();

}  // namespace fuzz
