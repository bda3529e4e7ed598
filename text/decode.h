// Byte-to-text decoding: UTF-8 (strict and lenient), and legacy Chinese code pages through ICU.
#pragma once

#include <cstddef>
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

// When the bytes look like UTF-16 without a byte-order mark, the text: an even number of bytes, zero
// bytes (the high half of ASCII characters such as line ends and digits) in at least one of every
// 256 characters (one in 4 when the bytes are valid UTF-8 as well) on the side the line feeds (or
// else most zero bytes) say is the high one, and nothing a text cannot hold (no NUL, no unpaired
// surrogate, no control character but tab, line feed and carriage return). Else nullopt.
std::optional<std::string> decode_utf16_without_bom(std::string_view bytes);

// A text file's bytes decoded, with what it took.
struct DecodedText {
    std::string text;              // UTF-8
    std::string encoding;          // "UTF-8", "UTF-16LE", "UTF-16BE", "GBK", "GB18030", "Big5", "windows-1252"
    size_t unreadable = 0;         // byte sequences that no character could be read from, each now U+FFFD
    size_t user_defined = 0;       // characters of the encoding's user-defined areas, kept as private-use code points
};

// Decodes a text file: a UTF-16 byte-order mark decides first; then UTF-16 recognised by its zero
// bytes, strict UTF-8 (after an optional UTF-8 byte-order mark), strict GBK and strict GB18030, as
// the first that reads every byte. When none does, the reading that keeps the most text: UTF-8,
// GBK, GB18030, Big5 or windows-1252, with U+FFFD for every sequence it cannot read and the
// user-defined characters (造字) of GBK and Big5 kept as their private-use code points. GBK's lead
// byte 0xFF is never a character.
DecodedText decode_text(std::string_view bytes);

}  // namespace text
