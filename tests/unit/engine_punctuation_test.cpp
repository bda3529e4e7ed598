/*
 * Tests the stage that turns ASCII punctuation into full-width Chinese forms. Whether a mark
 * changes depends on its neighbouring characters. The tests also cover the stage's separate
 * sub-passes and helper predicates, and how changed text is mapped back into runs without moving
 * formatting. Other tests check which paragraphs the walk skips and when the formatting pipeline
 * runs the stage. Most tests open a body built from XML snippets in a temporary directory, then
 * call normalize_document and compare its count and the resulting text. The kParagraphs table
 * drives both the document walk and the pure text function, so the two must agree case by case.
 */
#include <gtest/gtest.h>

#include "tests/support/engine_harness.h"
#include "engine/formatting.h"
#include "engine/stages/punctuation.h"
#include "tests/support/engine_pages_support.h"
#include "text/unicode.h"

using engine::Formatter;
using fixture::p;
using fixture::r;
namespace fs = std::filesystem;
namespace xml = docx::xml;

namespace {

// Each test gets its own temporary directory, deleted in TearDown; eng is built with every stage
// switched on and is only used where the whole pipeline runs.
class Punctuation : public ::testing::Test {
  protected:
    fs::path dir = fixture::temp_dir("qf_punct_");
    pages::Engine eng{pages::config_with_stages()};
    void TearDown() override { fs::remove_all(dir); }
};

// Pairs an input paragraph with its expected text; only cases that have an expected text are
// counted as changed by normalize_document.
struct Case {
    const char* in;
    const char* out;  // nullptr: unchanged
};

// Each line is one paragraph in one run.
const Case kParagraphs[] = {
    {"你好,世界", "你好，世界"},
    {"结束.", "结束。"},
    {"版本2.0发布", nullptr},
    {"共3,000元", nullptr},
    {"时间:10:30", "时间：10:30"},
    {"中文,abc", "中文，abc"},
    {"Hello, 世界", nullptr},
    {"hello, world.", nullptr},
    {"中文?!", "中文？！"},
    {"问题1?", nullptr},
    {"见附件(一)", "见附件（一）"},
    {"（中文)", "（中文）"},
    {"(说明(见附件))", "（说明（见附件））"},
    {"[中文]", "［中文］"},
    {"函数f(中文)", nullptr},
    {"(中文)abc", nullptr},
    {"第(1)条", nullptr},
    {"等等...", "等等……"},
    {"中文......", "中文……"},
    {"好。。。", "好……"},
    {"等等..", nullptr},
    {"第1...", nullptr},
    {"中文. . .", "中文。 。 。"},
    {"他说\"你好\"。", "他说“你好”。"},
    {"「中文」", "“中文”"},
    {"他说'好'", "他说‘好’"},
    {"It's 中文", nullptr},
    {"A\"中文\"", nullptr},
    // Digits by Unicode numeric type: superscript, circled, Arabic-Indic and full-width digits count.
    {"第²,中文", nullptr},
    {"中文①,好", nullptr},
    {"第٣,中文", nullptr},
    {"共１２,中文", nullptr},
    {"ＡＢ,中文", nullptr},
    // Chinese and Roman numerals, fractions, accented, Greek letters do not.
    {"第三,中文", "第三，中文"},
    {"第Ⅲ,中文", "第Ⅲ，中文"},
    {"约½,中文", "约½，中文"},
    {"é,中文", "é，中文"},
    {"α,中文", "α，中文"},
    // Neighbours skip Unicode whitespace (ideographic and no-break spaces too), not the zero-width space.
    {"共3 ,中文", nullptr},
    {"共3\u3000,中文", nullptr},
    {"共3\u00A0,中文", nullptr},
    {"共3\u200B,中文", "共3\u200B，中文"},
    {"中文 (说明) abc", nullptr},
    // Already full-width pairs around text without Chinese are not turned back.
    {"中文（abc）", nullptr},
};

}  // namespace

