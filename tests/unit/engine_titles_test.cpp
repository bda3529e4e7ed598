// Captions, the title finder and the title and subtitle line styles, checked on the XML written and
// on the exact log lines.
#include <gtest/gtest.h>

#include "engine/heading_patterns.h"
#include "engine/title_finder.h"
#include "tests/support/docx_fixture.h"
#include "tests/support/engine_harness.h"

using fixture::p;
using harness::run_stages;

namespace {

// Paragraph properties passed to p() in the cases below. Both the caption scan and the title
// finder accept a paragraph only when its w:jc is "center"; the finder cases show that "right" and
// "distribute" do not qualify.
const std::string kCenter = R"(<w:jc w:val="center"/>)";
// Only w:ascii and a size of 44 half-points (22 pt). In the finder, two centred lines that share
// these run properties count as one title. kSubRpr differs in both font and size, and that
// difference is what makes a centred line a subtitle.
const std::string kTitleRpr = R"(<w:rFonts w:ascii="方正小标宋简体"/><w:sz w:val="44"/>)";
const std::string kSubRpr = R"(<w:rFonts w:ascii="楷体_GB2312"/><w:sz w:val="32"/>)";
// A minimal paragraph whose run holds an inline drawing with a pic:pic graphic. The caption scan
// treats it as a picture anchor. A run holding only w:object is not an anchor.
const std::string kPicture =
    R"(<w:p><w:r><w:drawing><wp:inline><a:graphic><a:graphicData><pic:pic/></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>)";
// A one-cell table. As a block it is a table anchor for the caption scan. It also ends the title
// search and the upward caption search.
const std::string kTable =
    R"(<w:tbl><w:tblPr/><w:tblGrid><w:gridCol w:w="2000"/></w:tblGrid><w:tr><w:tc><w:p><w:r><w:t>格</w:t></w:r></w:p></w:tc></w:tr></w:tbl>)";

// Builds the exact w:rPr the engine writes: eastAsia, ascii and hAnsi set to one font, then a
// black w:color, then w:sz in half-points. For example, rpr_of(font, 28) is the 14 pt caption
// form. With black false, the w:color element is left out altogether, which the text-input title
// expects.
std::string rpr_of(const std::string& font, int half_points, bool black = true) {
    return "<w:rPr><w:rFonts w:eastAsia=\"" + font + "\" w:ascii=\"" + font + "\" w:hAnsi=\"" + font + "\"/>" +
           (black ? "<w:color w:val=\"000000\"/>" : "") + "<w:sz w:val=\"" + std::to_string(half_points) +
           "\"/></w:rPr>";
}

// One run with a single preserved w:t. Tests compare these strings exactly, so any change in the
// engine's element or attribute order breaks them.
std::string run_of(const std::string& text, const std::string& font, int half_points, bool black = true) {
    return "<w:r>" + rpr_of(font, half_points, black) + "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

// The same for a run whose w:rFonts already carried w:ascii (attributes keep their order).
std::string run_ascii_first(const std::string& text, const std::string& font, int half_points) {
    // run_of always writes the eastAsia attribute immediately followed by the ascii one, so find
    // never fails here.
    std::string r = run_of(text, font, half_points);
    std::string ea = "w:eastAsia=\"" + font + "\" ", as = "w:ascii=\"" + font + "\" ";
    size_t at = r.find(ea);
    // Replaces both adjacent attributes in one step, which swaps them. For example,
    // `w:eastAsia="F" w:ascii="F" ` becomes `w:ascii="F" w:eastAsia="F" `, and hAnsi stays last.
    r.replace(at, ea.size() + as.size(), as + ea);
    return r;
}

// Log lines from the first one that starts with `from` up to (not including) the first after it
// that starts with `until`.
std::vector<std::string> slice(const std::vector<std::string>& logs, const std::string& from, const std::string& until) {
    std::vector<std::string> out;
    bool on = false;
    for (const auto& l : logs) {
        // rfind with position 0 is a starts-with test. If no line starts with `from`, the result
        // is empty.
        if (!on && l.rfind(from, 0) == 0) on = true;
        else if (on && !until.empty() && l.rfind(until, 0) == 0) break;
        // The opening line is pushed in the same iteration, so it is always included even if it
        // also starts with `until`. An empty `until` keeps everything to the end of the log.
        if (on) out.push_back(l);
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Caption scan

struct CaptionCase {
    const char* name;
    std::string body;
    std::vector<std::string> caption_lines;  // log lines of the scan after its first line
    std::vector<size_t> captions;             // indices that got caption fonts
    std::vector<int> sizes;                   // their w:sz (28 = 14 pt)
};

// Each case runs the stages and slices the log from the caption-scan header up to the title
// pre-scan header.
TEST(CaptionScan, FindsTheCaptionNextToEachPictureAndTable) {
    // Each body begins with a level-1 heading, which keeps the title finder off the centred captions.
    const std::string h = p("一、总则");
    const std::vector<CaptionCase> cases = {
        {"picture, blank, centred figure line below",
         h + kPicture + p("") + p("图1 流程图", kCenter),
         {"  > 发现 图 的标题: \"图1 流程图...\" (在段落 4)"}, {3}, {28}},
        {"the line below is not centred: no caption", h + kPicture + p("") + p("图1 流程图"), {}, {}, {}},
        {"table: the centred line above wins, the one below stays",
         h + p("表1 统计表", kCenter) + kTable + p("表2 另一张", kCenter),
         {"  > 发现 表 的标题: \"表1 统计表...\" (在段落 2)"}, {1}, {28}},
        {"role follows the first character: 表 below a picture is a table caption",
         h + kPicture + p("表3 对照", kCenter), {"  > 发现 表 的标题: \"表3 对照...\" (在段落 3)"}, {2}, {28}},
        {"a claimed caption is passed over by the next anchor, which looks further",
         h + kPicture + p("图1 上", kCenter) + kPicture + p("图2 下", kCenter),
         {"  > 发现 图 的标题: \"图1 上...\" (在段落 3)", "  > 发现 图 的标题: \"图2 下...\" (在段落 5)"}, {2, 4}, {28, 28}},
        {"a table ends the upward search; a centred body line decides (and is no caption)",
         h + p("图0 远处", kCenter) + kTable + kPicture + p("正文说明", kCenter) + p("图9 更远", kCenter),
         {"  > 发现 图 的标题: \"图0 远处...\" (在段落 2)"}, {1}, {28}},
        {"an object alone is no anchor",
         h + R"(<w:p><w:r><w:object/></w:r></w:p>)" + p("图1 对象", kCenter), {}, {}, {}},
        {"stripped text decides and the preview keeps 30 characters of it",
         h + kPicture + p("  图12 一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十  ", kCenter),
         {"  > 发现 图 的标题: \"图12 一二三四五六七八九十一二三四五六七八九十一二三四五六...\" (在段落 3)"}, {2}, {28}},
        {"a picture with text next to the anchor decides like any paragraph",
         h + kPicture + R"(<w:p><w:pPr><w:jc w:val="center"/></w:pPr><w:r><w:t>图5 带文字</w:t><w:pict/></w:r></w:p>)",
         {"  > 发现 图 的标题: \"图5 带文字...\" (在段落 3)"}, {2}, {28}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto st = run_stages(c.body);
        auto lines = slice(st->logs, "正在扫描图表标题...", "正在预扫描");
        // Asserting the header is present keeps lines.begin() + 1 valid on the next line.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), c.caption_lines);
        // captions and sizes are parallel, and both hold zero-based block indices. Log lines
        // number blocks from one, so index 3 is reported as 段落 4 and looked up as "块 4: ".
        for (size_t k = 0; k < c.captions.size(); ++k) {
            auto runs = st->runs(c.captions[k]);
            ASSERT_FALSE(runs.empty());
            // Only the first run is checked. It must carry the caption font at the given size, in
            // black.
            EXPECT_NE(runs[0].find(rpr_of("黑体", c.sizes[k])), std::string::npos) << runs[0];
            // Claimed captions are skipped by the pass with their line.
            EXPECT_EQ(st->lines_starting("块 " + std::to_string(c.captions[k] + 1) + ": ").at(0),
                      "块 " + std::to_string(c.captions[k] + 1) + ": 已作为图表/附件标题处理 - 跳过");
        }
    }
}

// The caption keeps its paragraph properties untouched. Only its run properties are replaced.
TEST(CaptionScan, ChangesOnlyRunFontsSizesAndColour) {
    // The heading first keeps the title finder away from the centred caption.
    const std::string ppr = kCenter + R"(<w:spacing w:before="120" w:after="60"/><w:ind w:firstLine="420"/>)";
    // The source run has a theme font, red colour and size 21. The expected run has none of these:
    // asciiTheme and the red colour give way to the caption font, black and 28.
    auto st = run_stages(p("一、总则") + kPicture +
                         p("图1 流程图", ppr, R"(<w:rFonts w:asciiTheme="minorHAnsi"/><w:color w:val="FF0000"/><w:sz w:val="21"/>)"));
    // An empty titles list confirms that the leading heading kept the finder away from the centred
    // caption.
    EXPECT_TRUE(st->titles.empty());
    EXPECT_EQ(st->ppr(2), "<w:pPr>" + ppr + "</w:pPr>");
    EXPECT_EQ(st->runs(2), std::vector<std::string>{run_of("图1 流程图", "黑体", 28)});
}

// ---------------------------------------------------------------------------------------------
// Title finder

struct FinderCase {
    const char* name;
    std::string body;
    bool from_txt;
    std::vector<size_t> titles, subtitles;
    std::vector<std::string> lines;  // the finder's log lines
};

// Each case lists zero-based title and subtitle indices, plus the finder's log lines, whose block
// numbers are one-based.
TEST(TitleFinder, FindsTitleAndSubtitleLines) {
    const std::string header = p("XX市人民政府文件");
    const std::vector<FinderCase> cases = {
        {"header line, two-line title, blank, subtitle",
         header + p("关于印发", kCenter, kTitleRpr) + p("工作方案的通知", kCenter, kTitleRpr) + p("") +
             p("（2024年修订）", kCenter, kSubRpr) + p("正文。"),
         false, {1, 2}, {4},
         {"正在预扫描以确定居中题目位置...", "  > 在块 2 发现潜在题目首行。", "  > 块 3 也是标题行（居中且字体字号相同）。",
          "  > 在块 4 遇到空行，标题识别结束。", "  > 共识别到 2 行标题。",
          "  > 在块 5 发现副标题首行（居中且字体字号与标题不同）。", "  > 共识别到 1 行副标题。"}},
        {"first non-blank paragraph begins 一、", p("") + p("一、总体要求", kCenter), false, {}, {},
         {"正在预扫描以确定居中题目位置...", "  > 发现一级/二级标题，在此之前未找到居中题目。"}},
        {"a centred line after （一） is no title", p("（一）工作目标") + p("关于通知", kCenter), false, {}, {},
         {"正在预扫描以确定居中题目位置...", "  > 发现一级/二级标题，在此之前未找到居中题目。"}},
        {"same font after a blank line is neither title nor subtitle",
         p("标题", kCenter, kTitleRpr) + p("") + p("又一行", kCenter, kTitleRpr), false, {0}, {},
         {"正在预扫描以确定居中题目位置...", "  > 在块 1 发现潜在题目首行。", "  > 在块 2 遇到空行，标题识别结束。",
          "  > 共识别到 1 行标题。"}},
        {"a centred line of another size right after the title is the subtitle, and may go on",
         p("标题", kCenter, kTitleRpr) + p("副一", kCenter, kSubRpr) + p("副二", kCenter, kSubRpr) +
             p("") + p("不相干", kCenter, kSubRpr),
         false, {0}, {1, 2},
         {"正在预扫描以确定居中题目位置...", "  > 在块 1 发现潜在题目首行。", "  > 共识别到 1 行标题。",
          "  > 在块 2 发现副标题首行（居中且字体字号与标题不同）。", "  > 块 3 也是副标题行（居中且字体字号相同）。",
          "  > 在块 4 遇到空行，副标题识别结束。", "  > 共识别到 2 行副标题。"}},
        {"no size and no w:ascii on both lines: equal font information",
         p("第一行", kCenter) + p("第二行", kCenter) + p("正文"), false, {0, 1}, {},
         {"正在预扫描以确定居中题目位置...", "  > 在块 1 发现潜在题目首行。", "  > 块 2 也是标题行（居中且字体字号相同）。",
          "  > 共识别到 2 行标题。"}},
        {"a table after the title ends it and there is no subtitle",
         p("标题", kCenter, kTitleRpr) + kTable + p("副", kCenter, kSubRpr), false, {0}, {},
         {"正在预扫描以确定居中题目位置...", "  > 在块 1 发现潜在题目首行。", "  > 共识别到 1 行标题。"}},
        {"no centred paragraph at all", p("甲") + kTable + p("乙"), false, {}, {},
         {"正在预扫描以确定居中题目位置...", "  > 扫描结束，未能找到题目。"}},
        {"right-aligned or distributed lines are not centred",
         p("甲", R"(<w:jc w:val="right"/>)") + p("乙", R"(<w:jc w:val="distribute"/>)"), false, {}, {},
         {"正在预扫描以确定居中题目位置...", "  > 扫描结束，未能找到题目。"}},
        {"text input: the first non-blank line, whatever its alignment; never a subtitle",
         p("") + p("关于印发工作方案的通知") + p("副标题样子") + p("正文"), true, {1}, {},
         {"文档源自 TXT，采用智能规则查找题目...", "  > 在块 2 发现首个非空段落，认定为题目首行。", "  > 共识别到 1 行标题。"}},
        {"text input whose first line is a level-2 heading", p("  ") + p("（一）总体要求"), true, {}, {},
         {"文档源自 TXT，采用智能规则查找题目...", "  > 首个非空行 (块 2) 符合标题格式，认定本文档无独立题目。"}},
        {"empty text input", "", true, {}, {}, {"文档源自 TXT，采用智能规则查找题目...", "  > 扫描结束，未能找到题目。"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto st = run_stages(c.body, c.from_txt);
        EXPECT_EQ(st->titles, c.titles);
        EXPECT_EQ(st->subtitles, c.subtitles);
        // Text input starts the finder with its own header line, so the slice start depends on
        // from_txt.
        std::string first = c.from_txt ? "文档源自 TXT" : "正在预扫描以确定";
        auto lines = slice(st->logs, first, "预扫描完成");
        // The finder's lines end where the pipeline's line after the scans, the title styling or the
        // pass begins.
        std::vector<std::string> finder;
        // Cuts the slice at the first line starting with "段落 " or "块 ". Those lines come from
        // title styling or the pass, which can run before "预扫描完成" appears.
        for (const auto& l : lines) {
            if (l.rfind("段落 ", 0) == 0 || l.rfind("块 ", 0) == 0) break;
            finder.push_back(l);
        }
        EXPECT_EQ(finder, c.lines);
    }
}

TEST(TitleFinder, StartsAtTheGivenIndexAndReadsTheSameBlockIndices) {
    // Blocks are: title, table, 附件1, blank, and a centred 附件标题.
    auto st = run_stages(p("标题", kCenter, kTitleRpr) + kTable + p("附件1") + p("") + p("附件标题", kCenter));
    engine::Profile cfg = engine::default_profile();
    std::vector<std::string> logs;
    // A second context over the already-processed document, logging to its own vector, so that
    // only find_titles' lines are collected.
    engine::FormatContext ctx(*st->doc, cfg, [&](const std::string& l) { logs.push_back(l); }, false);
    // Starting at index 3 skips the real title. The blank at 3 is passed over and the centred line
    // at 4 is found, logged as 块 5.
    auto [t, s] = engine::find_titles(ctx, ctx.blocks, false, 3);
    EXPECT_EQ(t, std::vector<size_t>{4});
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(logs, (std::vector<std::string>{"正在预扫描以确定居中题目位置...", "  > 在块 5 发现潜在题目首行。",
                                              "  > 共识别到 1 行标题。"}));
    // Cleared so the assertion below sees only the second call's lines.
    logs.clear();
    // A start index past the last block is not an error: the finder logs that it found no title
    // and returns empty lists.
    auto [t2, s2] = engine::find_titles(ctx, ctx.blocks, false, 99);
    EXPECT_TRUE(t2.empty());
    EXPECT_EQ(logs.back(), "  > 扫描结束，未能找到题目。");
}

// The pipeline's stage list: a stage left out changes what follows it, the title finder starts
// where the state says, and a name that is no stage's is refused.
TEST(StageList, StagesCanBeLeftOutAndTheTitleSearchStartIsKept) {
    const std::string body = p("关于开展检查的通知", kCenter) + p("正文第一段。") + p("附件") + p("检查表", kCenter);
    auto all = run_stages(body);
    EXPECT_EQ(all->titles, std::vector<size_t>{0});
    EXPECT_NE(all->ppr(0).find("<w:jc w:val=\"center\"/>"), std::string::npos);
    EXPECT_NE(all->runs(0).at(0).find("方正小标宋简体"), std::string::npos);

    // Leaving out the "titles" stage means no title is recorded and the title font never reaches
    // the first run, while the rest of the pipeline still runs.
    auto without = run_stages(body, false, engine::default_profile(), {"titles"});
    EXPECT_TRUE(without->titles.empty());
    EXPECT_EQ(without->runs(0).at(0).find("方正小标宋简体"), std::string::npos);

    auto fresh = fixture::temp_dir("qf_stage_list_");
    fixture::write_body(fresh / "in.docx", body);
    auto doc = docx::Document::open(fresh / "in.docx");
    engine::Profile cfg = engine::default_profile();
    {
        engine::FormatContext st(*doc, cfg, nullptr, false);
        // Setting heading_end to 3 moves the title search start to block 3 (检查表). With title_lines
        // and paragraphs left out, titles holds that index alone.
        st.official.heading_end = 3;
        engine::run_stages(st, {.block_stages_only = true, .left_out = {"title_lines", "paragraphs"}});
        EXPECT_EQ(st.titles, std::vector<size_t>{3});
        // A name that matches no stage is rejected with std::invalid_argument.
        EXPECT_THROW(engine::run_stages(st, {.left_out = {"no such stage"}}), std::invalid_argument);
    }
    doc.reset();
    std::filesystem::remove_all(fresh);
}

// ---------------------------------------------------------------------------------------------
// Title and subtitle line styles

TEST(TitleLines, GetTheTitleAndSubtitleStylesWithTheirLogLines) {
    // The first title line starts with an ideographic space and carries firstLineChars, hanging
    // and left indents, plus a red theme colour. Each of these is checked below.
    auto st = run_stages(
        p("XX市人民政府文件") +
        p("　关于印发", R"(<w:ind w:firstLineChars="200" w:hanging="420" w:left="100"/>)" + kCenter,
          kTitleRpr + R"(<w:color w:val="FF0000" w:themeColor="accent1"/>)") +
        p("工作方案的通知", kCenter, kTitleRpr) + p("") + p("（征求意见稿）", kCenter, kSubRpr) + p("正文"));
    // The styling header begins with a line feed. The slice ends at the pass's first paragraph
    // line.
    auto lines = slice(st->logs, "\n开始格式化主标题", "段落 1:");
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "\n开始格式化主标题（共 2 行）...",
                         "段落 2: 主标题行 - \"　关于印发...\"",
                         "  > 已移除段落前的多余空格。",
                         "段落 3: 主标题行 - \"工作方案的通知...\"",
                         "\n开始格式化副标题（共 1 行）...",
                         "段落 5: 副标题行 - \"（征求意见稿）...\"",
                     }));
    // All four pagination flags are written explicitly as off.
    const std::string pagination =
        R"(<w:keepNext w:val="0"/><w:keepLines w:val="0"/><w:pageBreakBefore w:val="0"/><w:widowControl w:val="0"/>)";
    // firstLineChars stays, the first-line indent (hanging) goes, the left indent stays.
    EXPECT_EQ(st->ppr(1),
              "<w:pPr>" + pagination +
                  R"(<w:spacing w:beforeAutospacing="0" w:afterAutospacing="0" w:before="0" w:after="0" w:line="660" w:lineRule="exact"/>)"
                  R"(<w:ind w:firstLineChars="200" w:left="100"/><w:jc w:val="center"/></w:pPr>)");
    // kTitleRpr had w:ascii before the font change, so it keeps its place ahead of eastAsia. The
    // red theme colour is replaced by plain black.
    EXPECT_EQ(st->runs(1), std::vector<std::string>{run_ascii_first("关于印发", "方正小标宋简体", 44)});
    EXPECT_EQ(st->runs(2), std::vector<std::string>{run_ascii_first("工作方案的通知", "方正小标宋简体", 44)});
    EXPECT_EQ(st->ppr(4),
              "<w:pPr>" + pagination +
                  R"(<w:spacing w:beforeAutospacing="0" w:afterAutospacing="0" w:before="0" w:after="0" w:line="660" w:lineRule="exact"/>)"
                  R"(<w:jc w:val="center"/></w:pPr>)");
    EXPECT_EQ(st->runs(4), std::vector<std::string>{run_ascii_first("（征求意见稿）", "楷体_GB2312", 32)});
    // Main title and subtitle lines get no outline level and are passed over by the pass silently.
    EXPECT_EQ(st->ppr(1).find("outlineLvl"), std::string::npos);
    // Blocks 2, 3 and 5 (one-based) are title and subtitle lines. The pass writes no line for
    // them.
    for (int n : {2, 3, 5}) EXPECT_TRUE(st->lines_starting("块 " + std::to_string(n) + ":").empty());
}

// The title font and the letterhead are heavy designs: the bold their runs kept from the source goes,
// on the title as on the letterhead; a bold body run keeps it.
TEST(TitleLines, TitlesAndLetterheadsLoseTheirBold) {
    // The letterhead source is bold, red and 36 pt.
    const std::string red_bold = R"(<w:b/><w:color w:val="FF0000"/><w:sz w:val="72"/>)";
    auto st = run_stages(p("XX市人民政府文件", kCenter, red_bold) + p("") +
                         p("关于印发工作方案的通知", kCenter, kTitleRpr + "<w:b/>") + p("各单位：") +
                         p("正文加粗", "", "<w:b/>"));
    // Checks the roles first so the bold checks below really test a letterhead and a title.
    ASSERT_EQ(st->roles.at(0), engine::Role::Letterhead);
    ASSERT_EQ(st->roles.at(2), engine::Role::Title);
    // Every run of the letterhead and the title must carry an explicit w:b with val 0 and no bare
    // w:b. The body run at index 4 keeps its bold.
    for (size_t i : {0, 2})
        for (const std::string& r : st->runs(i)) {
            EXPECT_NE(r.find(R"(<w:b w:val="0"/>)"), std::string::npos) << r;
            EXPECT_EQ(r.find("<w:b/>"), std::string::npos) << r;
        }
    EXPECT_NE(st->runs(4).at(0).find("<w:b/>"), std::string::npos) << st->runs(4).at(0);
}

TEST(TitleLines, TextInputTitleIsCentredInTheTitleFontWithoutColour) {
    // With text input, the first line becomes the title even though it is not centred. It gets
    // centred alignment and the title font, and its run has no w:color.
    auto st = run_stages(p("关于印发工作方案的通知") + p("正文内容"), true);
    EXPECT_EQ(st->runs(0), std::vector<std::string>{run_of("关于印发工作方案的通知", "方正小标宋简体", 44, false)});
    EXPECT_NE(st->ppr(0).find(R"(<w:jc w:val="center"/>)"), std::string::npos);
}

TEST(TitleLines, CustomEnglishFontGoesToAsciiAndHAnsiOnly) {
    engine::Profile cfg = engine::default_profile();
    // With the custom English font on, only ascii and hAnsi take the English font. eastAsia keeps
    // the title font.
    cfg["use_custom_english_font"] = true;
    auto st = run_stages(p("Title 标题", kCenter), false, cfg);
    EXPECT_NE(st->runs(0).at(0).find(
                  R"(<w:rFonts w:eastAsia="方正小标宋简体" w:ascii="Times New Roman" w:hAnsi="Times New Roman"/>)"),
              std::string::npos);
    // An empty english_font falls back to the title font in all three attributes, which gives the
    // plain run_of form.
    cfg["english_font"] = "";
    auto st2 = run_stages(p("Title 标题", kCenter), false, cfg);
    EXPECT_EQ(st2->runs(0).at(0), run_of("Title 标题", "方正小标宋简体", 44));
}

TEST(TitleLines, MissingProfileKeyFailsWithItsName) {
    engine::Profile cfg = engine::default_profile();
    // Removing one profile key must fail in the title stage with an EngineError whose message
    // names that key.
    cfg.erase("title_line_spacing");
    try {
        run_stages(p("标题", kCenter), false, cfg);
        FAIL() << "no error";
    } catch (const engine::EngineError& e) {
        EXPECT_NE(std::string(e.what()).find("title_line_spacing"), std::string::npos);
    }
}
