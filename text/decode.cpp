#include "text/decode.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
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

// The units after `bytes` as UTF-16 text. Leniently, an unpaired surrogate and an odd last byte are
// dropped; strictly they, NUL and the control characters other than tab, line feed and carriage
// return give nullopt.
std::optional<std::string> decode_utf16(std::string_view bytes, bool big_endian, bool strict) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const size_t units = bytes.size() / 2;
    if (strict && bytes.size() % 2) return std::nullopt;
    const auto unit = [&](size_t k) -> char32_t {
        size_t at = 2 * k;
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
        if (c >= 0xD800 && c <= 0xDFFF) {  // unpaired
            if (strict) return std::nullopt;
            continue;
        }
        if (strict && c < 0x20 && c != U'\t' && c != U'\n' && c != U'\r') return std::nullopt;
        out += c;
    }
    return to_u8(out);
}

// UTF-8 with one U+FFFD for each byte sequence that is not well-formed: a lead byte with the
// continuation bytes that follow it, up to the length it announces, or one stray byte.
DecodedText decode_utf8_marked(std::string_view bytes) {
    DecodedText d{std::string(), "UTF-8"};
    d.text.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        size_t n = utf8_seq_len(bytes, i);
        if (n) {
            d.text.append(bytes.substr(i, n));
            i += n;
            continue;
        }
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        size_t want = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : 1;
        size_t k = 1;
        while (k < want && i + k < bytes.size() && (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80) ++k;
        i += k;
        d.text += "\uFFFD";
        ++d.unreadable;
    }
    return d;
}

// Writes U+FFFD for every byte sequence the converter cannot read, and counts them.
void substitute_and_count(const void* context, UConverterToUnicodeArgs* args, const char*, int32_t,
                                        UConverterCallbackReason reason, UErrorCode* err) {
    if (reason > UCNV_IRREGULAR) return;  // reset, close, clone
    ++*static_cast<size_t*>(const_cast<void*>(context));
    *err = U_ZERO_ERROR;
    static const UChar replacement = 0xFFFD;
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, err);
}

// The bytes in the named encoding, with U+FFFD for what it cannot read. Windows' GBK reads the
// stray lead byte 0xFF as U+F8F5: no character, so unreadable too. Every other private-use
// character comes from a user-defined area and stays.
DecodedText decode_marked(std::string_view bytes, const char* encoding) {
    DecodedText d{std::string(), encoding};
    UErrorCode st = U_ZERO_ERROR;
    std::unique_ptr<UConverter, void (*)(UConverter*)> conv(ucnv_open(encoding, &st), ucnv_close);
    if (U_FAILURE(st)) {
        d.unreadable = bytes.size() + 1;  // never the best reading
        return d;
    }
    ucnv_setToUCallBack(conv.get(), substitute_and_count, &d.unreadable, nullptr, nullptr, &st);
    icu::UnicodeString u(bytes.data(), static_cast<int32_t>(bytes.size()), conv.get(), st);
    const bool gbk = std::string_view(encoding) == "GBK";
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
        UChar32 c = u.char32At(i);
        if (gbk && c == 0xF8F5) {
            u.setCharAt(i, 0xFFFD);
            ++d.unreadable;
        } else if (is_private_use(c)) {
            ++d.user_defined;
        }
    }
    u.toUTF8String(d.text);
    return d;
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
    if (b(0) == 0xFF && b(1) == 0xFE) return decode_utf16(bytes.substr(2), false, false);
    if (b(0) == 0xFE && b(1) == 0xFF) return decode_utf16(bytes.substr(2), true, false);
    return std::nullopt;
}

