/*
 * UTF-8 string helpers that count and cut by code points. decode_at and decode_before read one
 * code point forward or backward and turn each byte they cannot read into one U+FFFD. Slicing,
 * stripping and conversion are built on them, so those functions agree on where a character
 * begins. Character classes come from ICU for non-ASCII code points; the remaining helpers work on
 * bytes.
 */
#include "text/unicode.h"

#include <unicode/uchar.h>

namespace text {

// Needs i < s.size(). Example: E4 B8 AD gives 4, then 0x138, then 0x4E2D, and i advances by 3.
char32_t decode_at(std::string_view s, size_t& i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        ++i;
        return c;
    }
    int len = 0;
    char32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
    } else {
        // A continuation byte, or any byte from 0xF8 up, cannot start a sequence.
        ++i;
        return 0xFFFD;
    }
    if (i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k < len; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) {
            // Only the lead byte is consumed, so the byte that broke the sequence is read afresh
            // as the start of the next.
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    i += len;
    return cp;
}

// Reads the code point that ends just before i, moves i to its start and never looks below floor;
// needs i > floor. Example: for E4 B8 AD with i = 3, lead stops at 0 and decode_at ends at 3, so i
// becomes 0.
char32_t decode_before(std::string_view s, size_t& i, size_t floor) {
    size_t lead = i - 1;
    while (lead > floor && i - lead < 4 && (static_cast<unsigned char>(s[lead]) & 0xC0) == 0x80) --lead;
    size_t end = lead;
    char32_t c = decode_at(s, end);
    if (end != i) {  // not one whole sequence: the last byte alone, as decode_at reads a stray byte
        i -= 1;
        return 0xFFFD;
    }
    i = lead;
    return c;
}

namespace {

// Each unreadable byte counts as one code point, as to_u32 reads it; past the end it stops at
// s.size().
size_t byte_offset(std::string_view s, size_t cps) {
    size_t i = 0;
    while (cps > 0 && i < s.size()) {
        decode_at(s, i);
        --cps;
    }
    return i;
}

}  // namespace

std::u32string to_u32(std::string_view s) {
    std::u32string out;
    // Each code point uses at least one byte, so s.size() is enough room.
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) out.push_back(decode_at(s, i));
    return out;
}

void append_u8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string to_u8(std::u32string_view s) {
    std::string out;
    out.reserve(s.size() * 3);
    for (char32_t c : s) append_u8(out, c);
    return out;
}

size_t length(std::string_view s) {
    size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

std::string slice(std::string_view s, size_t start, size_t count) {
    size_t b = byte_offset(s, start);
    if (count == std::string::npos) return std::string(s.substr(b));
    size_t e = b + byte_offset(s.substr(b), count);
    return std::string(s.substr(b, e - b));
}

bool is_space(char32_t c) {
    // Besides space and tab through carriage return, ASCII's separators 1C through 1F count as
    // space.
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool is_decimal(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

// Adds Numeric_Type Digit to the decimals, so superscript ² counts here but not in is_decimal.
bool is_digit_numeric_type(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    int t = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE);
    return t == U_NT_DECIMAL || t == U_NT_DIGIT;
}

namespace {
template <typename Pred>
std::string strip_impl(std::string_view s, bool left_side, bool right_side, Pred pred) {
    size_t b = 0, e = s.size();
    if (left_side)
        while (b < e) {
            size_t next = b;
            // next is a copy, so b stays put when the predicate fails. An unreadable byte reads as
            // U+FFFD, which stops the strip unless it is among the characters.
            if (!pred(decode_at(s, next))) break;
            b = next;
        }
    if (right_side)
        while (e > b) {
            size_t prev = e;
            // The floor b keeps the backward read out of what the left side kept; if the left side
            // stripped everything, this loop does not run.
            if (!pred(decode_before(s, prev, b))) break;
            e = prev;
        }
    return std::string(s.substr(b, e - b));
}
}  // namespace

std::string strip(std::string_view s) { return strip_impl(s, true, true, is_space); }
std::string lstrip(std::string_view s) { return strip_impl(s, true, false, is_space); }
std::string rstrip(std::string_view s) { return strip_impl(s, false, true, is_space); }

std::string strip_chars(std::string_view s, std::u32string_view chars) {
    return strip_impl(s, true, true, [&](char32_t c) { return chars.find(c) != std::u32string_view::npos; });
}

bool is_blank(std::string_view s) {
    // An empty string is blank.
    size_t i = 0;
    while (i < s.size()) {
        if (!is_space(decode_at(s, i))) return false;
    }
    return true;
}

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
    std::string out;
    size_t pos = 0;
    while (true) {
        size_t f = s.find(from, pos);
        if (f == std::string_view::npos) break;
        out.append(s.substr(pos, f - pos));
        out.append(to);
        // Matches are non-overlapping and taken left to right: "aaa" with "aa" replaced by "b"
        // gives "ba".
        pos = f + from.size();
    }
    out.append(s.substr(pos));
    return out;
}

std::string to_lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) { return to_lower_ascii(a) == to_lower_ascii(b); }

std::string left_bytes(std::string_view s, size_t max_bytes) {
    if (s.size() <= max_bytes) return std::string(s);
    size_t cut = max_bytes;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    return std::string(s.substr(0, cut));
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace text
