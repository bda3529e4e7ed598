/*
 * Unit tests for the text helpers: code-point length, slicing and stripping, forward and backward
 * UTF-8 decoding, Unicode digit tests, ASCII-only case folding, the regex engine, byte decoding in
 * several encodings, and the JSON writer. Positions and lengths throughout are counted in code
 * points, not bytes. Each test stands alone and shares no state.
 */
#include <gtest/gtest.h>

#include <vector>

#include "text/decode.h"
#include "text/json.h"
#include "text/regex.h"
#include "text/unicode.h"

using namespace text;

TEST(Unicode, LengthSliceAndStripCountCodePoints) {
    // "公文abc" is 9 bytes but 5 code points: two Chinese characters and three ASCII letters.
    EXPECT_EQ(length("公文abc"), 5u);
    // Arguments are a start and a count: from index 1, take 2 characters.
    EXPECT_EQ(slice("一二三四五", 1, 2), "二三");
    // A count past the end returns the whole string rather than failing.
    EXPECT_EQ(left("一二三", 10), "一二三");
    EXPECT_EQ(strip("\u3000\t 正文 \u3000"), "正文");
    EXPECT_EQ(lstrip("  a b "), "a b ");
    EXPECT_EQ(rstrip("  a b \n"), "  a b");
    EXPECT_TRUE(is_blank(" \u3000\u00a0\t"));
    EXPECT_FALSE(is_blank(" x"));
    // The set is a set of single characters, not a sequence: any mix of space, dot and underscore
    // is taken off both ends.
    EXPECT_EQ(strip_chars(" ._x._ ", U" ._"), "x");
    // Multi-byte whitespace at either end, text that is nothing but whitespace, and stray bytes
    // (which are not whitespace, so stripping stops at them and keeps them).
    EXPECT_EQ(strip("\u2003\u3000"), "");
    EXPECT_EQ(rstrip("末尾\u3000\u3000"), "末尾");
    // A cut-off sequence E4 B8 is not whitespace, so it is kept while the spaces around it go.
    EXPECT_EQ(strip(" \xE4\xB8 "), "\xE4\xB8");
    EXPECT_EQ(strip("\x80 a \xBF"), "\x80 a \xBF");
}

TEST(Unicode, DecodeBackwardsAgreesWithForwards) {
    for (std::string s : {std::string("a一\U0001F600\u00e9"), std::string("x\xE4\xB8"), std::string("\xBF\xBF")}) {
        std::vector<char32_t> forward, backward;
        // decode_at moves i forward past each character it reads; decode_before moves i back.
        // Equal vectors mean truncated sequences and stray continuation bytes split the same way
        // in both directions.
        for (size_t i = 0; i < s.size();) forward.push_back(decode_at(s, i));
        for (size_t i = s.size(); i > 0;) backward.insert(backward.begin(), decode_before(s, i));
        EXPECT_EQ(forward, backward) << s;
    }
}

TEST(Unicode, DigitTests) {
    // Fullwidth and Arabic-Indic digits are decimal; the Chinese numeral 一 is not.
    EXPECT_TRUE(is_decimal(U'７'));
    EXPECT_TRUE(is_decimal(U'٣'));
    EXPECT_FALSE(is_decimal(U'一'));
    // Superscript two and circled one are digits here, while the Roman numeral Ⅻ and 三 are not.
    EXPECT_TRUE(is_digit_numeric_type(U'²'));
    EXPECT_TRUE(is_digit_numeric_type(U'①'));
    EXPECT_FALSE(is_digit_numeric_type(U'Ⅻ'));
    EXPECT_FALSE(is_digit_numeric_type(U'三'));
}

TEST(Unicode, EqualsIgnoringAsciiCaseFoldsOnlyAsciiLetters) {
    EXPECT_TRUE(equals_ignoring_ascii_case("LocalHost:8080", "localhost:8080"));
    EXPECT_TRUE(equals_ignoring_ascii_case("100-Continue", "100-CONTINUE"));
    EXPECT_FALSE(equals_ignoring_ascii_case("localhost:80", "localhost:8080"));
    EXPECT_FALSE(equals_ignoring_ascii_case("\u00c9", "\u00e9"));  // É and é: not ASCII
    EXPECT_TRUE(equals_ignoring_ascii_case("", ""));
}

