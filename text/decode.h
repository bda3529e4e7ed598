// Byte-to-text decoding: UTF-8 (strict and lenient), and legacy Chinese code pages through ICU.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace text {

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);
// Drops every byte that is not part of a well-formed UTF-8 sequence.
std::string decode_utf8_lenient(std::string_view bytes);
// Decodes with the named ICU converter ("GBK", "GB18030"); nullopt when any byte sequence is
// invalid or unmapped in that encoding.
std::optional<std::string> decode_strict(std::string_view bytes, const char* encoding);

}  // namespace text