// All cases go into one document, so the returned count must equal the number of cases with an
// expected text; each paragraph is then checked in order against its own case.
TEST_F(Punctuation, WholeParagraphsAndTheCountOfChangedOnes) {
    std::string body;
    int expected_changes = 0;
    for (const Case& c : kParagraphs) {
        body += p(c.in);
        expected_changes += c.out ? 1 : 0;
    }
    auto doc = pages::open_body(dir, body);
    // The count is of paragraphs, not characters: a case such as the one with ?! changes two marks
    // but adds 1.
    EXPECT_EQ(engine::punctuation::normalize_document(*doc), expected_changes);
    auto paras = doc->paragraphs();
    // The pass must neither add nor remove paragraphs; asserting this also keeps kParagraphs[i] in
    // range in the loop below.
    ASSERT_EQ(paras.size(), std::size(kParagraphs));
    for (size_t i = 0; i < paras.size(); ++i) {
        const Case& c = kParagraphs[i];
        EXPECT_EQ(paras[i].text(), c.out ? c.out : c.in) << "paragraph: " << c.in;
        // The pure text operation agrees with the paragraph walk.
        EXPECT_EQ(engine::punctuation::normalize_symbols_in_text(c.in), c.out ? c.out : c.in) << c.in;
    }
}

// is_digit_or_latin accepts ASCII and full-width digits and letters, plus characters of Unicode
// numeric type such as superscript two, circled one and Arabic-Indic three; CJK and Roman
// numerals, fractions, accented, Greek and Cyrillic letters, spaces, the underscore, NUL and
// full-width punctuation are refused.
TEST_F(Punctuation, DigitOrLatinCharacters) {
    for (char32_t c : {U'0', U'9', U'a', U'Z', U'²', U'①', U'٣', U'０', U'９', U'Ａ', U'Ｚ', U'ａ', U'ｚ'})
        EXPECT_TRUE(engine::punctuation::is_digit_or_latin(c)) << static_cast<uint32_t>(c);
    for (char32_t c : {U'\0', U'三', U'Ⅲ', U'½', U'é', U'α', U'Ж', U' ', U'_', U'，'})
        EXPECT_FALSE(engine::punctuation::is_digit_or_latin(c)) << static_cast<uint32_t>(c);
    // Indices: 0 'a', 1 space, 2 ideographic space, 3 comma, 4 tab, 5 space, 6 'b'; from the comma
    // the neighbour searches skip the whitespace on each side to reach 'a' and 'b', and at either
    // end of the string they return NUL.
    std::u32string t = U"a \u3000,\t b";
    EXPECT_EQ(engine::punctuation::prev_non_space(t, 3), U'a');
    EXPECT_EQ(engine::punctuation::next_non_space(t, 3), U'b');
    EXPECT_EQ(engine::punctuation::prev_non_space(t, 0), U'\0');
    EXPECT_EQ(engine::punctuation::next_non_space(t, t.size() - 1), U'\0');
    // With Latin letters on both sides, the comma at index 3 counts as both after and before a
    // digit-or-Latin character.
    EXPECT_TRUE(engine::punctuation::is_after_digit_or_latin(t, 3));
    EXPECT_TRUE(engine::punctuation::is_before_digit_or_latin(t, 3));
    // Full-width punctuation alone does not make a text Chinese; one CJK character does.
    EXPECT_FALSE(engine::punctuation::has_chinese("abc，。"));
    EXPECT_TRUE(engine::punctuation::has_chinese("a中"));
}

// Each sub-pass of the normaliser also works on plain UTF-8 text and is checked alone here.
TEST_F(Punctuation, PassesOneByOne) {
    EXPECT_EQ(engine::punctuation::normalize_bracket_pairs("(中)[文]"), "（中）［文］");
    // A closing bracket that comes before any opening one leaves both unpaired, so neither is
    // converted.
    EXPECT_EQ(engine::punctuation::normalize_bracket_pairs("中)文("), "中)文(");  // unpaired stay
    // An ASCII dot, a full-width dot and an ideographic full stop in a row count as one run of
    // three dots and become a single two-character ellipsis.
    EXPECT_EQ(engine::punctuation::normalize_ellipsis("中.．。好"), "中……好");
    // Quotes are paired left to right; the third straight quote has no partner and stays ASCII.
    EXPECT_EQ(engine::punctuation::normalize_quote_pairs("\"中\"\"", U"\"", U'“', U'”'), "“中”\"");
    // Any member of the set opens or closes, whatever its shape.
    EXPECT_EQ(engine::punctuation::normalize_quote_pairs("”中“", U"“”", U'“', U'”'), "“中”");
    // Semicolon and colon between Chinese characters become their full-width forms.
    EXPECT_EQ(engine::punctuation::normalize_simple_punctuation("中;中:中"), "中；中：中");
}