TEST(Regex, UnicodeClassesLazyAndLookBehind) {
    // \d and the class both reach beyond ASCII: fullwidth １ and the fullwidth full stop match.
    Regex h3(R"(^\d+\s*[\.．])");
    EXPECT_TRUE(h3.match("１．总则"));
    EXPECT_TRUE(h3.match("2024.3"));
    EXPECT_FALSE(h3.match("一."));
    // The lazy group stops at the first closing bracket; with DOTALL, group 2 runs on across the
    // newline.
    Regex lazy(R"(^[（\(](.+?)[）\)](.*))", Regex::DOTALL);
    auto m = lazy.match("（一）总体(试行)\n下文");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->group(1), "一");
    EXPECT_EQ(m->group(2), "总体(试行)\n下文");
    // The look-around refuses an asterisk that has another asterisk next to it, so only
    // single-starred text is unwrapped.
    Regex lb(R"((?<!\*)\*([^*]+)\*(?!\*))");
    EXPECT_EQ(lb.sub("a *b* c", "$1"), "a b c");
    Regex sp(R"(\s+)");
    // \s matches U+3000, so the run of two becomes one underscore.
    EXPECT_EQ(sp.sub("a\u3000\u3000b", "_"), "a_b");
    // Hello 5 + 世界 2 + 1234 4 = 11; the fullwidth comma is outside the class.
    auto all = Regex("[一-鿿A-Za-z0-9]").count("Hello，世界1234");
    EXPECT_EQ(all, 11u);
    auto pos = Regex("b+").search("一二bb");
    ASSERT_TRUE(pos);
    // 一二 take positions 0 and 1, so bb spans 2 up to 4, with the end exclusive.
    EXPECT_EQ(pos->start, 2u);
    EXPECT_EQ(pos->end, 4u);
}

TEST(Decode, Utf8StrictLenientAndGbk) {
    EXPECT_TRUE(is_valid_utf8("正文"));
    // An overlong form and an encoded surrogate are both refused.
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));
    // Invalid bytes and the cut-off tail are dropped, not replaced.
    EXPECT_EQ(decode_utf8_lenient("a\xFF\xFE" "b\xE4\xB8"), "ab");
    // 中文 in GBK.
    auto g = decode_strict("\xD6\xD0\xCE\xC4", "GBK");
    ASSERT_TRUE(g);
    EXPECT_EQ(*g, "中文");
    EXPECT_FALSE(decode_strict("\xD6", "GBK"));
    // A lead byte 0xFF and GBK's user-defined area give private-use characters: no GBK text.
    EXPECT_FALSE(decode_strict("abc\xFF", "GBK"));
    EXPECT_FALSE(decode_strict("\xAA\xA1", "GBK"));
    EXPECT_FALSE(decode_strict("\xAA\xA1", "GB18030"));
    // The single byte 0x80 reads as the euro sign.
    EXPECT_EQ(decode_strict("\x80", "GBK"), "€");
    EXPECT_FALSE(decode_utf16_with_bom("\xEF\xBB\xBF"));
    // FF FE marks little-endian: 2D 4E gives U+4E2D, and 3D D8 00 DE is a surrogate pair for
    // U+1F600.
    EXPECT_EQ(decode_utf16_with_bom(std::string_view("\xFF\xFE\x2D\x4E\x3D\xD8\x00\xDE", 8)), "中\U0001F600");
}

