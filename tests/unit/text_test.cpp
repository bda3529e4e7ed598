#include <gtest/gtest.h>

#include <vector>

#include "text/decode.h"
#include "text/json.h"
#include "text/regex.h"
#include "text/unicode.h"

using namespace text;

TEST(Unicode, LengthSliceAndStripCountCodePoints) {
    EXPECT_EQ(length("公文abc"), 5u);
    EXPECT_EQ(slice("一二三四五", 1, 2), "二三");
    EXPECT_EQ(left("一二三", 10), "一二三");
    EXPECT_EQ(strip("\u3000\t 正文 \u3000"), "正文");
    EXPECT_EQ(lstrip("  a b "), "a b ");
    EXPECT_EQ(rstrip("  a b \n"), "  a b");
    EXPECT_TRUE(is_blank(" \u3000\u00a0\t"));
    EXPECT_FALSE(is_blank(" x"));
    EXPECT_EQ(strip_chars(" ._x._ ", U" ._"), "x");
    // Multi-byte whitespace at either end, text that is nothing but whitespace, and stray bytes
    // (which are not whitespace, so stripping stops at them and keeps them).
    EXPECT_EQ(strip("\u2003\u3000"), "");
    EXPECT_EQ(rstrip("末尾\u3000\u3000"), "末尾");
    EXPECT_EQ(strip(" \xE4\xB8 "), "\xE4\xB8");
    EXPECT_EQ(strip("\x80 a \xBF"), "\x80 a \xBF");
}

TEST(Unicode, DecodeBackwardsAgreesWithForwards) {
    for (std::string s : {std::string("a一\U0001F600\u00e9"), std::string("x\xE4\xB8"), std::string("\xBF\xBF")}) {
        std::vector<char32_t> forward, backward;
        for (size_t i = 0; i < s.size();) forward.push_back(decode_at(s, i));
        for (size_t i = s.size(); i > 0;) backward.insert(backward.begin(), decode_before(s, i));
        EXPECT_EQ(forward, backward) << s;
    }
}

TEST(Unicode, DigitTests) {
    EXPECT_TRUE(is_decimal(U'７'));
    EXPECT_TRUE(is_decimal(U'٣'));
    EXPECT_FALSE(is_decimal(U'一'));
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
    Regex h3(R"(^\d+\s*[\.．])");
    EXPECT_TRUE(h3.match("１．总则"));
    EXPECT_TRUE(h3.match("2024.3"));
    EXPECT_FALSE(h3.match("一."));
    Regex lazy(R"(^[（\(](.+?)[）\)](.*))", Regex::DOTALL);
    auto m = lazy.match("（一）总体(试行)\n下文");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->group(1), "一");
    EXPECT_EQ(m->group(2), "总体(试行)\n下文");
    Regex lb(R"((?<!\*)\*([^*]+)\*(?!\*))");
    EXPECT_EQ(lb.sub("a *b* c", "$1"), "a b c");
    Regex sp(R"(\s+)");
    EXPECT_EQ(sp.sub("a\u3000\u3000b", "_"), "a_b");
    auto all = Regex("[一-鿿A-Za-z0-9]").count("Hello，世界1234");
    EXPECT_EQ(all, 11u);
    auto pos = Regex("b+").search("一二bb");
    ASSERT_TRUE(pos);
    EXPECT_EQ(pos->start, 2u);
    EXPECT_EQ(pos->end, 4u);
}

TEST(Decode, Utf8StrictLenientAndGbk) {
    EXPECT_TRUE(is_valid_utf8("正文"));
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));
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
    EXPECT_EQ(decode_strict("\x80", "GBK"), "€");
    EXPECT_FALSE(decode_utf16_with_bom("\xEF\xBB\xBF"));
    EXPECT_EQ(decode_utf16_with_bom(std::string_view("\xFF\xFE\x2D\x4E\x3D\xD8\x00\xDE", 8)), "中\U0001F600");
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
