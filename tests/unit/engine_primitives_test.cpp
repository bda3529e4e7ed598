// The formatting primitives on single paragraphs and runs: the XML they write and their log lines.
#include <gtest/gtest.h>

#include "engine/default_profile.h"
#include "engine/formatting.h"
#include "tests/support/docx_fixture.h"
#include "tests/support/engine_harness.h"

using fixture::p;
using harness::node_xml;

namespace {

// One document of fixture paragraphs, opened, with an engine whose log lines are collected.
struct Bench {
    // Member initialisers run first, so dir is set before the body writes in.docx there. The
    // context is handed the document, the profile and a callback that appends each log line to
    // logs, which is how the tests check what was logged.
    explicit Bench(const std::string& body, engine::Profile c = engine::default_profile()) : cfg(std::move(c)) {
        fixture::write_body(dir / "in.docx", body);
        doc = docx::Document::open(dir / "in.docx");
        ctx = std::make_unique<engine::FormatContext>(*doc, cfg, [this](const std::string& l) { logs.push_back(l); },
                                                      false);
    }
    // The context is built over *doc, so it is released first, then the document, and the
    // temporary directory is removed only after both are gone.
    ~Bench() {
        ctx.reset();
        doc.reset();
        std::filesystem::remove_all(dir);
    }
    // Each call reads the document's paragraphs again and returns one by value, so indices follow
    // any runs or paragraphs an edit has removed; at() throws on an index past the end.
    docx::Paragraph para(size_t i) const { return doc->paragraphs().at(i); }
    std::filesystem::path dir = fixture::temp_dir("qf_prim_");
    engine::Profile cfg;
    std::unique_ptr<docx::Document> doc;
    std::unique_ptr<engine::FormatContext> ctx;
    std::vector<std::string> logs;
};

}  // namespace

// Paragraph 0 carries theme fonts, a theme colour and a complex-script size, so the expected rPr
// shows which attributes are replaced and which survive.
TEST(RunFontRule, WritesSizeColourAndThreeFontsAndDropsThemeFonts) {
    Bench b(p("文字", "", R"(<w:rFonts w:asciiTheme="minorHAnsi" w:eastAsiaTheme="minorEastAsia" w:cs="Arial" w:hint="eastAsia"/><w:b/><w:color w:val="FF0000" w:themeColor="accent2"/><w:sz w:val="21"/><w:szCs w:val="21"/>)") +
            p("红字", "", R"(<w:color w:val="FF0000"/>)") + R"(<w:p><w:r><w:t>甲</w:t></w:r><w:r><w:t>乙</w:t></w:r></w:p>)");
    // 16 pt becomes w:sz 32 half-points, while w:szCs keeps its 21. The theme attributes go and
    // the three named fonts are written, with w:cs and w:hint left as they were. With the colour
    // switch on, the theme colour is dropped and black is written.
    engine::set_run_font(b.cfg, b.para(0).runs()[0], "黑体", 16, true);
    EXPECT_EQ(node_xml(b.para(0).runs()[0].rPr(false)),
              R"(<w:rPr><w:rFonts w:cs="Arial" w:hint="eastAsia" w:eastAsia="黑体" w:ascii="黑体" w:hAnsi="黑体"/><w:b/><w:color w:val="000000"/><w:sz w:val="32"/><w:szCs w:val="21"/></w:rPr>)");
    // Colour switch off: red stays. 10.5 pt is 21 half-points; fractions of a half-point drop.
    engine::set_run_font(b.cfg, b.para(1).runs()[0], "仿宋_GB2312", 10.75, false);
    // 10.75 pt is 21.5 half-points, written as 21. No w:szCs is added when the run had none.
    EXPECT_EQ(node_xml(b.para(1).runs()[0].rPr(false)),
              R"(<w:rPr><w:rFonts w:eastAsia="仿宋_GB2312" w:ascii="仿宋_GB2312" w:hAnsi="仿宋_GB2312"/><w:color w:val="FF0000"/><w:sz w:val="21"/></w:rPr>)");
    // Paragraph 2 has two runs without rPr, so this checks that every run gets the font, not just
    // the first.
    engine::apply_font_to_runs(b.cfg, b.para(2), "楷体_GB2312", 16, true);
    for (const auto& r : b.para(2).runs()) EXPECT_EQ(r.font_name(), "楷体_GB2312");
    // None of these font calls writes a log line.
    EXPECT_TRUE(b.logs.empty());
}

