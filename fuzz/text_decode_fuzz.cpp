// Text decoding: any bytes give well-formed UTF-8, with the counts it reports; and where a round
// trip must hold, it does: text valid in UTF-8 (without a NUL, which could make it look like
// UTF-16) reads as itself, and the same text in UTF-16 with a byte-order mark reads back the same.
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "text/decode.h"
#include "text/unicode.h"

std::vector<std::string> fuzz_seeds() {
    return {
        "关于开展安全检查的通知\n",
        "\xB9\xD8\xD3\xDA\xFF\xCD\xA8\xD6\xAA\xAA\xA1",                                      // GBK, a stray byte, 造字
        "\xC3\xF6\xA9\xF3\xB6\x7D\xAE\x69\xA6\x77\xA5\xFE\xA5\xCD\xB2\xA3\xC0\xCB\xAC\x64",  // Big5
        "Caf\xE9 r\xE9sum\xE9",                                                             // windows-1252
        std::string("\x4E\x00\x30\x01\x00\x0A\x00\x32", 8),                                 // UTF-16 BE, no mark
        "\xFF\xFE\x2D\x4E\x87\x65",                                                         // UTF-16 LE, marked
        "\xEF\xBB\xBF\xE6\xAD\xA3\xE6\x96",                                                 // cut UTF-8
    };
}

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

std::string utf16le_with_mark(const std::string& utf8) {
    std::u16string units;
    for (char32_t c : text::to_u32(utf8)) {
        if (c >= 0x10000) {
            units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            units += static_cast<char16_t>(c);
        }
    }
    std::string out = "\xFF\xFE";
    for (char16_t u : units) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    text::DecodedText d = text::decode_text(bytes);
    check(text::is_valid_utf8(d.text));
    check(!d.encoding.empty());
    if (text::is_valid_utf8(bytes) && bytes.find('\0') == std::string_view::npos) {
        std::string_view expected = bytes.substr(0, 3) == "\xEF\xBB\xBF" ? bytes.substr(3) : bytes;
        check(d.text == expected && d.encoding == "UTF-8" && d.unreadable == 0 && d.user_defined == 0);
        text::DecodedText back = text::decode_text(utf16le_with_mark(std::string(expected)));
        check(back.text == expected && back.encoding == "UTF-16LE");
    }
    return 0;
}
