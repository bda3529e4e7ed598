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
// invalid or unmapped in that encoding, or when it decodes to a private-use character. Text in
// these encodings never means private-use characters; the converters map their user-defined areas
// and GBK's stray lead byte 0xFF there, so such a result says the bytes are in another encoding
// (a UTF-8 file with one damaged byte, say). GBK's single byte 0x80 is the euro sign, as in
// Windows' code page 936.
std::optional<std::string> decode_strict(std::string_view bytes, const char* encoding);
// When the bytes start with a UTF-16 byte-order mark (FF FE little-endian, FE FF big-endian, as
// Windows Notepad saves "Unicode" text), the text after the mark; else nullopt. An unpaired
// surrogate and an odd last byte are dropped, as the lenient UTF-8 reading drops what it cannot read.
std::optional<std::string> decode_utf16_with_bom(std::string_view bytes);

}  // namespace text