// What no strict reading takes is read the way that keeps the most text, with U+FFFD for what
// cannot be read; what a strict reading takes reads as it always did.
TEST(Decode, TextKeepsWhatItCanRead) {
    // Writes each UTF-16 unit as two bytes in the chosen order, with no byte-order mark.
    auto utf16 = [](std::u16string_view s, bool big_endian) {
        std::string out;
        for (char16_t c : s) {
            char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
            out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
        }
        return out;
    };
    const std::string guanyu = "\xB9\xD8\xD3\xDA", tongzhi = "\xCD\xA8\xD6\xAA";  // 关于, 通知 in GBK
    const struct {
        const char* what;
        std::string bytes;
        std::string text;
        const char* encoding;
        size_t unreadable, user_defined;
    } cases[] = {
        {"UTF-8", "正文", "正文", "UTF-8", 0, 0},
        {"GBK", guanyu + tongzhi, "关于通知", "GBK", 0, 0},
        {"GBK with a stray 0xFF", guanyu + "\xFF" + tongzhi, "关于\uFFFD通知", "GBK", 1, 0},
        {"GBK cut in a character", guanyu + tongzhi + "\xD6", "关于通知\uFFFD", "GBK", 1, 0},
        {"GBK with a lead byte before a line feed", guanyu + "\xD6\n" + tongzhi, "关于\uFFFD\n通知", "GBK", 1, 0},
        {"GBK user-defined character", guanyu + "\xAA\xA1" + tongzhi, "关于\uE000通知", "GBK", 0, 1},
        {"GBK user-defined character and a stray 0xFF", guanyu + "\xAA\xA1\xFF" + tongzhi, "关于\uE000\uFFFD通知",
         "GBK", 1, 1},
        {"Big5", "\xC3\xF6\xA9\xF3\xB6\x7D\xAE\x69\xA6\x77\xA5\xFE\xA5\xCD\xB2\xA3\xC0\xCB\xAC\x64\xAA\xBA\xB3\x71\xAA\xBE",
         "關於開展安全生產檢查的通知", "Big5", 0, 0},
        {"windows-1252", "Caf\xE9 r\xE9sum\xE9 \x93x\x94", "Café résumé “x”", "windows-1252", 0, 0},
        {"UTF-8 with a stray byte", "正文\xFF正文", "正文\uFFFD正文", "UTF-8", 1, 0},
        {"UTF-8 cut in a character", "正\xE6\xAD" "文", "正\uFFFD文", "UTF-8", 1, 0},
        {"UTF-8 mark and a bad byte", "\xEF\xBB\xBF\xB9\xD8", "\uFFFD\uFFFD", "UTF-8", 2, 0},
        {"UTF-16 BE without a mark", utf16(u"一、关于开展检查的通知\n2025年", true), "一、关于开展检查的通知\n2025年",
         "UTF-16BE", 0, 0},
        {"UTF-16 LE without a mark", utf16(u"标题\r\n正文", false), "标题\r\n正文", "UTF-16LE", 0, 0},
        {"UTF-16 LE with a mark", "\xFF\xFE" + utf16(u"标题", false), "标题", "UTF-16LE", 0, 0},
        // Too few zero bytes for UTF-16: a NUL in UTF-8 text.
        {"UTF-8 with one NUL", std::string("正文正文正文\0x", 20), std::string("正文正文正文\0x", 20), "UTF-8", 0, 0},
    };
    // unreadable counts the U+FFFD replacements; user_defined counts the private-use characters.
    for (const auto& c : cases) {
        DecodedText d = decode_text(c.bytes);
        EXPECT_EQ(d.text, c.text) << c.what;
        EXPECT_EQ(d.encoding, c.encoding) << c.what;
        EXPECT_EQ(d.unreadable, c.unreadable) << c.what;
        EXPECT_EQ(d.user_defined, c.user_defined) << c.what;
    }
}

TEST(Json, ExactSeparatorsAndRawNonAscii) {
    Json j = Json::object();
    j["ok"] = false;
    j["error"] = "不支持的文件格式: .pdf";
    j["logs"] = Json::array();
    EXPECT_EQ(json_text(j), R"({"ok": false, "error": "不支持的文件格式: .pdf", "logs": []})");
    Json n = Json::array({0.0, 3.4, 12.0, 1, "a\"\\\n\x01"});
    EXPECT_EQ(json_text(n), R"([0.0, 3.4, 12.0, 1, "a\"\\\n\u0001"])");
}
