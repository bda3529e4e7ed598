// The paragraph pass: classes and their exact XML and log lines, the level-2 split, attachments,
// pictures, messy input, and a long document in which no character may be lost.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "engine/formatter.h"
#include "engine/heading_patterns.h"
#include "text/regex.h"
#include "tests/support/docx_fixture.h"
#include "tests/support/engine_harness.h"
#include "text/unicode.h"

using fixture::p;
using harness::para;
using harness::run_stages;

namespace {

const std::string kCenter = R"(<w:jc w:val="center"/>)";
// A minimal inline picture run; cases compare it literally, so its exact text matters.
const std::string kPicture =
    R"(<w:r><w:drawing><wp:inline><a:graphic><a:graphicData><pic:pic/></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>)";
const std::string kTable =
    R"(<w:tbl><w:tblPr/><w:tblGrid><w:gridCol w:w="2000"/></w:tblGrid><w:tr><w:tc><w:p><w:r><w:t>格</w:t></w:r></w:p></w:tc></w:tr></w:tbl>)";

// Pagination switches turned off; the standard layout writes them first in every pPr it builds.
const std::string kReset =
    R"(<w:keepNext w:val="0"/><w:keepLines w:val="0"/><w:pageBreakBefore w:val="0"/><w:widowControl w:val="0"/>)";
// Exact line spacing of 560 twips (28 pt) with no space before or after.
const std::string kSpacing =
    R"(<w:spacing w:beforeAutospacing="0" w:afterAutospacing="0" w:before="0" w:after="0" w:line="560" w:lineRule="exact"/>)";
// A two-character first-line indent, given both as 200 hundredths of a character and as 640 twips,
// which is two 16 pt characters.
const std::string kStdInd = R"(<w:ind w:left="0" w:right="0" w:firstLineChars="200" w:firstLine="640"/>)";
const std::string kBoth = R"(<w:jc w:val="both"/>)";

// The stored value is zero-based: level 1 is stored as 0, which the log lines show as Lv1.
std::string outline(int stored) { return "<w:outlineLvl w:val=\"" + std::to_string(stored) + "\"/>"; }
// The pPr of a paragraph that had none and got the standard layout (and maybe an outline level).
std::string standard(int stored = -1) {
    // The order of the pieces matters, because cases compare the whole pPr as a string.
    return "<w:pPr>" + kReset + kSpacing + kStdInd + kBoth + (stored >= 0 ? outline(stored) : "") + "</w:pPr>";
}

// A run's properties after the run font rule: fonts, then `extra` (bold, italic), the colour, the
// size, then `tail` (underline).
std::string rpr_of(const std::string& font, int half_points, bool black = true, const std::string& extra = "",
                   const std::string& color = "", const std::string& tail = "") {
    // An explicit colour wins; otherwise black gives 000000, and black=false leaves out the colour
    // element.
    std::string c = !color.empty() ? "<w:color w:val=\"" + color + "\"/>" : black ? "<w:color w:val=\"000000\"/>" : "";
    // half_points is the w:sz value, so 32 is 16 pt and 44 is 22 pt.
    return "<w:rPr><w:rFonts w:eastAsia=\"" + font + "\" w:ascii=\"" + font + "\" w:hAnsi=\"" + font + "\"/>" + extra +
           c + "<w:sz w:val=\"" + std::to_string(half_points) + "\"/>" + tail + "</w:rPr>";
}

// The text of the w:t elements of a snippet of XML, joined.
std::string t_text(const std::string& xml) {
    // Compiled once and shared by all calls. It matches w:t with or without attributes, and only
    // text without nested markup.
    static const text::Regex t(R"(<w:t(?: [^>]*)?>([^<]*)</w:t>)");
    std::string out;
    for (const auto& m : t.find_all(xml)) out += m.group(1);
    return out;
}
// A single run as the run font rule writes it, with xml:space="preserve" on its w:t; 32
// half-points is the default 16 pt.
std::string run_of(const std::string& text, const std::string& font, int half_points = 32, bool black = true) {
    return "<w:r>" + rpr_of(font, half_points, black) + "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}
// Fonts for level-1 headings, level-2 headings and body text; the cases show levels 3 and 4 using
// the body font.
const std::string H1 = "黑体", H2 = "楷体_GB2312", BODY = "仿宋_GB2312";

// The log lines about block n: from its own line up to the next line about another block.
std::vector<std::string> lines_of(const std::vector<std::string>& logs, size_t n) {
    std::vector<std::string> out;
    // The colon after the number keeps block 1 from collecting the lines of block 12.
    std::string mine1 = "段落 " + std::to_string(n) + ":", mine2 = "块 " + std::to_string(n) + ":";
    bool on = false;
    for (const auto& l : logs) {
        // Indented lines such as "    段落 4: ..." do not start with a prefix, so they are not block
        // lines and stay with the block logged before them.
        bool block_line = l.rfind("段落 ", 0) == 0 || l.rfind("块 ", 0) == 0;
        // Each block line switches collecting on for block n and off for any other block. Lines
        // that are not block lines keep the current state, so block n's detail lines are kept.
        if (block_line) on = l.rfind(mine1, 0) == 0 || l.rfind(mine2, 0) == 0;
        if (on) out.push_back(l);
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Patterns

TEST(HeadingPatterns, MatchWhatTheyShouldWithUnicodeDigitsAndSpaces) {
    struct Case {
        const engine::StartPattern* re;
        const char* text;
        bool matches;
    };
    // The cases cover full-width and ASCII forms, blanks, ideographic and other Unicode spaces
    // between number and mark, non-ASCII decimal digits, and near misses.
    const Case cases[] = {
        {&engine::kHeadingH1, "一、总体要求", true},   {&engine::kHeadingH1, "十二、其他", true},
        {&engine::kHeadingH1, "一 、空格", true},      {&engine::kHeadingH1, "一\u3000、全角空格", true},
        {&engine::kHeadingH1, "一. 点", false},        {&engine::kHeadingH1, "1、数字", false},
        {&engine::kHeadingH1, "第一、", false},        {&engine::kHeadingH2, "（一）全角", true},
        {&engine::kHeadingH2, "(一)半角", true},       {&engine::kHeadingH2, "（一)混合", true},
        {&engine::kHeadingH2, "（1）数字", false},     {&engine::kHeadingH3, "1.目标", true},
        {&engine::kHeadingH3, "１．全角", true},       {&engine::kHeadingH3, "2024.3 开始", true},
        {&engine::kHeadingH3, "12 . 空格", true},      {&engine::kHeadingH3, "\u0663.阿拉伯-印度数字", true},
        {&engine::kHeadingH3, "1、顿号", false},       {&engine::kHeadingH4, "(1)半角", true},
        {&engine::kHeadingH4, "（１）全角", true},     {&engine::kHeadingH4, "（一）", false},
        {&engine::kAttachmentMarker, "附件", true},           {&engine::kAttachmentMarker, "附件1", true},
        {&engine::kAttachmentMarker, "附件 2：", true},       {&engine::kAttachmentMarker, "附件三:", true},
        {&engine::kAttachmentMarker, "附件\u3000１２", true}, {&engine::kAttachmentMarker, "附件1：工作方案", false},
        {&engine::kAttachmentMarker, "附件：", true},         {&engine::kAttachmentMarker, "附件1-2", false},
        {&engine::kH2InlineTitle, "（一）总体", true}, {&engine::kH2InlineTitle, "(a\nb)c", true},
        {&engine::kH2InlineTitle, "（）", false},     {&engine::kH2InlineTitle, "（））", true},
        {&engine::kAttachmentMarker, "附件2：\n", true},     {&engine::kAttachmentMarker, "附件2：\n\n", false},
        {&engine::kHeadingH1, "一\v、竖向制表符", true}, {&engine::kHeadingH3, "1\u00a0.不换行空格", true},
    };
    // Most patterns need only a matching prefix. The attachment marker must span the whole text,
    // allowing at most one trailing line feed, as its last two cases show.
    for (const auto& c : cases) EXPECT_EQ(c.re->matches_start(c.text), c.matches) << c.text;
    // inner is the shortest text between the opening bracket and a closing one; rest is everything
    // after, later brackets included.
    auto m = engine::match_h2_inline_title("（一）总体（试行）。正文");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->inner, "一");
    EXPECT_EQ(m->rest, "总体（试行）。正文");
    m = engine::match_h2_inline_title("(（)\n）尾");  // the shortest inner part, line feeds included
    ASSERT_TRUE(m);
    EXPECT_EQ(m->inner, "（");
    EXPECT_EQ(m->rest, "\n）尾");
    // The title patterns also accept a blank before the comma and ASCII brackets.
    EXPECT_TRUE(engine::kTitleH1.matches_start("一 、x") && engine::kTitleH2.matches_start("(十)x"));
}

// The hand-written matchers against the regular expressions they stand for, on many short texts
// over an alphabet of the characters that matter (whitespace limited to what both read alike).
TEST(HeadingPatterns, AgreeWithTheirRegularExpressions) {
    const std::vector<std::pair<const engine::StartPattern*, text::Regex>> pairs = [] {
        std::vector<std::pair<const engine::StartPattern*, text::Regex>> v;
        // Each hand-written matcher is paired with the regular expression it must agree with on
        // every generated string.
        v.emplace_back(&engine::kHeadingH1, text::Regex(R"(^[一二三四五六七八九十百千万零]+\s*、)"));
        v.emplace_back(&engine::kHeadingH2, text::Regex(R"(^[（\(][一二三四五六七八九十百千万零]+[）\)])"));
        v.emplace_back(&engine::kHeadingH3, text::Regex(R"(^\d+\s*[\.．])"));
        v.emplace_back(&engine::kHeadingH4, text::Regex(R"(^[（\(]\d+[）\)])"));
        v.emplace_back(&engine::kAttachmentMarker, text::Regex(R"(^附件\s*(\d+|[一二三四五六七八九十百千万零]+)?\s*[:：]?$)"));
        // DOTALL lets the lazy group cross line feeds, as match_h2_inline_title does.
        v.emplace_back(&engine::kH2InlineTitle, text::Regex(R"(^[（\(](.+?)[）\)](.*))", text::Regex::DOTALL));
        return v;
    }();
    // A separate copy whose capture groups are compared with the matcher's inner and rest.
    const text::Regex inline_title(R"(^[（\(](.+?)[）\)](.*))", text::Regex::DOTALL);
    const std::vector<std::string> alphabet = {"一", "十", "、", "（", "(", "）", ")", "1", "１", "\u0663", ".", "．",
                                               " ", "\u3000", "\t", "附件", "附", ":", "：", "a", "。", "\n"};
    // With a fixed seed, every run checks the same 30000 strings, so a failing string can be
    // reproduced.
    std::mt19937 rng(2026);
    for (int n = 0; n < 30000; ++n) {
        std::string s;
        // Zero to six symbols from the alphabet; a multi-character symbol such as "附件" counts as
        // one.
        for (int len = static_cast<int>(rng() % 7); len > 0; --len) s += alphabet[rng() % alphabet.size()];
        for (const auto& [pattern, re] : pairs) ASSERT_EQ(pattern->matches_start(s), re.matches_start(s)) << s;
        auto mine = engine::match_h2_inline_title(s);
        auto theirs = inline_title.match(s);
        // Groups are compared only when both match; whether each one matches is already checked
        // through the pair list above.
        if (mine && theirs) {
            ASSERT_EQ(mine->inner, theirs->group(1)) << s;
            ASSERT_EQ(mine->rest, theirs->group(2)) << s;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Classes

struct ClassCase {
    const char* name;
    std::string paragraph;  // one w:p, placed after a level-1 heading so no title is found
    // The log lines for block 2, as lines_of collects them.
    std::vector<std::string> lines;
    // The whole pPr after the pass; an empty string means the paragraph has none.
    std::string ppr;
    // The XML of each run in order.
    std::vector<std::string> runs;
    std::string text;  // "" = the input text unchanged
};

TEST(ParagraphPass, GivesEachClassItsFormatAndLogLines) {
    const std::vector<ClassCase> cases = {
        {"level 1", p("一、总体要求"),
         {"段落 2: 一级标题 - \"一、总体要求...\"", "  > 大纲级别: 无 → Lv1 (新设) - \"一、总体要求...\""}, standard(0),
         {run_of("一、总体要求", H1)}, ""},
        {"level 1 with leading ideographic space, a blank before the comma and an old outline level",
         p("\u3000十二 、其他", R"(<w:outlineLvl w:val="2"/>)"),
         {"段落 2: 一级标题 - \"十二 、其他...\"", "  > 已移除段落前的多余空格。",
          "  > 大纲级别: Lv3 → Lv1 (覆盖) - \"十二 、其他...\""},
         standard(0), {run_of("十二 、其他", H1)}, "十二 、其他"},
        {"level 2, full-width brackets: no bracket line", p("（一）总体（试行）"),
         {"段落 2: 二级标题 - \"（一）总体（试行）...\"", "  > 大纲级别: 无 → Lv2 (新设) - \"（一）总体（试行）...\""},
         standard(1), {run_of("（一）总体（试行）", H2)}, ""},
        {"level 2, ASCII brackets: the first of each kind in the run becomes full-width", p("(一)总体要求(试行)"),
         {"段落 2: 二级标题 - \"(一)总体要求(试行)...\"", "  > 已将二级标题的括号统一为中文括号。",
          "  > 大纲级别: 无 → Lv2 (新设) - \"（一）总体要求(试行)...\""},
         standard(1),
         // Only the changed characters are rewritten: they get a w:t of their own.
         {"<w:r>" + rpr_of(H2, 32) + R"(<w:t xml:space="preserve">（一）</w:t><w:t xml:space="preserve">总体要求(试行)</w:t></w:r>)"},
         "（一）总体要求(试行)"},
        {"level 2 whose only 。 ends it: no split, the bracket line is logged", p("（一）总体要求。"),
         {"段落 2: 二级标题 - \"（一）总体要求。...\"", "  > 已将二级标题的括号统一为中文括号。",
          "  > 大纲级别: 无 → Lv2 (新设) - \"（一）总体要求。...\""},
         standard(1), {run_of("（一）总体要求。", H2)}, ""},
        {"level 2 running on into body text, red", p("（一）总体要求。各单位要加强领导。", "", R"(<w:color w:val="FF0000"/>)"),
         {"段落 2: 二级标题 - \"（一）总体要求。各单位要加强领导。...\"", "  > 检测到二级标题与正文在同一段落，执行段内格式拆分。",
          "  > 大纲级别: 无 → Lv2 (新设) - \"（一）总体要求。各单位要加强领导。...\""},
         standard(1),
         {"<w:r>" + rpr_of(H2, 32, true, "", "FF0000") + "<w:t xml:space=\"preserve\">（一）总体要求。</w:t></w:r>",
          "<w:r>" + rpr_of(BODY, 32, true, "", "FF0000") + "<w:t xml:space=\"preserve\">各单位要加强领导。</w:t></w:r>"},
         ""},
        {"level 3, full-width digit and stop", p("１．工作目标"),
         {"段落 2: 三级标题 - \"１．工作目标...\"", "  > 大纲级别: 无 → Lv3 (新设) - \"１．工作目标...\""}, standard(2),
         {run_of("１．工作目标", BODY)}, ""},
        {"level 3, a date-like start", p("2024.3 开始实施"),
         {"段落 2: 三级标题 - \"2024.3 开始实施...\"", "  > 大纲级别: 无 → Lv3 (新设) - \"2024.3 开始实施...\""},
         standard(2), {run_of("2024.3 开始实施", BODY)}, ""},
        {"level 4", p("（１）第一项"),
         {"段落 2: 四级标题 - \"（１）第一项...\"", "  > 大纲级别: 无 → Lv4 (新设) - \"（１）第一项...\""}, standard(3),
         {run_of("（１）第一项", BODY)}, ""},
        {"一. is no heading: body without indent", p("一. 不是标题"), {"段落 2: 正文 (保留0缩进) - \"一. 不是标题...\""},
         "<w:pPr>" + kReset + kSpacing + kBoth + "</w:pPr>", {run_of("一. 不是标题", BODY)}, ""},
        {"two ideographic spaces: removed, standard indent", p("\u3000\u3000各单位要高度重视。"),
         {"段落 2: 正文 (应用标准缩进) - \"各单位要高度重视。...\"", "  > 已移除段落前的多余空格。"}, standard(),
         {run_of("各单位要高度重视。", BODY)}, "各单位要高度重视。"},
        {"six blanks: kept and justified", p("      保留空格"), {"段落 2: 正文 (保留前导空格) - \"保留空格...\""},
         "<w:pPr>" + kReset + kSpacing + kBoth + "</w:pPr>", {run_of("      保留空格", BODY)}, ""},
        {"centred body keeps its alignment", p("居中的正文", kCenter), {"段落 2: 居中正文 - 保留原对齐"},
         "<w:pPr>" + kReset + kSpacing + kCenter + "</w:pPr>", {run_of("居中的正文", BODY)}, ""},
        {"end reads as right", p("落款单位", R"(<w:jc w:val="end"/>)"), {"段落 2: 右对齐正文 - 保留原对齐"},
         "<w:pPr>" + kReset + kSpacing + R"(<w:jc w:val="end"/>)" + "</w:pPr>", {run_of("落款单位", BODY)}, ""},
        {"indented only by firstLineChars: kept", p("字符缩进", R"(<w:ind w:firstLineChars="200"/>)"),
         {"段落 2: 正文 (保留0缩进) - \"字符缩进...\""},
         "<w:pPr>" + kReset + kSpacing + R"(<w:ind w:firstLineChars="200"/>)" + kBoth + "</w:pPr>",
         {run_of("字符缩进", BODY)}, ""},
        {"a hanging indent gets the standard indent",
         p("悬挂缩进", R"(<w:ind w:left="420" w:hanging="420" w:hangingChars="200" w:leftChars="200"/>)"),
         {"段落 2: 正文 (应用标准缩进) - \"悬挂缩进...\""}, standard(), {run_of("悬挂缩进", BODY)}, ""},
        {"attachment marker with text after the colon is body", p("附件1：工作方案"),
         {"段落 2: 正文 (保留0缩进) - \"附件1：工作方案...\""}, "<w:pPr>" + kReset + kSpacing + kBoth + "</w:pPr>",
         {run_of("附件1：工作方案", BODY)}, ""},
        {"a centred 附件 is a centred body paragraph", p("附件", kCenter), {"段落 2: 居中正文 - 保留原对齐"},
         "<w:pPr>" + kReset + kSpacing + kCenter + "</w:pPr>", {run_of("附件", BODY)}, ""},
        {"picture with text: body fonts only, nothing else changes",
         "<w:p><w:pPr><w:ind w:firstLine=\"480\"/></w:pPr>" + kPicture + "<w:r><w:t xml:space=\"preserve\"> 图1 示意图</w:t></w:r></w:p>",
         {"段落 2: 图片 - 仅格式化文字", "  > 文字识别为正文: \"图1 示意图...\""}, R"(<w:pPr><w:ind w:firstLine="480"/></w:pPr>)",
         {"<w:r>" + rpr_of(BODY, 32) + kPicture.substr(5), run_of(" 图1 示意图", BODY)}, ""},
        {"object with a heading's text: heading fonts only",
         R"(<w:p><w:r><w:object/></w:r><w:r><w:t>（二）对象</w:t></w:r></w:p>)",
         {"段落 2: 嵌入对象 - 仅格式化文字", "  > 文字识别为二级标题: \"（二）对象...\""}, "",
         {"<w:r>" + rpr_of(H2, 32) + "<w:object/></w:r>", "<w:r>" + rpr_of(H2, 32) + "<w:t>（二）对象</w:t></w:r>"}, ""},
        {"a lone picture is blank", "<w:p>" + kPicture + "</w:p>", {"段落 2: 空白 - 跳过"}, "", {"<w:r><w:drawing><wp:inline><a:graphic><a:graphicData><pic:pic/></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>"}, ""},
        {"a table is skipped", kTable, {"块 2: 表格 - 跳过"}, "", {}, ""},
        {"whitespace only is blank", p(" \u3000\t"), {"段落 2: 空白 - 跳过"}, "", {"<w:r><w:t xml:space=\"preserve\"> \u3000\t</w:t></w:r>"}, ""},
    };
    // Log lines number blocks from 1 and st indexes them from 0, so log block 2 is st index 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto st = run_stages(p("一、总则") + c.paragraph);
        EXPECT_EQ(lines_of(st->logs, 2), c.lines);
        // Tables have no pPr or runs to compare; only their log line is checked.
        if (std::holds_alternative<docx::Table>(st->blocks.at(1))) continue;
        EXPECT_EQ(st->ppr(1), c.ppr);
        EXPECT_EQ(st->runs(1), c.runs);
        // An empty c.text means the expected text is the input's w:t contents joined, that is,
        // unchanged.
        EXPECT_EQ(st->text(1), c.text.empty() ? t_text(c.paragraph) : c.text);
    }
}

TEST(ParagraphPass, TextInputBodyAlwaysGetsTheStandardIndentAndNoColour) {
    // Text input is the second argument to run_stages.
    auto st = run_stages(p("通知") + p("正文一") + p("      六个空格") + p("居中", kCenter), true);
    // For text input, plain body, six leading blanks and a centred paragraph (blocks 1 to 3) all
    // get the standard indent and justification.
    for (size_t i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(st->ppr(i).find(kStdInd + kBoth) != std::string::npos, true) << st->ppr(i);
        // Text input leaves runs with no colour, where Word input writes black.
        EXPECT_EQ(st->runs(i).at(0).find("w:color"), std::string::npos);
    }
    // For text input, leading blanks are removed, whereas Word input keeps six of them.
    EXPECT_EQ(lines_of(st->logs, 3), (std::vector<std::string>{"段落 3: 正文 (源自TXT，强制缩进) - \"六个空格...\"",
                                                               "  > 已移除段落前的多余空格。"}));
    EXPECT_EQ(st->text(2), "六个空格");
}

// Body paragraphs typed flush left get the standard indent up to the last one that ends a sentence;
// the unrecognised lines after it, centred and right-aligned ones and, with the switch off, every
// flush-left paragraph keep their layout.
TEST(ParagraphPass, FlushLeftBodyIsIndentedUpToTheLastSentence) {
    const std::string body = p("一、总则") + p("各单位要高度重视") + p("认真组织实施。") + p("居中说明", kCenter) +
                             p("请于月底前报送（见附表）。”") + p("联系人：张三") + p("电话：12345678");
    const std::string flush = "<w:pPr>" + kReset + kSpacing + kBoth + "</w:pPr>";
    // Index 1 lacks a full stop but comes before the one at index 2, so both get the indent. Index
    // 4 ends in 。 before a closing bracket and quote. Indexes 5 and 6 follow the last sentence end
    // and stay flush.
    auto on = run_stages(body);
    EXPECT_EQ(on->ppr(1), standard());
    EXPECT_EQ(on->ppr(2), standard());
    EXPECT_EQ(on->ppr(3), "<w:pPr>" + kReset + kSpacing + kCenter + "</w:pPr>");
    EXPECT_EQ(on->ppr(4), standard());  // the mark before closing brackets and quotes ends the sentence
    EXPECT_EQ(on->ppr(5), flush);
    EXPECT_EQ(on->ppr(6), flush);
    EXPECT_EQ(lines_of(on->logs, 5), std::vector<std::string>{"段落 5: 正文 (应用标准缩进) - \"请于月底前报送（见附表）。”...\""});

    engine::Profile cfg = engine::default_profile();
    cfg["indent_flush_body"] = false;
    auto off = run_stages(body, false, cfg);
    // With indent_flush_body off, every flush-left body paragraph keeps no indent.
    for (size_t i : {1, 2, 4, 5, 6}) EXPECT_EQ(off->ppr(i), flush) << i;
    EXPECT_EQ(lines_of(off->logs, 2), std::vector<std::string>{"段落 2: 正文 (保留0缩进) - \"各单位要高度重视...\""});
}

TEST(ParagraphPass, OutlineSwitchOffWritesNoLevel) {
    engine::Profile cfg = engine::default_profile();
    cfg["set_outline"] = false;
    auto st = run_stages(p("一、总则"), false, cfg);
    EXPECT_EQ(lines_of(st->logs, 1),
              (std::vector<std::string>{"段落 1: 一级标题 - \"一、总则...\"", "  > 大纲级别设置已禁用，跳过"}));
    // The heading's pPr is the standard layout with no outline level written.
    EXPECT_EQ(st->ppr(0), standard());
}

// ---------------------------------------------------------------------------------------------
// The level-2 split

TEST(Level2Split, CarriesBoldItalicUnderlineAndColourAcrossCutRuns) {
    // Three runs with their own properties. The cut falls after 。 inside the second run, and the
    // leading blanks in the first run are removed.
    auto st = run_stages(para({{"  （一）总体", "<w:b/>"},
                               {"要求。各单位", R"(<w:i/><w:color w:val="00FF00" w:themeColor="accent1"/><w:highlight w:val="yellow"/><w:u w:val="double"/>)"},
                               {"要加强。", R"(<w:b w:val="0"/><w:color w:val="auto"/><w:u w:val="none"/>)"}}));
    const std::string t = "<w:t xml:space=\"preserve\">";
    const std::string dbl = R"(<w:u w:val="double"/>)";
    // Highlighting and the theme colour are not carried; "auto" is no colour, so black stays.
    EXPECT_EQ(st->runs(0), (std::vector<std::string>{
                               "<w:r>" + rpr_of(H2, 32, true, "<w:b/>") + t + "（一）总体</w:t></w:r>",
                               "<w:r>" + rpr_of(H2, 32, true, "<w:i/>", "00FF00", dbl) + t + "要求。</w:t></w:r>",
                               "<w:r>" + rpr_of(BODY, 32, true, "<w:i/>", "00FF00", dbl) + t + "各单位</w:t></w:r>",
                               "<w:r>" + rpr_of(BODY, 32, true, R"(<w:b w:val="0"/>)", "", R"(<w:u w:val="none"/>)") + t +
                                   "要加强。</w:t></w:r>",
                           }));
    // The third line logged for block 1 names the split.
    EXPECT_EQ(lines_of(st->logs, 1).at(2), "  > 检测到二级标题与正文在同一段落，执行段内格式拆分。");
}

TEST(Level2Split, KeepsHyperlinksFieldsAndInsertionsAndLosesNoText) {
    // A heading run, then a hyperlink whose run holds the cut, then a bookmarked PAGE field, an
    // inserted run with a tab and a deletion.
    const std::string body =
        R"(<w:p><w:r><w:t>（一）</w:t></w:r><w:hyperlink r:id="rId9"><w:r><w:rPr><w:rStyle w:val="Hyperlink"/></w:rPr><w:t>总体要求。详见</w:t></w:r></w:hyperlink>)"
        R"(<w:bookmarkStart w:id="0" w:name="b"/><w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve"> PAGE </w:instrText></w:r><w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>3</w:t></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r><w:bookmarkEnd w:id="0"/>)"
        R"(<w:ins w:id="5" w:author="a"><w:r><w:t>页</w:t><w:tab/><w:t>。</w:t></w:r></w:ins><w:del w:id="6" w:author="a"><w:r><w:delText>删</w:delText></w:r></w:del></w:p>)";
    auto st = run_stages(body);
    // Field results, inserted text and the tab count as text; deleted text does not.
    EXPECT_EQ(st->text(0), "（一）总体要求。详见3页\t。");
    std::string x = st->xml(0);
    // The hyperlink now holds the heading part and the body part of its old run.
    EXPECT_NE(x.find(R"(<w:hyperlink r:id="rId9"><w:r>)" + rpr_of(H2, 32) +
                     R"(<w:t xml:space="preserve">总体要求。</w:t></w:r><w:r>)" + rpr_of(BODY, 32) +
                     R"(<w:t xml:space="preserve">详见</w:t></w:r></w:hyperlink>)"),
              std::string::npos)
        << x;
    for (const char* kept : {"<w:bookmarkStart", "<w:bookmarkEnd", R"(<w:fldChar w:fldCharType="begin"/>)", " PAGE ",
                             "<w:ins w:id=\"5\"", "<w:delText>删</w:delText>", "<w:tab/>"})
        EXPECT_NE(x.find(kept), std::string::npos) << kept;
    // The first run's w:t gets no xml:space, since its text was not rewritten.
    EXPECT_EQ(st->runs(0).front(), "<w:r>" + rpr_of(H2, 32) + "<w:t>（一）</w:t></w:r>");
    // The inserted run lies after the cut, takes the body font, and keeps its tab between its two
    // w:t.
    EXPECT_EQ(st->runs(0).back(), "<w:r>" + rpr_of(BODY, 32) + "<w:t>页</w:t><w:tab/><w:t>。</w:t></w:r>");
}

TEST(Level2Split, CutsInsideARunWithBreaksAndKeepsNonTextContentOnItsSide) {
    // The cut after 。 falls in the middle of the second w:t, after a break.
    auto st = run_stages(R"(<w:p><w:r><w:t>（二）标</w:t><w:br/><w:t>题。正</w:t><w:footnoteReference w:id="1"/><w:t>文</w:t></w:r></w:p>)");
    EXPECT_EQ(st->text(0), "（二）标\n题。正文");
    auto runs = st->runs(0);
    ASSERT_EQ(runs.size(), 2u);
    // Everything before the cut, the break included, stays in the heading run, and both halves of
    // the cut w:t are written with xml:space="preserve".
    EXPECT_EQ(runs[0], "<w:r>" + rpr_of(H2, 32) + R"(<w:t>（二）标</w:t><w:br/><w:t xml:space="preserve">题。</w:t></w:r>)");
    // The footnote reference lies after the cut, so it moves with the body half.
    EXPECT_EQ(runs[1], "<w:r>" + rpr_of(BODY, 32) + R"(<w:t xml:space="preserve">正</w:t><w:footnoteReference w:id="1"/><w:t>文</w:t></w:r>)");
}

// ---------------------------------------------------------------------------------------------
// Attachments

TEST(Attachments, MarkerBlankAndCentredTitleInADocument) {
    // The marker has a 10.5 pt size, then come a blank, a centred title, and a centred subtitle in
    // a different size.
    auto st = run_stages(p("一、总则") + p("附件1", "", R"(<w:sz w:val="21"/>)") + p("") +
                         p("XX工作方案", kCenter) + p("（试行）", kCenter, R"(<w:sz w:val="30"/>)") + p("正文。"));
    // The title prescan runs while the marker is handled, so its lines and the indented title
    // lines fall under block 2.
    EXPECT_EQ(lines_of(st->logs, 2), (std::vector<std::string>{
                                          "段落 2: 附件标识 - \"附件1...\"",
                                          "  > 大纲级别: 无 → Lv1 (新设) - \"附件1...\"",
                                          "正在预扫描以确定居中题目位置...",
                                          "  > 在块 4 发现潜在题目首行。",
                                          "  > 共识别到 1 行标题。",
                                          "  > 在块 5 发现副标题首行（居中且字体字号与标题不同）。",
                                          "  > 共识别到 1 行副标题。",
                                          "  > 识别到附件标题（共 1 行）",
                                          "    段落 4: 附件标题行 - \"XX工作方案...\"",
                                          "  > 大纲级别: 无 → Lv1 (新设) - \"XX工作方案...\"",
                                          "  > 识别到附件副标题（共 1 行）",
                                          "    段落 5: 附件副标题行 - \"（试行）...\"",
                                      }));
    EXPECT_TRUE(lines_of(st->logs, 3).empty());  // the blank line between is not visited
    // The blank paragraph between marker and title keeps no pPr.
    EXPECT_EQ(st->ppr(2), "");
    // The marker gets a page break before it, no indent, left alignment and outline level 1.
    EXPECT_EQ(st->ppr(1), "<w:pPr>" + std::string(R"(<w:keepNext w:val="0"/><w:keepLines w:val="0"/><w:pageBreakBefore/><w:widowControl w:val="0"/>)") +
                              kSpacing + R"(<w:ind w:left="0" w:firstLineChars="0" w:firstLine="0"/><w:jc w:val="left"/>)" + outline(0) +
                              "</w:pPr>");
    EXPECT_EQ(st->runs(1), std::vector<std::string>{run_of("附件1", H1)});
    // The titles use exact 660-twip (33 pt) spacing instead of the body's 560.
    const std::string title_spacing =
        R"(<w:spacing w:beforeAutospacing="0" w:afterAutospacing="0" w:before="0" w:after="0" w:line="660" w:lineRule="exact"/>)";
    EXPECT_EQ(st->ppr(3), "<w:pPr>" + kReset + title_spacing + kCenter + outline(0) + "</w:pPr>");
    // The title is 22 pt (44 half-points) in its own font, with no outline on the subtitle below.
    EXPECT_EQ(st->runs(3), std::vector<std::string>{run_of("XX工作方案", "方正小标宋简体", 44)});
    EXPECT_EQ(st->ppr(4), "<w:pPr>" + kReset + title_spacing + kCenter + "</w:pPr>");
    // The subtitle takes the level-2 font at 16 pt, replacing its 15 pt.
    EXPECT_EQ(st->runs(4), std::vector<std::string>{run_of("（试行）", H2)});
    EXPECT_EQ(lines_of(st->logs, 6).at(0), "段落 6: 正文 (应用标准缩进) - \"正文。...\"");
}

TEST(Attachments, ParagraphsBetweenMarkerAndAFarCentredTitleAreLeftAlone) {
    // A table stands between the marker and the centred title; paragraph 3 and the table are not
    // visited.
    auto st = run_stages(p("一、总则") + p("附件2：") + p("  说明文字") + kTable + p("附件标题", kCenter) + p("尾"));
    EXPECT_EQ(st->lines_starting("    段落 5: 附件标题行"), std::vector<std::string>{"    段落 5: 附件标题行 - \"附件标题...\""});
    EXPECT_TRUE(lines_of(st->logs, 3).empty());
    EXPECT_TRUE(lines_of(st->logs, 4).empty());
    EXPECT_EQ(st->ppr(2), "");
    // The skipped paragraph keeps its leading blanks.
    EXPECT_EQ(st->text(2), "  说明文字");
    // Paragraph 6, after the title, is formatted again.
    EXPECT_FALSE(lines_of(st->logs, 6).empty());
}

TEST(Attachments, AHeadingBeforeAnyCentredLineMeansNoTitle) {
    // The level-1 heading ends the title search before the centred line is reached.
    auto st = run_stages(p("一、总则") + p("附件") + p("一、目标") + p("居中", kCenter));
    EXPECT_EQ(lines_of(st->logs, 2).back(), "  > 发现一级/二级标题，在此之前未找到居中题目。");
    EXPECT_EQ(lines_of(st->logs, 3).at(0), "段落 3: 一级标题 - \"一、目标...\"");
}

TEST(Attachments, TextInputMarkersFindTheNextLineAsTitle) {
    // With text input, the line right after a marker is taken as its title unless it looks like a
    // heading.
    auto st = run_stages(p("通知") + p("附件1") + p("工作方案") + p("一、目标") + p("附件 2：") + p("二、任务"), true);
    EXPECT_EQ(st->lines_starting("    段落"), std::vector<std::string>{"    段落 3: 附件标题行 - \"工作方案...\""});
    // Text input: no colour on the title run.
    EXPECT_EQ(st->runs(2), std::vector<std::string>{run_of("工作方案", "方正小标宋简体", 44, false)});
    EXPECT_NE(st->ppr(2).find(kCenter + outline(0)), std::string::npos);
    EXPECT_EQ(lines_of(st->logs, 4).at(0), "段落 4: 一级标题 - \"一、目标...\"");
    EXPECT_EQ(lines_of(st->logs, 5).at(0), "段落 5: 附件标识 - \"附件 2：...\"");
    // The second marker's next line is a heading, so it has no title.
    EXPECT_EQ(lines_of(st->logs, 5).back(), "  > 首个非空行 (块 6) 符合标题格式，认定本文档无独立题目。");
    EXPECT_EQ(lines_of(st->logs, 6).at(0), "段落 6: 一级标题 - \"二、任务...\"");
}

TEST(Attachments, SwitchOffMakesMarkersBodyText) {
    engine::Profile cfg = engine::default_profile();
    // With the switch key erased, markers are plain body text and centred lines keep their
    // alignment.
    cfg.erase("enable_attachment_formatting");
    auto st = run_stages(p("一、总则") + p("附件1") + p("标题", kCenter), false, cfg);
    EXPECT_EQ(lines_of(st->logs, 2), std::vector<std::string>{"段落 2: 正文 (保留0缩进) - \"附件1...\""});
    EXPECT_EQ(lines_of(st->logs, 3), std::vector<std::string>{"段落 3: 居中正文 - 保留原对齐"});
}

TEST(Attachments, AMainTitleOrCaptionAfterTheMarkerIsFormattedAgainAsAttachmentTitle) {
    // A centred 22 pt line after a marker at the very start is first taken as the main title and
    // then formatted again as the attachment title.
    auto st = run_stages(p("附件") + p("方案", kCenter, R"(<w:sz w:val="44"/>)") + p("正文"));
    EXPECT_EQ(st->titles, std::vector<size_t>{1});
    EXPECT_EQ(st->lines_starting("段落 2: 主标题行").size(), 1u);
    EXPECT_EQ(st->lines_starting("    段落 2: 附件标题行").size(), 1u);
    EXPECT_NE(st->ppr(1).find(outline(0)), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Messy input

TEST(ParagraphPass, MessyInputNeitherCrashesNorLosesText) {
    // Empty and property-less runs, an outlineLvl without a value, a leading tab, a field, nested
    // tables, a text box, a hyperlink, a revision, a content control, a smart tag, a simple field,
    // unreadable attribute values and an empty paragraph.
    const std::string body =
        R"(<w:p><w:r/><w:r><w:t></w:t></w:r><w:r><w:t xml:space="preserve">  </w:t></w:r><w:r><w:t xml:space="preserve">  一、无属性的运行</w:t></w:r></w:p>)"
        R"(<w:p><w:pPr><w:outlineLvl/></w:pPr><w:r><w:t>（二）大纲级别没有值</w:t></w:r></w:p>)"
        R"(<w:p><w:r><w:tab/></w:r><w:r><w:t>制表符开头</w:t></w:r></w:p>)"
        R"(<w:p><w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText> DATE </w:instrText></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r><w:r><w:t xml:space="preserve">  域之后</w:t></w:r></w:p>)"
        R"(<w:tbl><w:tr><w:tc><w:p><w:r><w:t>外</w:t></w:r></w:p><w:tbl><w:tr><w:tc><w:p><w:r><w:t>嵌套</w:t></w:r></w:p></w:tc></w:tr></w:tbl><w:p/></w:tc></w:tr></w:tbl>)"
        R"(<w:p><w:r><w:t xml:space="preserve">　文本框：</w:t></w:r><w:r><mc:AlternateContent><mc:Choice Requires="wps"><w:drawing><wp:anchor><a:graphic><a:graphicData><w:txbxContent><w:p><w:r><w:t>框内文字</w:t></w:r></w:p></w:txbxContent></a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice><mc:Fallback><w:pict><v:shape><v:textbox><w:txbxContent><w:p><w:r><w:t>框内文字</w:t></w:r></w:p></w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r></w:p>)"
        R"(<w:p><w:hyperlink r:id="x"><w:r><w:t xml:space="preserve">  (1)链接开头</w:t></w:r></w:hyperlink></w:p>)"
        R"(<w:p><w:ins w:id="1" w:author="a"><w:r><w:t>附件</w:t></w:r></w:ins><w:del w:id="2" w:author="a"><w:r><w:delText>3</w:delText></w:r></w:del></w:p>)"
        R"(<w:p><w:sdt><w:sdtContent><w:r><w:t>控件</w:t></w:r></w:sdtContent></w:sdt><w:smartTag><w:r><w:t>标记</w:t></w:r></w:smartTag><w:fldSimple w:instr="PAGE"><w:r><w:t>1</w:t></w:r></w:fldSimple></w:p>)"
        R"(<w:p><w:pPr><w:jc w:val="bogus"/><w:ind w:firstLine="abc"/></w:pPr><w:r><w:rPr><w:sz w:val="x"/></w:rPr><w:t>坏的属性值</w:t></w:r></w:p>)"
        R"(<w:p/>)";
    std::unique_ptr<harness::Staged> st;
    ASSERT_NO_THROW(st = run_stages(body));
    // Leading blanks go from the heading-like blocks 1 and 7 but stay after the field in block 4
    // and before the text box in block 6. ASCII brackets of the level-4 heading stay as they are.
    std::vector<std::string> expected = {"一、无属性的运行", "（二）大纲级别没有值", "制表符开头", "  域之后", "", "　文本框：",
                                         "(1)链接开头", "附件", "控件标记1", "坏的属性值", ""};
    ASSERT_EQ(st->blocks.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        if (std::holds_alternative<docx::Table>(st->blocks[i])) continue;
        EXPECT_EQ(st->text(i), expected[i]) << i;
    }
    // An outlineLvl without a value is read as none and replaced by level 2 (stored 1).
    EXPECT_NE(st->ppr(1).find(outline(1)), std::string::npos);
    EXPECT_EQ(lines_of(st->logs, 2).at(2), "  > 大纲级别: 无 → Lv2 (新设) - \"（二）大纲级别没有值...\"");
    EXPECT_NE(st->xml(4).find("<w:t>嵌套</w:t>"), std::string::npos);
    // The text box's text is still somewhere in the body.
    EXPECT_EQ(harness::node_xml(st->doc->body()).find("框内文字") != std::string::npos, true);
    // The text box's own paragraphs are not the anchor paragraph's runs: their formatting stays.
    EXPECT_NE(st->xml(5).find("<w:txbxContent><w:p><w:r><w:t>框内文字</w:t></w:r></w:p></w:txbxContent>"),
              std::string::npos);
    EXPECT_EQ(lines_of(st->logs, 8).at(0), "段落 8: 附件标识 - \"附件...\"");
    // The deleted text stays in the revision.
    EXPECT_NE(st->xml(7).find("<w:delText>3</w:delText>"), std::string::npos);
}

TEST(ParagraphPass, AnOutlineLevelThatIsNoWholeNumberFailsNamingTheParagraph) {
    try {
        // A fractional outline level is rejected.
        run_stages(p("一、总则") + p("二、坏的大纲级别", R"(<w:outlineLvl w:val="1.5"/>)"));
        FAIL() << "no error";
    } catch (const engine::EngineError& e) {
        // The error message names both the paragraph's text and the bad value.
        std::string m = e.what();
        EXPECT_NE(m.find("二、坏的大纲级别"), std::string::npos) << m;
        EXPECT_NE(m.find("1.5"), std::string::npos) << m;
    }
}

// ---------------------------------------------------------------------------------------------
// A long, varied document: no character is lost or duplicated

namespace {

const char* kNums[] = {"一", "二", "三", "四", "五", "六", "七", "八", "九", "十"};

// Body XML of a long document that mixes every class and the inline content real files carry.
std::string long_document(size_t sections) {
    const std::string center = kCenter;
    // Front matter: plain lines, a two-line centred 22 pt main title, a 16 pt subtitle and a
    // salutation.
    std::string b = p("XX市人民政府文件") + p("X政发〔2024〕1号") +
                    p("关于印发", center, R"(<w:sz w:val="44"/>)") + p("工作方案的通知", center, R"(<w:sz w:val="44"/>)") +
                    p("（征求意见稿）", center, R"(<w:sz w:val="32"/>)") + p("各区人民政府：");
    for (size_t k = 0; k < sections; ++k) {
        std::string n = std::to_string(k), cn = kNums[k % 10];
        // Every other level-1 heading starts with two blanks to be removed.
        b += p((k % 2 ? "  " : "") + cn + "、第" + n + "部分");
        // A level-2 heading behind a full-width space runs into body text through a hyperlink, so
        // the split falls inside the hyperlink's run.
        b += R"(<w:p><w:r><w:t xml:space="preserve">　（)" + cn + "）标题" + n +
             R"(</w:t></w:r><w:hyperlink r:id="rIdL"><w:r><w:rPr><w:b/></w:rPr><w:t>部分。正文开始</w:t></w:r></w:hyperlink><w:r><w:t>继续)" + n +
             "。</w:t></w:r></w:p>";
        // ASCII brackets spread across three runs with italic and a colour.
        b += para({{"(" + cn, ""}, {")标题(", "<w:i/>"}, {"注" + n + ")", R"(<w:color w:val="C00000"/>)"}});
        b += p(n + ". 目标") + p("（" + n + "）项目") + p("\u3000\u3000各单位要高度重视" + n + "。");
        b += p("      保留前导空格" + n) + R"(<w:p><w:r><w:tab/></w:r><w:r><w:t>制表)" + n + "</w:t></w:r></w:p>";
        b += p("首行缩进" + n, R"(<w:ind w:firstLine="640"/>)") + p("居中" + n, center);
        // A lone picture, then a centred caption.
        b += "<w:p>" + kPicture + "</w:p>" + p("图" + n + " 示意图", center);
        b += p("表" + n + " 统计表", center) + kTable;
        // A text box whose paragraphs must keep their own text.
        b += R"(<w:p><w:r><w:t xml:space="preserve">  文本框)" + n +
             R"(</w:t></w:r><w:r><w:pict><v:shape><v:textbox><w:txbxContent><w:p><w:r><w:t>框内)" + n +
             R"(</w:t></w:r></w:p></w:txbxContent></v:textbox></v:shape></w:pict></w:r></w:p>)";
        b += R"(<w:p><w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve"> DATE </w:instrText></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r><w:r><w:t xml:space="preserve">  域后)" + n + "</w:t></w:r></w:p>";
        b += R"(<w:p><w:ins w:id="1" w:author="a"><w:r><w:t xml:space="preserve"> 插入)" + n +
             R"(</w:t></w:r></w:ins><w:del w:id="2" w:author="a"><w:r><w:delText>删除</w:delText></w:r></w:del></w:p>)";
        // An empty paragraph and a whitespace-only one.
        b += "<w:p/>" + p(" \u3000 ");
        b += R"(<w:p><w:r/><w:r><w:t>换</w:t><w:br/><w:t>行)" + n + R"(</w:t></w:r><w:r><w:t></w:t></w:r></w:p>)";
        b += R"(<w:p><w:sdt><w:sdtContent><w:r><w:t>控件)" + n +
             R"(</w:t></w:r></w:sdtContent></w:sdt><w:smartTag><w:r><w:t>标记</w:t></w:r></w:smartTag></w:p>)";
        // A level-2 heading after a run of blanks, with a break before 。 and a footnote reference
        // after it.
        b += R"(<w:p><w:r><w:t xml:space="preserve">  </w:t></w:r><w:r><w:t xml:space="preserve">（)" + cn +
             R"(）含</w:t><w:br/><w:t>换行。后</w:t><w:footnoteReference w:id="1"/><w:t>文)" + n + "</w:t></w:r></w:p>";
        // A picture whose text reads like a level-1 heading.
        b += "<w:p>" + kPicture + "<w:r><w:t xml:space=\"preserve\"> 一、图中文字" + n + "</w:t></w:r></w:p>";
        // Every fifth section appends an attachment: marker, blank, centred 22 pt title, subtitle
        // and body. For example, k = 4 gives marker number 4 / 5 + 1 = 1.
        if (k % 5 == 4) {
            b += p("附件" + std::to_string(k / 5 + 1)) + p("") + p("附件" + n + "的标题", center, R"(<w:sz w:val="44"/>)") +
                 p("附件副标题", center) + p("附件正文" + n);
        }
    }
    return b;
}

// Removes what the pass may change, leading whitespace and ASCII brackets, so only real losses or
// duplicates show.
std::string normalised(const std::string& s) {
    return text::replace_all(text::replace_all(text::lstrip(s), "(", "（"), ")", "）");
}

// Text outside the runs of a paragraph: deleted text, field codes, text boxes.
std::string other_text(xmlNode* n) {
    std::string out;
    for (const char* name : {"w:delText", "w:instrText", "w:txbxContent"}) {
        std::vector<xmlNode*> found;
        docx::xml::find_descendants(n, name, found);
        for (xmlNode* f : found) out += docx::xml::content(f) + "|";
    }
    return out;
}

}  // namespace

TEST(LongDocument, NoCharacterIsLostOrDuplicated) {
    auto dir = fixture::temp_dir("qf_long_");
    auto in = dir / "long.docx", out = dir / "out.docx";
    fixture::DocxPackage pkg;
    pkg.body = long_document(60) + fixture::kSectPr;
    // The relationship that the hyperlinks' r:id in long_document refers to.
    pkg.rels.push_back({"rIdL", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink|https://example.org/"});
    fixture::write_docx(in, pkg);
    engine::Profile cfg = engine::default_profile();
    std::vector<std::string> logs;
    {
        // The full formatter with its log lines collected; the scope ends before the output is
        // read.
        engine::Formatter wp(cfg, [&](const std::string& l) { logs.push_back(l); });
        wp.format_document(in.string(), out.string());
        wp.intake.remove_working_copies();
    }
    auto before = docx::Document::open(in), after = docx::Document::open(out);
    auto bb = before->blocks(), ab = after->blocks();
    // The pass neither adds nor removes blocks, and each block keeps its kind, which is the
    // variant index.
    ASSERT_EQ(bb.size(), ab.size());
    // Sixty sections give well over 1400 blocks.
    ASSERT_GT(bb.size(), 1400u);
    size_t changed = 0;
    for (size_t i = 0; i < bb.size(); ++i) {
        ASSERT_EQ(bb[i].index(), ab[i].index()) << i;
        if (const auto* p0 = std::get_if<docx::Paragraph>(&bb[i])) {
            const auto& p1 = std::get<docx::Paragraph>(ab[i]);
            EXPECT_EQ(normalised(p1.text()), normalised(p0->text())) << "block " << i + 1;
            EXPECT_EQ(other_text(p1.element()), other_text(p0->element())) << "block " << i + 1;
            // Counts the paragraphs whose raw text changed.
            changed += p1.text() != p0->text();
        } else {
            // Tables are compared through their other text and the text of their cell paragraphs.
            EXPECT_EQ(harness::node_xml(std::get<docx::Table>(ab[i]).element()).size() > 0, true);
            EXPECT_EQ(other_text(std::get<docx::Table>(ab[i]).element()),
                      other_text(std::get<docx::Table>(bb[i]).element()));
            std::string t0, t1;
            for (const auto& row : std::get<docx::Table>(bb[i]).rows())
                for (const auto& c : row.cells())
                    for (const auto& cp : c.paragraphs()) t0 += cp.text() + "|";
            for (const auto& row : std::get<docx::Table>(ab[i]).rows())
                for (const auto& c : row.cells())
                    for (const auto& cp : c.paragraphs()) t1 += cp.text() + "|";
            EXPECT_EQ(t1, t0);
        }
    }
    EXPECT_GT(changed, 300u);  // leading whitespace and brackets really were edited
    // Every class showed up.
    for (const char* kind : {": 一级标题", ": 二级标题", ": 三级标题", ": 四级标题", ": 附件标识", "附件标题行", "附件副标题行",
                             "正文 (应用标准缩进)", "正文 (保留前导空格)", "正文 (保留0缩进)", "居中正文", ": 图片 - 仅格式化文字",
                             "已作为图表/附件标题处理", "表格 - 跳过", "空白 - 跳过", "执行段内格式拆分", "主标题行", "副标题行"}) {
        bool seen = false;
        for (const auto& l : logs) seen |= l.find(kind) != std::string::npos;
        EXPECT_TRUE(seen) << kind;
    }
    std::filesystem::remove_all(dir);
}

// After the pipeline every block has its role: what the paragraph pass skipped as blank or as a
// table says so, and a paragraph that no stage formatted (text between an attachment marker and
// the centred title the marker's title search found) is body text, left as it was.
TEST(Roles, EveryBlockGetsOneAndUnformattedTextIsBody) {
    // The line after the marker is not centred, so the marker's title search goes on to the
    // centred "活动指南" beyond the blank.
    auto st = run_stages(p("一、总则") + p("正文。") + p("附件3") + p("大赛活动指南（节选）") + p("") + p("活动指南", kCenter) +
                         R"(<w:tbl><w:tr><w:tc><w:p><w:r><w:t>格</w:t></w:r></w:p></w:tc></w:tr></w:tbl>)");
    using engine::Role;
    EXPECT_EQ(st->roles, (std::vector<Role>{Role::H1, Role::Body, Role::Attachment, Role::Body, Role::Blank,
                                            Role::Title, Role::Table}));
    // The unformatted body paragraph gets no run fonts at all.
    EXPECT_EQ(st->runs(3).at(0).find("rFonts"), std::string::npos) << st->runs(3).at(0);
}
