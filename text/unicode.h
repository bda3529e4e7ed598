// Unicode helpers over UTF-8 std::string: code-point conversion, length and slicing,
// whitespace and digit tests, stripping. Text is UTF-8 everywhere; algorithms that index
// by code point convert to std::u32string locally.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace text {

std::u32string to_u32(std::string_view s);  // invalid bytes become U+FFFD
std::string to_u8(std::u32string_view s);
void append_u8(std::string& out, char32_t cp);
// Decodes the code point at s[i] and advances i past it; an invalid sequence gives U+FFFD and
// consumes one byte.
char32_t decode_at(std::string_view s, size_t& i);
// Decodes the code point that ends at s[i] (i > floor) and moves i back to its first byte, not
// below `floor`; an incomplete or invalid sequence gives U+FFFD for its last byte alone.
char32_t decode_before(std::string_view s, size_t& i, size_t floor = 0);

// Number of code points.
size_t length(std::string_view s);
// Code points [start, start+count) (count clipped to the end).
std::string slice(std::string_view s, size_t start, size_t count = std::string::npos);
// First n code points.
inline std::string left(std::string_view s, size_t n) { return slice(s, 0, n); }
// The longest start of `s` of at most `max_bytes` bytes that does not cut a UTF-8 sequence (for
// names that must fit a file system's limit of 255 bytes).
std::string left_bytes(std::string_view s, size_t max_bytes);

// Unicode whitespace as Python's str.isspace() sees it (White_Space plus the separators U+001C..U+001F).
bool is_space(char32_t c);
// Unicode decimal digit (general category Nd), what \d matches.
bool is_decimal(char32_t c);
// Numeric type Decimal or Digit (superscripts and circled digits count; Chinese and Roman numerals do not).
bool is_digit_numeric_type(char32_t c);
// ASCII letter.
inline bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string strip(std::string_view s);
std::string lstrip(std::string_view s);
std::string rstrip(std::string_view s);
// Strips only the given characters (ASCII or not) from both ends.
std::string strip_chars(std::string_view s, std::u32string_view chars);
bool is_blank(std::string_view s);  // empty or whitespace only

// Replaces every occurrence of `from` (non-empty) with `to`.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);
std::string to_lower_ascii(std::string_view s);
// Equal once ASCII letters are lower-cased (header names, host names).
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);

}  // namespace text