namespace {

// Serialised run properties, or an empty string when the run has none, so a run's formatting can
// be compared before and after the pass.
std::string rpr_xml(const docx::Run& run) {
    xmlNode* rpr = run.rPr(false);
    return rpr ? harness::node_xml(rpr) : "";
}

}  // namespace

// The new text is split back over the original runs by where each character came from, not by
// position, so no run takes another's formatting and emptied runs are kept rather than deleted.
TEST_F(Punctuation, CharactersStayInTheirRuns) {
    struct RunCase {
        std::vector<std::string> runs;
        std::vector<std::string> expected;
    };
    // In the third case the three dots spread over runs 0 and 1 become one ellipsis in run 0,
    // which leaves run 1 empty but present.
    const RunCase cases[] = {
        // Same length: each run keeps its slice.
        {{"你好", ",", "世界"}, {"你好", "，", "世界"}},
        // The ellipsis shortens the text: each character stays in its run, the ellipsis in the run of
        // its first dot, so the later runs keep their own formatting.
        {{"你好,", "世界..."}, {"你好，", "世界……"}},
        {{"等等.", "..", "好"}, {"等等……", "", "好"}},
        {{"你好", "...", "再见..."}, {"你好", "……", "再见……"}},
        {{"中.", ".", ".", "文"}, {"中……", "", "", "文"}},
    };
    // One distinct property per run position; the longest case has four runs, so rprs covers every
    // index used below.
    const std::vector<std::string> rprs = {"<w:b/>", R"(<w:color w:val="FF0000"/>)", "<w:i/>",
                                           "<w:u w:val=\"single\"/>"};
    for (const RunCase& c : cases) {
        std::string para = "<w:p>";
        for (size_t i = 0; i < c.runs.size(); ++i) para += r(c.runs[i], rprs[i]);
        para += "</w:p>";
        auto doc = pages::open_body(dir, para);
        // Properties are recorded before the pass, so the check below catches any run whose
        // formatting moved.
        auto before = doc->paragraphs()[0].runs();
        std::vector<std::string> before_rpr;
        for (auto& run : before) before_rpr.push_back(rpr_xml(run));

        // Each case is a single paragraph, so the count is 1.
        EXPECT_EQ(engine::punctuation::normalize_document(*doc), 1);
        auto runs = doc->paragraphs()[0].runs();
        // The run count must not change, even when a run ends up empty.
        ASSERT_EQ(runs.size(), c.expected.size());
        for (size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].text(), c.expected[i]) << c.runs[0] << " run " << i;
            EXPECT_EQ(rpr_xml(runs[i]), before_rpr[i]) << c.runs[0] << " run " << i;
        }
    }
}

// Inside one run, text() shows a tab as \t and a break as \n; the pass rewrites only the text
// pieces and keeps exactly one w:tab, one w:br and the run's bold.
TEST_F(Punctuation, TabsAndBreaksInsideARunStayInPlace) {
    auto doc = pages::open_body(
        dir,
        R"(<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>中文,</w:t><w:tab/><w:t>好...</w:t><w:br/><w:t>完.</w:t></w:r></w:p>)");
    EXPECT_EQ(engine::punctuation::normalize_document(*doc), 1);
    auto run = doc->paragraphs()[0].runs()[0];
    EXPECT_EQ(run.text(), "中文，\t好……\n完。");
    EXPECT_EQ(pages::all(run.element(), "w:tab").size(), 1u);
    EXPECT_EQ(pages::all(run.element(), "w:br").size(), 1u);
    EXPECT_EQ(run.bold(), std::optional<bool>(true));
}

// Called directly with no record of each character's origin, redistribute_text_to_runs puts the
// whole shorter text into the first run and empties the rest, keeping both runs.
TEST_F(Punctuation, WithoutOriginsAShorterTextGoesIntoTheFirstRun) {
    auto doc = pages::open_body(dir, "<w:p>" + r("你好,") + r("世界...") + "</w:p>");
    auto runs = doc->paragraphs()[0].runs();
    engine::redistribute_text_to_runs(runs, "你好，世界……");
    EXPECT_EQ(runs[0].text(), "你好，世界……");
    EXPECT_EQ(runs[1].text(), "");
    EXPECT_EQ(doc->paragraphs()[0].runs().size(), 2u);
}

