#include "text/decode.h"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <memory>

#include "text/unicode.h"

namespace text {

namespace {

// Length of the well-formed UTF-8 sequence at s[i], or 0 when there is none.
size_t utf8_seq_len(std::string_view s, size_t i) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return 1;
    size_t n = s.size() - i;
    auto cont = [&](size_t k) { return (b(k) & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF) return n >= 2 && cont(i + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (n < 3 || !cont(i + 1) || !cont(i + 2)) return 0;
        unsigned char c1 = b(i + 1);
        if (c == 0xE0 && c1 < 0xA0) return 0;   // overlong
        if (c == 0xED && c1 >= 0xA0) return 0;  // surrogates
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (n < 4 || !cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
        unsigned char c1 = b(i + 1);
        if (c == 0xF0 && c1 < 0x90) return 0;
        if (c == 0xF4 && c1 >= 0x90) return 0;
        return 4;
    }
    return 0;
}

bool is_private_use(UChar32 c) {
    return (c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000;  // the BMP's area and planes 15 and 16
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        size_t n = utf8_seq_len(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string decode_utf8_lenient(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        size_t n = utf8_seq_len(bytes, i);
        if (n == 0) {
            ++i;
            continue;
        }
        out.append(bytes.substr(i, n));
        i += n;
    }
    return out;
}

std::optional<std::string> decode_strict(std::string_view bytes, const char* encoding) {
    UErrorCode st = U_ZERO_ERROR;
    std::unique_ptr<UConverter, void (*)(UConverter*)> conv(ucnv_open(encoding, &st), ucnv_close);
    if (U_FAILURE(st)) return std::nullopt;
    ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &st);
    if (U_FAILURE(st)) return std::nullopt;
    icu::UnicodeString u(bytes.data(), static_cast<int32_t>(bytes.size()), conv.get(), st);
    if (U_FAILURE(st)) return std::nullopt;
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1))
        if (is_private_use(u.char32At(i))) return std::nullopt;
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::optional<std::string> decode_utf16_with_bom(std::string_view bytes) {
    if (bytes.size() < 2) return std::nullopt;
    const auto b = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    bool big_endian;
    if (b(0) == 0xFF && b(1) == 0xFE)
        big_endian = false;
    else if (b(0) == 0xFE && b(1) == 0xFF)
        big_endian = true;
    else
        return std::nullopt;
    const size_t units = (bytes.size() - 2) / 2;
    const auto unit = [&](size_t k) -> char32_t {
        size_t at = 2 + 2 * k;
        return big_endian ? (b(at) << 8 | b(at + 1)) : (b(at + 1) << 8 | b(at));
    };
    std::u32string out;
    out.reserve(units);
    for (size_t k = 0; k < units; ++k) {
        char32_t c = unit(k);
        if (c >= 0xD800 && c <= 0xDBFF && k + 1 < units) {
            char32_t low = unit(k + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out += 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++k;
                continue;
            }
        }
        if (c >= 0xD800 && c <= 0xDFFF) continue;  // unpaired
        out += c;
    }
    return to_u8(out);
}

}  // namespace text
