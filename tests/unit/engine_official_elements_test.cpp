// Recognition of the elements of an official document: the single-line tests, then whole block
// lists (each element and the look-alikes that must stay body text), then the formatting written
// for a .docx fixture and for text input.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/official_elements.h"
#include "tests/support/docx_fixture.h"
#include "tests/support/engine_harness.h"
#include "text/unicode.h"

using engine::BlockFacts;
using engine::Element;

namespace {

// One line, the predicate to apply to it, and the expected verdict. All predicates share the
// string_view to bool signature.
struct LineCase {
    const char* text;
    bool (*test)(std::string_view);
    bool expected;
};

// match_doc_number returns an optional, so this adapter fits it into LineCase.
bool doc_number(std::string_view t) { return engine::match_doc_number(t).has_value(); }

}  // namespace

TEST(OfficialElementLines, EachTestAndItsLookAlikes) {
    // Each predicate sits next to look-alikes that must be rejected. Six digits make a copy
    // number, but five do not. A classification or urgency word counts only when it stands alone,
    // not at the start of a sentence. A number is accepted with any of four bracket styles, or
    // with a trailing signatory, but not inside a sentence or with a two-digit year. Dates need a
    // day and a valid month and day ("2024.13.40" fails) and one kind of separator. A month
    // written as XXX is rejected.
    const LineCase cases[] = {
        {"000123", engine::is_copy_number, true},
        {"00012", engine::is_copy_number, false},
        {"机密★1年", engine::is_classification, true},
        {"秘密", engine::is_classification, true},
        {"机密文件应妥善保管。", engine::is_classification, false},
        {"特急", engine::is_urgency, true},
        {"特急情况下可先行处置", engine::is_urgency, false},
        {"江政发〔2024〕12号", doc_number, true},
        {"江政发[2024]12号", doc_number, true},
        {"江政发（2024）12号", doc_number, true},
        {"培训中心函 【2020】26号", doc_number, true},
        {"江财发〔2024〕5号      签发人：张三", doc_number, true},
        {"根据江政发〔2024〕12号文件，现通知如下。", doc_number, false},
        {"江政发〔24〕12号", doc_number, false},
        {"签发人：张三　李四", engine::is_signatory, true},
        {"2024年3月15日", engine::is_date_line, true},
        {"二〇二四年三月十五日", engine::is_date_line, true},
        {"2024.3", engine::is_date_line, false},
        {"2020.12.23", engine::is_date_line, true},
        {"2021-2-13", engine::is_date_line, true},
        {"2024.13.40", engine::is_date_line, false},
        {"2020.12-23", engine::is_date_line, false},
        {"二○二○年十二月十八日", engine::is_date_line, true},
        {"2022年X月XX日", engine::is_date_line, true},
        {"2022年XXX月1日", engine::is_date_line, false},
        {"联系人：方雷（教务处）  电话：55664912", engine::is_contact_line, true},
        {"韩建汶（学工部）电话：65643400", engine::is_contact_line, true},
        {"如有疑问，请拨打联系电话。", engine::is_contact_line, false},
        {"附件 ：", engine::is_bare_attachment_note, true},
        {"附件1", engine::is_bare_attachment_note, false},
        {"地方各级人民检察院、各级军事检察院::", engine::is_addressee, true},
        {"会议定于2024年3月15日召开。", engine::is_date_line, false},
        {"（此件公开发布）", engine::is_note_line, true},
        {"抄送：市委各部门，市人大常委会办公厅。", engine::is_copy_to, true},
        {"抄送单位名单见附件", engine::is_copy_to, false},
        {"江城市人民政府办公室      2024年3月15日印发", engine::is_imprint, true},
        {"现将《方案》印发", engine::is_imprint, false},
        {"附件：1. 重点任务清单", engine::is_attachment_note, true},
        {"附件1", engine::is_attachment_note, false},
        {"附件：", engine::is_attachment_note, false},
        {"关于开展安全生产检查的通知", engine::reads_as_title, true},
        {"江城市人民政府关于印发实施方案的通知", engine::reads_as_title, true},
        {"关于这项工作，各单位要高度重视。", engine::reads_as_title, false},
        {"各区人民政府，市政府各委、办、局：", engine::is_addressee, true},
        {"现将有关事项通知如下：", engine::is_addressee, false},
        {"一、总体要求：", engine::is_addressee, false},
        {"本次检查的重点是：", engine::is_addressee, false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.test(c.text), c.expected) << c.text;
    // FF0000 and C00000 count as red, but grey 333333 and the lighter FF8080 do not.
    EXPECT_TRUE(engine::is_red("FF0000"));
    EXPECT_TRUE(engine::is_red("C00000"));
    EXPECT_FALSE(engine::is_red("333333"));
    EXPECT_FALSE(engine::is_red("FF8080"));
}

namespace {

// Builds one text block; C() adds centring and R() adds both centring and red.
BlockFacts T(const std::string& text, bool centred = false, bool red = false) {
    BlockFacts f;
    f.kind = BlockFacts::Text;
    f.text = text;
    f.centred = centred;
    f.red = red;
    return f;
}
BlockFacts C(const std::string& text) { return T(text, true); }
BlockFacts R(const std::string& text) { return T(text, true, true); }
// A default-constructed BlockFacts, used where a blank paragraph stands in the lists.
BlockFacts B() { return BlockFacts{}; }
// Ordinary body text, long and ending in a full stop.
const char* kBody = "为进一步做好相关工作，经研究决定开展专项行动，请各单位认真组织实施，确保各项任务落到实处。";

// A named block list; from_text marks plain-text input. The expected (block index, element) pairs
// are compared in order.
struct BlockCase {
    const char* name;
    std::vector<BlockFacts> blocks;
    bool from_text;
    std::vector<std::pair<size_t, Element>> expected;
    size_t heading_end;
};

// Prints the pairs as "index:enum-value " so a failed comparison shows a readable difference,
// including differences in order.
std::string describe(const std::vector<std::pair<size_t, Element>>& es) {
    std::string s;
    for (auto [i, e] : es) s += std::to_string(i) + ":" + std::to_string(static_cast<int>(e)) + " ";
    return s;
}

}  // namespace

TEST(OfficialElementBlocks, ElementsAndLookAlikes) {
    using E = Element;
    // Several lists mix real elements with look-alikes that must stay body text. These include a
    // lone red title, a centred issuer name with nothing red, a red level-2 heading, dates inside
    // sentences and a plain summary. In every case, heading_end is the index of the title block.
    // For example, it is 7 in the full notice, after copy number, classification, urgency,
    // letterhead, blank, number and blank. The first "附件" marker ends the main text, so the later
    // attachment date is not reported.
    const std::vector<BlockCase> cases = {
        {"full standard notice",
         {T("000123"), T("机密★1年"), T("特急"), R("江城市人民政府文件"), B(), C("江政发[2024]12号"), B(),
          C("关于开展安全生产大检查的通知"), T("各区人民政府，市政府各委、办、局："), T(kBody),
          T("请各单位于3月底前报送以下材料："), T("附件：1. 检查方案"), T("2. 检查表"), B(), T("江城市人民政府"),
          T("2024年3月15日"), T("（此件公开发布）"), T("抄送：市委各部门，市人大常委会办公厅。"),
          T("江城市人民政府办公室      2024年3月15日印发")},
         false,
         {{0, E::CopyNumber}, {1, E::Classification}, {2, E::Urgency}, {3, E::Letterhead}, {5, E::DocNumber},
          {8, E::Addressee}, {11, E::AttachmentNote}, {12, E::AttachmentItem}, {14, E::Signature}, {15, E::Date},
          {16, E::Note}, {17, E::CopyTo}, {18, E::Imprint}},
         7},
        {"joint notice: two red issuers, no number",
         {R("上海华谊（集团）公司"), R("上海华谊集团股份有限公司"), B(), C("关于举办培训的通知"), B(), T("集团各子公司："),
          T(kBody)},
         false,
         {{0, E::Letterhead}, {1, E::Letterhead}, {5, E::Addressee}},
         3},
        {"upward report with the signatory on the number's line",
         {R("江城市财政局文件"), B(), T("江财发〔2024〕5号      签发人：张三"), B(), C("关于2023年预算执行情况的报告"),
          T("市人民政府："), T(kBody), T("江城市财政局"), T("2024年3月1日")},
         false,
         {{0, E::Letterhead}, {2, E::DocNumber}, {5, E::Addressee}, {7, E::Signature}, {8, E::Date}},
         4},
        {"lone red title over the body stays the title",
         {R("关于开展安全生产大检查的通知"), T(kBody)}, false, {}, 0},
        {"black centred title ending in 的文件 with subtitles stays the title",
         {C("关于印发安全管理制度的文件"), C("（2024年修订）"), T(kBody)}, false, {}, 0},
        {"centred body line, not red, nothing below",
         {C("江城市人民政府"), T(kBody), T(kBody)}, false, {}, 0},
        {"red level-2 heading and a closing formula in the body",
         {C("关于开展检查的通知"), T(kBody), R("（一）加强组织领导"), T(kBody), T("特此通知"), T("2024年3月1日")},
         false,
         {{5, E::Date}},
         0},
        {"date inside a sentence, 2024.3 at a paragraph start",
         {C("关于开展检查的通知"), T(kBody), T("2024.3 完成自查"), T("会议定于2024年3月15日召开。")}, false, {}, 0},
        {"attachment markers end the main text",
         {C("关于开展检查的通知"), T("各单位："), T(kBody), T("附件：检查方案"), T("江城市人民政府"), T("2024年3月15日"),
          T("附件1"), C("检查方案"), T(kBody), T("2024年4月1日")},
         false,
         {{1, E::Addressee}, {3, E::AttachmentNote}, {4, E::Signature}, {5, E::Date}},
         0},
        {"a title typed flush left",
         {T("关于2026年春季学期工作安排的通知"), B(), T("各院系："), T(kBody), T("一、工作安排")}, false,
         {{0, E::Title}, {2, E::Addressee}},
         0},
        {"text input: issuer, number, title, addressee",
         {T("江城市人民政府文件"), T("江政发〔2024〕12号"), B(), T("关于开展检查的通知"), T("各区人民政府："), T(kBody),
          T("江城市人民政府"), T("2024年3月15日")},
         true,
         {{0, E::Letterhead}, {1, E::DocNumber}, {4, E::Addressee}, {6, E::Signature}, {7, E::Date}},
         3},
        {"a plain document has no signals",
         {C("工作总结"), T(kBody), T("一、主要工作"), T(kBody)}, false, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine::VectorFacts facts(c.blocks);
        // With from_text true, plain unformatted lines are enough for a letterhead and number,
        // since text input has no centring or colour.
        auto found = engine::recognise_official_elements(facts, c.from_text);
        EXPECT_EQ(describe(found.elements), describe(c.expected));
        EXPECT_EQ(found.heading_end, c.heading_end);
    }
}

TEST(OfficialElementBlocks, NumberPlacementAndRedRule) {
    // A letter: the letterhead is no 文件 heading and the number holds 函.
    engine::VectorFacts letter({R("江城市人民政府办公室"), C("江政办函〔2024〕3号"), C("关于商请支持的函"), T(kBody)});
    auto l = engine::recognise_official_elements(letter, false);
    EXPECT_TRUE(l.letter_format);
    EXPECT_EQ(l.rule_below, std::optional<size_t>(1));
    // A rule already drawn in the heading block: none added.
    auto drawn = std::vector<BlockFacts>{R("江城市人民政府文件"), C("江政发〔2024〕12号"), B(), C("关于检查的通知"), T(kBody)};
    // Block 2 already carries a rule, so rule_below stays empty.
    drawn[2].rule = true;
    engine::VectorFacts with_line(drawn);
    auto d = engine::recognise_official_elements(with_line, false);
    EXPECT_FALSE(d.letter_format);
    EXPECT_FALSE(d.rule_below.has_value());
    // The joint notice without a number: the rule goes below the last letterhead line.
    engine::VectorFacts joint({R("甲公司"), R("乙公司"), C("关于培训的通知"), T(kBody)});
    // With no number, the rule goes below the last of the two red lines, block 1.
    EXPECT_EQ(engine::recognise_official_elements(joint, false).rule_below, std::optional<size_t>(1));
}

// ---------------------------------------------------------------------------------------------
// Formatting written into a document.

namespace {

using fixture::p;
const std::string kCenter = R"(<w:jc w:val="center"/>)";
// A run colour that differs from the rule colour FF0000 checked later, so the test can tell which
// colour the letterhead kept.
const std::string kRedRun = R"(<w:color w:val="C00000"/>)";

std::string attr(const std::string& xml, const std::string& element, const std::string& name) {
    size_t at = xml.find("<" + element + " ");
    if (at == std::string::npos) return "<none>";
    size_t end = xml.find('>', at);
    size_t a = xml.find(" " + name + "=\"", at);
    if (a == std::string::npos || a > end) return "<none>";
    a += name.size() + 3;
    return xml.substr(a, xml.find('"', a) - a);
}

}  // namespace

TEST(OfficialElementLayout, StandardNoticeAsTheStandardSetsIt) {
    const std::string body = p("000123") + p("特急") + p("江城市人民政府文件", kCenter, kRedRun) + p("") +
                             p("江政发[2024]12号", kCenter) + p("") + p("关于开展安全生产大检查的通知", kCenter) +
                             p("  各区人民政府：", R"(<w:ind w:firstLineChars="200"/>)") + p(kBody) +
                             p("附件：1. 检查方案") + p("2. 检查表") + p("江城市人民政府") + p("2024年3月15日") +
                             p("（此件公开发布）") + p("抄送：市委各部门，市人大常委会办公厅，市政协办公厅。") +
                             p("江城市人民政府办公室      2024年3月15日印发");
    // The checks read paragraph properties (ppr), run XML, text and the title list by block index
    // in body order. The blank at index 3 is why the number sits at index 4.
    auto st = harness::run_stages(body);
    // Copy number and urgency flush left, urgency in 黑体.
    EXPECT_EQ(attr(st->ppr(0), "w:jc", "w:val"), "left");
    EXPECT_EQ(attr(st->runs(1)[0], "w:rFonts", "w:eastAsia"), "黑体");
    // The letterhead: title font, 36 pt, the document's own red, centred.
    const std::string head = st->runs(2)[0];
    EXPECT_EQ(attr(head, "w:rFonts", "w:eastAsia"), "方正小标宋简体");
    // w:sz counts half-points, so 72 means 36 pt.
    EXPECT_EQ(attr(head, "w:sz", "w:val"), "72");
    EXPECT_EQ(attr(head, "w:color", "w:val"), "C00000");
    // The number: brackets made 〔〕, body font, centred, a red rule below.
    EXPECT_EQ(st->text(4), "江政发〔2024〕12号");
    EXPECT_EQ(attr(st->runs(4)[0], "w:rFonts", "w:eastAsia"), "仿宋_GB2312");
    EXPECT_EQ(attr(st->ppr(4), "w:jc", "w:val"), "center");
    // The rule below the number is FF0000, while the letterhead text keeps its source C00000.
    EXPECT_EQ(attr(st->ppr(4), "w:bottom", "w:color"), "FF0000");
    EXPECT_FALSE(st->lines_starting("  > 发文字号年份的括号已改为六角括号").empty());
    // The real title is the title.
    EXPECT_EQ(st->titles, std::vector<size_t>{6});
    // The addressee flush left with no indent at all, its leading blanks gone.
    EXPECT_EQ(st->text(7), "各区人民政府：");
    EXPECT_EQ(attr(st->ppr(7), "w:ind", "w:left"), "0");
    EXPECT_EQ(attr(st->ppr(7), "w:ind", "w:firstLine"), "0");
    // The input carried firstLineChars="200". It must be removed, because leaving it would indent
    // the line even though firstLine is 0.
    EXPECT_EQ(attr(st->ppr(7), "w:ind", "w:firstLineChars"), "<none>");
    // Attachment note: indented two characters (640 twips), names under the first item's name.
    EXPECT_EQ(attr(st->ppr(9), "w:ind", "w:hanging"), "1440");  // 附件：1. = 4.5 characters
    // Two characters are 640 twips, so one character is 320. The left indent is 640 + 1440 = 2080
    // and the hanging indent is 1440, so the first line starts at 640, and wrapped lines and item
    // 10 start under the first item's name.
    EXPECT_EQ(attr(st->ppr(9), "w:ind", "w:left"), "2080");
    EXPECT_EQ(attr(st->ppr(10), "w:ind", "w:left"), "2080");
    // The "2." item must not get an outline level.
    EXPECT_EQ(st->xml(10).find("w:outlineLvl"), std::string::npos);  // "2." is no level-3 heading
    // Signature centred over the date; the date at the right with four characters of space.
    EXPECT_EQ(attr(st->ppr(11), "w:jc", "w:val"), "center");
    EXPECT_EQ(attr(st->ppr(12), "w:jc", "w:val"), "right");
    // 1280 twips is four characters at 320 twips each.
    EXPECT_EQ(attr(st->ppr(12), "w:ind", "w:right"), "1280");
    EXPECT_EQ(st->text(12), "2024年3月15日");
    EXPECT_EQ(attr(st->ppr(13), "w:ind", "w:firstLine"), "640");
    // End block: 14 pt, one character (280 twips) in from each side, continuation after the colon,
    // thick rules outside and a thin one between, the date set apart by a right tab stop.
    EXPECT_EQ(attr(st->runs(14)[0], "w:sz", "w:val"), "28");
    EXPECT_EQ(attr(st->ppr(14), "w:ind", "w:hanging"), "840");
    EXPECT_EQ(attr(st->ppr(14), "w:ind", "w:left"), "1120");
    // Border sizes are in eighths of a point: the outer rules are 8 and the rule between is 6.
    EXPECT_EQ(attr(st->ppr(14), "w:top", "w:sz"), "8");
    EXPECT_EQ(attr(st->ppr(14), "w:bottom", "w:sz"), "6");
    EXPECT_EQ(attr(st->ppr(15), "w:bottom", "w:sz"), "8");
    // The run of spaces between issuer and date became a single tab, which the right tab stop
    // aligns.
    EXPECT_EQ(st->text(15), "江城市人民政府办公室\t2024年3月15日印发");
    EXPECT_EQ(attr(st->ppr(15), "w:tab", "w:val"), "right");
}

TEST(OfficialElementLayout, SwitchedOffTheStageChangesNothing) {
    const std::string body = p("江城市人民政府文件", kCenter, kRedRun) + p("江政发[2024]12号", kCenter) +
                             p("关于开展检查的通知", kCenter) + p("各区人民政府：") + p(kBody) + p("2024年3月15日");
    engine::Profile off = engine::default_profile();
    off["recognize_official_elements"] = false;
    auto st = harness::run_stages(body, false, off);
    // The fourth argument skips the stage by name. Turning the stage off in the profile must give
    // the same XML, block by block.
    auto without = harness::run_stages(body, false, engine::default_profile(), {"official_elements"});
    for (size_t i = 0; i < st->blocks.size(); ++i) EXPECT_EQ(st->xml(i), without->xml(i)) << i;
    // As always without it: the letterhead is taken as the title, the number keeps its brackets.
    EXPECT_EQ(st->titles.front(), 0u);
    // The number keeps its square brackets.
    EXPECT_EQ(st->text(1), "江政发[2024]12号");
}

TEST(OfficialElementLayout, AttachmentMarkerFoundWhateverItsRunsAndLeadingBlanks) {
    // Each run keeps its spaces through xml:space="preserve".
    auto run = [](const std::string& t) { return R"(<w:r><w:t xml:space="preserve">)" + t + "</w:t></w:r>"; };
    const std::vector<std::string> markers = {
        "<w:p>" + run(std::string(70, ' ')) + run("附件1") + "</w:p>",   // blanks longer than a paragraph's start
        "<w:p>" + run("   附") + run("件") + run("1") + "</w:p>",        // the word split across runs
    };
    for (const std::string& marker : markers) {
        SCOPED_TRACE(marker);
        auto st = harness::run_stages(p("关于开展检查的通知", kCenter) + p(kBody) + p("江城市人民政府") +
                                      p("2024年3月15日") + marker + p("检查方案", kCenter) + p(kBody) +
                                      p("2024年4月1日"));
        // The marker ends the main text: the date is the one above it, not the attachment's.
        EXPECT_EQ(attr(st->ppr(3), "w:jc", "w:val"), "right");
        EXPECT_NE(attr(st->ppr(7), "w:jc", "w:val"), "right");
    }
}