// Expected count 3: the simple-field paragraph plus the comma cell and the dots cell of the table.
// The complex field's result text, the paragraph holding instrText, the empty and whitespace-only
// paragraphs and the 1,000 cell stay as they are.
TEST_F(Punctuation, FieldCodesBlankParagraphsAndTableCells) {
    std::string field_para =
        R"(<w:p><w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve"> TOC \o "1-3" </w:instrText></w:r>)"
        R"(<w:r><w:fldChar w:fldCharType="separate"/></w:r>)" +
        r("第一章,概述...") + R"(<w:r><w:fldChar w:fldCharType="end"/></w:r></w:p>)";
    std::string instr_only =
        "<w:p>" + r("见\"附件\",") + R"(<w:r><w:instrText> PAGE </w:instrText></w:r></w:p>)";
    // A simple field is no field code: its shown text is normalised like any other.
    std::string simple = R"(<w:p><w:fldSimple w:instr="PAGE">)" + r("中文,好") + "</w:fldSimple></w:p>";
    // Paragraph order: 0 complex field, 1 instrText, 2 simple field, 3 and 4 empty, 5 whitespace
    // only, followed by the table.
    std::string body = field_para + instr_only + simple + p("") + "<w:p/>" + p("\u3000 \t") +
                       pages::table_xml({{"序号,名称", "金额"}, {"说明...", "1,000"}});
    auto doc = pages::open_body(dir, body);
    EXPECT_EQ(engine::punctuation::normalize_document(*doc), 3);
    auto paras = doc->paragraphs();
    EXPECT_EQ(paras[0].text(), "第一章,概述...");
    EXPECT_EQ(paras[1].text(), "见\"附件\",");
    EXPECT_EQ(paras[2].text(), "中文，好");
    EXPECT_EQ(paras[5].text(), "\u3000 \t");
    auto rows = doc->tables()[0].rows();
    EXPECT_EQ(rows[0].cells()[0].paragraphs()[0].text(), "序号，名称");
    EXPECT_EQ(rows[1].cells()[0].paragraphs()[0].text(), "说明……");
    EXPECT_EQ(rows[1].cells()[1].paragraphs()[0].text(), "1,000");
}

// With the stage-enabled config the pipeline converts both Chinese paragraphs, leaves the
// all-ASCII abc. alone and logs a summary counting 2; with the default profile the text stays and
// no log line names the stage.
TEST_F(Punctuation, ThePipelineRunsThePassOnlyWhenTheProfileAsks) {
    auto in = dir / "通知.docx";
    fixture::write_body(in, p("你好,世界") + p("结束.") + p("abc."));
    auto out = dir / "out.docx";
    eng.wp->format_document(in.string(), out.string());
    auto doc = docx::Document::open(out);
    EXPECT_EQ(doc->paragraphs()[0].text(), "你好，世界");
    EXPECT_EQ(doc->paragraphs()[2].text(), "abc.");
    EXPECT_NE(std::find(eng.logs.begin(), eng.logs.end(), "符号标准化完成，共修复 2 个段落/表格单元格。"),
              eng.logs.end());

    // The same input and output paths are reused, so the earlier output is overwritten.
    pages::Engine plain(engine::default_profile());
    plain.wp->format_document(in.string(), out.string());
    EXPECT_EQ(docx::Document::open(out)->paragraphs()[0].text(), "你好,世界");
    for (const auto& line : plain.logs) EXPECT_EQ(line.find("符号标准化"), std::string::npos);
}

// Breaks, tabs and hyphens keep their element kind and attributes (page break, right-aligned
// positional tab, non-breaking hyphen), although text() shows them as \n, \t and -.
TEST_F(Punctuation, BreaksTabsAndHyphensInsideAChangedRunKeepTheirKind) {
    auto doc = pages::open_body(
        dir,
        R"(<w:p><w:r><w:t>第一章,</w:t><w:br w:type="page"/><w:t>第二章.</w:t><w:ptab w:relativeTo="margin" w:alignment="right" w:leader="none"/><w:t>说明...</w:t><w:noBreakHyphen/><w:t>完,</w:t></w:r></w:p>)");
    EXPECT_EQ(engine::punctuation::normalize_document(*doc), 1);
    auto run = doc->paragraphs()[0].runs()[0];
    EXPECT_EQ(run.text(), "第一章，\n第二章。\t说明……-完，");
    EXPECT_EQ(pages::attr_of(run.element(), "w:br", "w:type"), "page");
    EXPECT_EQ(pages::attr_of(run.element(), "w:ptab", "w:alignment"), "right");
    EXPECT_EQ(pages::all(run.element(), "w:noBreakHyphen").size(), 1u);
}