TEST(LeadingWhitespace, RemovesBlankTextRunsThenTheFirstRunsLeadingWhitespace) {
    struct Case {
        const char* name;
        std::string paragraph;
        std::string text_after;
        size_t runs_after;
        bool logged;
    };
    // From these cases, whole runs that hold only blanks are dropped silently. Stripping
    // characters inside a run that stays writes the single log line.
    const Case cases[] = {
        {"two blank runs, then text: both runs go, nothing logged", harness::para({{"  ", ""}, {" ", ""}, {"abc", ""}}),
         "abc", 1, false},
        {"a blank run, then a run with leading blanks", harness::para({{"  ", ""}, {"  abc", ""}}), "abc", 1, true},
        {"a run holding only a tab element stays, empty",
         R"(<w:p><w:r><w:tab/></w:r><w:r><w:t>abc</w:t></w:r></w:p>)", "abc", 2, true},
        {"a field character stays; later runs are not touched",
         R"(<w:p><w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:t xml:space="preserve">  abc</w:t></w:r></w:p>)",
         "  abc", 2, false},
        {"ideographic space, tab and line break at the start of one run",
         R"(<w:p><w:r><w:rPr><w:b/></w:rPr><w:t xml:space="preserve">　</w:t><w:tab/><w:br/><w:t xml:space="preserve"> 正文 </w:t></w:r></w:p>)",
         "正文 ", 1, true},
        {"a paragraph without runs", "<w:p/>", "", 0, false},
        {"an empty run without text is removed", R"(<w:p><w:r/><w:r><w:t>x</w:t></w:r></w:p>)", "x", 1, false},
        {"a page break is layout, not blank space: it stays and ends the strip",
         R"(<w:p><w:r><w:t xml:space="preserve"> </w:t><w:br w:type="page"/><w:t xml:space="preserve"> 第二页</w:t></w:r></w:p>)",
         "\n 第二页", 1, true},
        {"a run beginning with a page break keeps it", R"(<w:p><w:r><w:br w:type="page"/></w:r><w:r><w:t>正文</w:t></w:r></w:p>)",
         "\n正文", 2, false},
    };
    // Each case opens its own document, so the log and run counts start fresh.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b(c.paragraph);
        // Only paragraph 0 exists in each case, and the function edits it in place.
        engine::strip_leading_whitespace(*b.ctx, b.para(0));
        EXPECT_EQ(b.para(0).text(), c.text_after);
        EXPECT_EQ(b.para(0).runs().size(), c.runs_after);
        // Removing whole blank runs alone logs nothing. Trimming the kept run, or emptying a
        // tab-only run, logs the line once.
        EXPECT_EQ(b.logs, c.logged ? std::vector<std::string>{"  > 已移除段落前的多余空格。"} : std::vector<std::string>{});
    }
    // The run's properties survive the edit.
    Bench b(p("  文字", "", "<w:b/>"));
    engine::strip_leading_whitespace(*b.ctx, b.para(0));
    // Only the text changes: the rPr stays, and so does xml:space="preserve", although the new
    // text no longer starts with a blank.
    EXPECT_EQ(node_xml(b.para(0).runs()[0].element()), R"(<w:r><w:rPr><w:b/></w:rPr><w:t xml:space="preserve">文字</w:t></w:r>)");
}

