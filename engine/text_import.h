// Plain-text and Markdown intake: reads a .txt or .md file (UTF-8, UTF-16 with a byte-order mark,
// GBK or GB18030; else the reading that keeps the most text), removes Markdown markup, treats blank lines by the blank-line mode and builds the
// working copy as a new document with one unformatted paragraph per line. The stages give those
// paragraphs their formatting.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/log.h"
#include "text/decode.h"

namespace engine {

// A text file may not be larger than this (a thousand pages are about 2 MB of UTF-8).
inline constexpr std::uintmax_t kMaxTextBytes = 32u << 20;

// Reads and decodes a text file of at most kMaxTextBytes (text::decode_text), line ends as LF;
// throws EngineError otherwise.
text::DecodedText read_text_file(const std::string& path);
std::string clean_markdown(const std::string& text);
// Drops single blank lines (or, with `keep_single_blank_lines`, keeps them) and makes every run of
// several blank lines one.
std::string remove_blank_lines_from_text(const std::string& text, bool keep_single_blank_lines = false);
// The text as the blank-line mode (one of kBlankLineModeOptions) wants it.
std::string normalize_text_blank_lines(const std::string& text, const std::string& mode);
// Builds the working copy at `working_path` from the .txt file (or, with `markdown`, the .md file)
// at `input_path`; throws EngineError. Gives the warnings for the job's record: text that could not
// be read, user-defined characters.
std::vector<std::string> import_text(const std::string& input_path, const std::string& working_path,
                 const std::string& blank_line_mode, bool markdown, const LogCallback& log);

}  // namespace engine
