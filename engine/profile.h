// The formatting profile (a flat JSON object of numbers, texts and booleans) and its readers. The
// readers of required keys fail the job with a clear message when a key is absent or of the wrong
// kind; the others fall back.
#pragma once

#include <string>
#include <vector>

#include "text/json.h"

namespace engine {

using Profile = text::Json;

// Blank-line modes for imported text.
extern const std::string kBlankLineModePreserve;
extern const std::string kBlankLineModeDeleteSingle;
extern const std::string kBlankLineModeKeepSingle;
extern const std::vector<std::string> kBlankLineModeOptions;
extern const std::string kDefaultBlankLineMode;

// The blank-line mode a value names: one of the three texts, an English alias, or a boolean (true:
// delete single blank lines); anything else gives the mode `remove_blank_lines` chooses.
std::string normalize_blank_line_mode(const Profile& mode, bool remove_blank_lines = true);

// A required number (a boolean reads as 1 or 0), text or switch.
double read_number(const Profile& profile, const std::string& key);
std::string read_text(const Profile& profile, const std::string& key);
bool read_flag(const Profile& profile, const std::string& key);
// The truth of a value; `absent` when the key is missing.
bool read_flag_or(const Profile& profile, const std::string& key, bool absent);
// The value read leniently as a number: a number, a boolean (1 or 0) or a text holding a decimal
// number; `fallback` (as it is, of any kind) for a missing key, an empty text or anything else.
Profile lenient_number(const Profile& profile, const std::string& key, const Profile& fallback);
// lenient_number as a double.
double read_float(const Profile& profile, const std::string& key, double fallback);

}  // namespace engine