TEST(FontInfo, FirstRunWithTextDecides) {
    Bench b(harness::para({{"  ", R"(<w:rFonts w:ascii="宋体"/><w:sz w:val="10"/>)"},
                           {"标题", R"(<w:rFonts w:ascii="方正小标宋简体"/><w:sz w:val="44"/>)"}}) +
            harness::para({{" ", ""}, {"\u3000", ""}}) + p("无属性") + p("半号", "", R"(<w:sz w:val="21"/>)"));
    using engine::FontInfo;
    // The first run is only spaces, so the second decides. Its w:sz 44 half-points gives 22.0 pt.
    EXPECT_EQ(engine::paragraph_font(b.para(0)), (FontInfo{"方正小标宋简体", 22.0}));
    // Plain and ideographic spaces both count as blank, so a paragraph of nothing else gives an
    // empty FontInfo.
    EXPECT_EQ(engine::paragraph_font(b.para(1)), FontInfo{});
    EXPECT_EQ(engine::paragraph_font(b.para(2)), FontInfo{});
    // A size without a font name still counts: 21 half-points reads as 10.5 pt, and the name stays
    // nullopt.
    EXPECT_EQ(engine::paragraph_font(b.para(3)), (FontInfo{std::nullopt, 10.5}));
}

TEST(OutlineLevels, ReplaceOrSetAndLogAndLandBeforeRunProperties) {
    Bench b(p("一、已有级别", R"(<w:outlineLvl w:val="2"/>)") + p("  新设\n级别  ", R"(<w:jc w:val="both"/><w:rPr><w:b/></w:rPr>)") +
            p("x") + p("y", R"(<w:outlineLvl/>)"));
    // Level 1 is stored as w:val 0. The existing w:val 2 is reported as Lv3 and overwritten.
    engine::format_heading(*b.ctx, b.para(0), 1);
    engine::format_heading(*b.ctx, b.para(1), 1);
    // The quoted snippet shows the newline as a space and drops the outer blanks.
    EXPECT_EQ(b.logs, (std::vector<std::string>{"  > 大纲级别: Lv3 → Lv1 (覆盖) - \"一、已有级别...\"",
                                                "  > 大纲级别: 无 → Lv1 (新设) - \"新设 级别...\""}));
    EXPECT_EQ(node_xml(b.para(0).pPr(false)), R"(<w:pPr><w:outlineLvl w:val="0"/></w:pPr>)");
    // The new w:outlineLvl goes after w:jc but before the paragraph's w:rPr, which stays last in
    // pPr.
    EXPECT_EQ(node_xml(b.para(1).pPr(false)),
              R"(<w:pPr><w:jc w:val="both"/><w:outlineLvl w:val="0"/><w:rPr><w:b/></w:rPr></w:pPr>)");
    b.logs.clear();
    // Levels outside 1–9 change nothing, return nullopt and log one warning each.
    EXPECT_EQ(engine::set_outline_level(*b.ctx, b.para(2), 10), std::nullopt);
    EXPECT_EQ(engine::set_outline_level(*b.ctx, b.para(2), 0), std::nullopt);
    EXPECT_EQ(b.logs, (std::vector<std::string>{"  > 警告：大纲级别 10 超出范围 (1-9)，已跳过设置",
                                                "  > 警告：大纲级别 0 超出范围 (1-9)，已跳过设置"}));
    // Reading creates nothing; a w:outlineLvl without a value reads as none.
    EXPECT_EQ(engine::outline_level(b.para(2)), std::nullopt);
    // A paragraph that started without pPr still has none after the read and the two rejected
    // sets.
    EXPECT_EQ(b.para(2).pPr(false), nullptr);
    EXPECT_EQ(engine::outline_level(b.para(3)), std::nullopt);
    // A valueless w:outlineLvl reads as none before this call. Afterwards, level 9 reads back as
    // 8.
    EXPECT_EQ(engine::set_outline_level(*b.ctx, b.para(3), 9), std::nullopt);
    EXPECT_EQ(engine::outline_level(b.para(3)), 8);
}