namespace {

// The byte order of UTF-16 text without a byte-order mark, as decode_utf16_without_bom finds it:
// true for big-endian; nullopt when the bytes do not look like UTF-16.
std::optional<bool> utf16_byte_order(std::string_view bytes) {
    if (bytes.size() < 2 || bytes.size() % 2) return std::nullopt;
    // Zero bytes on each side, and line feeds in each byte order: U+0A00, a line feed read in the
    // wrong order, is no character.
    size_t zeros[2] = {0, 0}, line_feeds[2] = {0, 0};
    for (size_t i = 0; i < bytes.size(); i += 2) {
        zeros[0] += bytes[i] == 0;
        zeros[1] += bytes[i + 1] == 0;
        line_feeds[0] += bytes[i] == 0 && bytes[i + 1] == '\n';
        line_feeds[1] += bytes[i] == '\n' && bytes[i + 1] == 0;
    }
    // Big-endian text has the zero byte of an ASCII character first. The other side has a zero
    // only in the characters at a multiple of 256 (一 is U+4E00).
    const bool big_endian = line_feeds[0] != line_feeds[1] ? line_feeds[0] > line_feeds[1] : zeros[0] > zeros[1];
    // Text in another encoding has no zero bytes but a stray NUL. UTF-16 text that is also valid
    // UTF-8 is mostly ASCII, zero in every other byte.
    const size_t units = bytes.size() / 2, high_zeros = zeros[big_endian ? 0 : 1];
    if (high_zeros * 256 < units || (high_zeros * 4 < units && is_valid_utf8(bytes))) return std::nullopt;
    return big_endian;
}

}  // namespace

std::optional<std::string> decode_utf16_without_bom(std::string_view bytes) {
    auto big_endian = utf16_byte_order(bytes);
    if (!big_endian) return std::nullopt;
    return decode_utf16(bytes, *big_endian, true);
}

DecodedText decode_text(std::string_view bytes) {
    if (auto utf16 = decode_utf16_with_bom(bytes))
        return {std::move(*utf16), static_cast<unsigned char>(bytes[0]) == 0xFF ? "UTF-16LE" : "UTF-16BE"};
    if (auto big_endian = utf16_byte_order(bytes))
        if (auto utf16 = decode_utf16(bytes, *big_endian, true))
            return {std::move(*utf16), *big_endian ? "UTF-16BE" : "UTF-16LE"};
    std::string_view utf8 = bytes;
    // The byte-order mark says UTF-8 even when a damaged byte follows; it does not reach the text.
    const bool utf8_mark = utf8.substr(0, 3) == "\xEF\xBB\xBF";
    if (utf8_mark) utf8.remove_prefix(3);
    if (is_valid_utf8(utf8)) return {std::string(utf8), "UTF-8"};
    if (auto gbk = decode_strict(bytes, "GBK")) return {std::move(*gbk), "GBK"};
    if (auto gb18030 = decode_strict(bytes, "GB18030")) return {std::move(*gb18030), "GB18030"};

    // No reading takes every byte. UTF-8 when the mark says so, or when most bytes above ASCII
    // form well-formed sequences (text in the other encodings almost never does).
    size_t high = 0, isolated = 0, in_utf8 = 0;
    for (size_t i = 0; i < utf8.size();) {
        size_t n = utf8_seq_len(utf8, i);
        if (n > 1) in_utf8 += n;
        i += n ? n : 1;
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) continue;
        ++high;
        bool before = i == 0 || static_cast<unsigned char>(bytes[i - 1]) < 0x80;
        bool after = i + 1 == bytes.size() || static_cast<unsigned char>(bytes[i + 1]) < 0x80;
        isolated += before && after;
    }
    if (utf8_mark || in_utf8 * 10 >= high * 9) return decode_utf8_marked(utf8);
    // Western text: the letters above ASCII stand alone between ASCII ones, where a Chinese
    // encoding's characters take two bytes side by side.
    if (isolated * 2 >= high) return decode_marked(bytes, "windows-1252");
    // Else the reading with the fewest doubtful characters (unreadable or user-defined), the first
    // of UTF-8, GBK and GB18030 on a tie; Big5 only when clearly better, text here being mostly
    // simplified Chinese.
    auto doubtful = [](const DecodedText& d) { return d.unreadable + d.user_defined; };
    DecodedText best = decode_utf8_marked(utf8);
    for (const char* encoding : {"GBK", "GB18030", "Big5"}) {
        if (doubtful(best) == 0) break;
        DecodedText other = decode_marked(bytes, encoding);
        size_t handicap = std::string_view(encoding) == "Big5" ? 1 + high / 100 : 0;
        if (doubtful(other) + handicap < doubtful(best)) best = std::move(other);
    }
    return best;
}

}  // namespace text