// Two characters of the given size, in characters for Word and in twips beside them for viewers that
// read only the twips; the side indents replace their character forms, which Word would prefer.
TEST(StandardIndent, ClearsHangingAndSetsTwoCharacterFirstLine) {
    // This is a copy, so changing it below leaves the first bench's profile alone.
    engine::Profile cfg = engine::default_profile();
    Bench b(p("x", R"(<w:ind w:left="840" w:leftChars="400" w:right="10" w:rightChars="50" w:hanging="420" w:hangingChars="200"/><w:jc w:val="center"/>)") +
            p("y"));
    // Two characters at 16 pt give w:firstLineChars 200 and w:firstLine 2 × 16 × 20 = 640 twips.
    // The hanging and character side forms go, the sides become 0, and centre alignment becomes
    // both.
    engine::apply_text_indent_and_align(b.cfg, b.para(0), 16);
    EXPECT_EQ(node_xml(b.para(0).pPr(false)),
              R"(<w:pPr><w:ind w:left="0" w:right="0" w:firstLineChars="200" w:firstLine="640"/><w:jc w:val="both"/></w:pPr>)");
    cfg["left_indent_cm"] = 0.5;
    cfg["right_indent_cm"] = 1;
    // 0.5 cm is 283.46 twips and 1 cm is 566.93, so they are rounded to 283 and 567.
    Bench c(p("y", R"(<w:ind w:firstLine="480"/>)"), cfg);
    // At 14 pt the first line becomes 560 twips, replacing the paragraph's 480.
    engine::apply_text_indent_and_align(c.cfg, c.para(0), 14);
    EXPECT_EQ(node_xml(c.para(0).pPr(false)),
              R"(<w:pPr><w:ind w:left="283" w:right="567" w:firstLineChars="200" w:firstLine="560"/><w:jc w:val="both"/></w:pPr>)");
    // The four pagination flags are written off at the head of pPr, ahead of w:ind and w:jc.
    engine::reset_pagination(c.para(0));
    EXPECT_EQ(node_xml(c.para(0).pPr(false)),
              R"(<w:pPr><w:keepNext w:val="0"/><w:keepLines w:val="0"/><w:pageBreakBefore w:val="0"/><w:widowControl w:val="0"/><w:ind w:left="283" w:right="567" w:firstLineChars="200" w:firstLine="560"/><w:jc w:val="both"/></w:pPr>)");
}

TEST(PaginationReset, WritesFlagsOffButKeepsAPageBreakThatOpensTheParagraph) {
    // Paragraph 1 opens with an empty text and then a page break. Paragraph 2 opens with a plain
    // line break before its page break.
    Bench b(p("x", R"(<w:keepNext/><w:pageBreakBefore/><w:widowControl/>)") +
            R"(<w:p><w:r><w:t></w:t><w:br w:type="page"/></w:r><w:r><w:t>第二页</w:t></w:r></w:p>)" +
            R"(<w:p><w:r><w:br/><w:br w:type="page"/></w:r></w:p>)");
    for (size_t i = 0; i < 3; ++i) engine::reset_pagination(b.para(i));
    EXPECT_EQ(node_xml(b.para(0).pPr(false)),
              R"(<w:pPr><w:keepNext w:val="0"/><w:keepLines w:val="0"/><w:pageBreakBefore w:val="0"/><w:widowControl w:val="0"/></w:pPr>)");
    // An empty w:t before the page break still counts as the paragraph opening with it, so
    // w:pageBreakBefore is left out.
    EXPECT_EQ(node_xml(b.para(1).pPr(false)),
              R"(<w:pPr><w:keepNext w:val="0"/><w:keepLines w:val="0"/><w:widowControl w:val="0"/></w:pPr>)");
    // A line break first: the page break comes later, the flag is written off as usual.
    EXPECT_NE(node_xml(b.para(2).pPr(false)).find(R"(<w:pageBreakBefore w:val="0"/>)"), std::string::npos);
}
