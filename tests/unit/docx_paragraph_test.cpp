// Paragraphs: every operation on the paragraph's properties and content, compared with the exact
// XML it writes, and what the paragraph reads back.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "docx/document.h"
#include "docx/xml_writer.h"
#include "tests/support/docx_fixture.h"

using namespace docx;
namespace fs = std::filesystem;
using fixture::p;

namespace {

// Each test gets its own temporary directory, and TearDown deletes it with everything written
// there.
class DocxParagraph : public ::testing::Test {
protected:
    fs::path dir = fixture::temp_dir("qf_docx_para_");
    void TearDown() override { fs::remove_all(dir); }

    // The body's paragraphs, opened from a package holding `body`.
    std::unique_ptr<Document> open(const std::string& body) {
        // Every call writes to the same in.docx path, so a second call in one test replaces the
        // package that the first call wrote.
        fixture::write_body(dir / "in.docx", body);
        return Document::open(dir / "in.docx");
    }
};

// One operation on one paragraph: the paragraph as the file has it, and the whole w:p afterwards.
struct Case {
    // Printed with a failing comparison, so that a mismatch names the case and not just its index
    // in the vector.
    const char* name;
    // Must be exactly one body-level w:p, because run_cases pairs the n-th case with the n-th
    // paragraph it reads back.
    std::string before;
    // Takes a const Paragraph, so every setter it calls must be callable on a const handle; the
    // change lands in the XML that element() later returns.
    std::function<void(const Paragraph&)> op;
    // The whole serialised w:p expected after op, compared character for character, so attribute
    // order and element order count.
    std::string after;
};

// Applies each case to its own paragraph of one document and compares the serialised w:p.
void run_cases(const std::vector<Case>& cases, const std::function<std::unique_ptr<Document>(const std::string&)>& open) {
    // All cases share one document: each before is appended in order, and paragraph i of the
    // result belongs to case i.
    std::string body;
    for (const Case& c : cases) body += c.before;
    auto doc = open(body);
    auto paras = doc->paragraphs();
    // If any before held zero or several paragraphs, the indexes would pair the wrong cases, so
    // the loop must not run.
    ASSERT_EQ(paras.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        // Each op touches only its own paragraph, so one case's change cannot show up in another
        // case's expected XML.
        cases[i].op(paras[i]);
        EXPECT_EQ(xml::dump(paras[i].element()), cases[i].after) << cases[i].name;
    }
}

}  // namespace

TEST_F(DocxParagraph, AlignmentWritesTheSchemaValueAndReadsItBack) {
    // Each enum value paired with the w:jc value it writes; Justify writes "both", not "justify".
    const std::pair<Align, const char*> values[] = {
        {Align::Left, "left"},
        {Align::Center, "center"},
        {Align::Right, "right"},
        {Align::Justify, "both"},
        {Align::Distribute, "distribute"},
        {Align::MediumKashida, "mediumKashida"},
        {Align::HighKashida, "highKashida"},
        {Align::LowKashida, "lowKashida"},
        {Align::ThaiDistribute, "thaiDistribute"},
    };
    // A new document gives bare paragraphs, so the only properties in each dump are the ones
    // set_alignment writes.
    auto doc = Document::create_new();
    for (const auto& [align, jc] : values) {
        Paragraph para = doc->add_paragraph();
        para.set_alignment(align);
        // A w:pPr is created around the w:jc, because the new paragraph has no properties yet.
        EXPECT_EQ(xml::dump(para.element()), std::string("<w:p><w:pPr><w:jc w:val=\"") + jc + "\"/></w:pPr></w:p>");
        EXPECT_EQ(para.alignment(), align) << jc;
        // Writing the same value through the string overload must leave alignment_raw reading the
        // attribute exactly as written.
        para.set_alignment(std::string(jc));  // the string form writes the same
        EXPECT_EQ(para.alignment_raw(), jc);
    }
    // The writing direction's forms read as left and right; a value outside the schema, a w:jc
    // without a value and an alignment that only a style gives read as none.
    auto opened = open(p("甲", R"(<w:jc w:val="start"/>)") + p("乙", R"(<w:jc w:val="end"/>)") +
                       p("丙", R"(<w:jc w:val="justify"/>)") + p("丁") + p("戊", "<w:jc/>") +
                       p("己", R"(<w:pStyle w:val="Title"/>)"));
    // Paragraph order matches the p() calls: start, end, justify, no w:jc, w:jc without a value,
    // and a style only.
    auto ps = opened->paragraphs();
    EXPECT_EQ(ps[0].alignment(), Align::Left);
    // "end" maps to Right, as "start" maps to Left just above.
    EXPECT_EQ(ps[1].alignment(), Align::Right);
    EXPECT_EQ(ps[2].alignment(), std::nullopt);
    // The enum reading rejects "justify", but the raw reading still returns the attribute exactly
    // as written.
    EXPECT_EQ(ps[2].alignment_raw(), "justify");
    EXPECT_EQ(ps[3].alignment(), std::nullopt);
    EXPECT_EQ(ps[4].alignment(), std::nullopt);
    // The paragraph's style is not looked up, so an alignment given only by a style reads as none.
    EXPECT_EQ(ps[5].alignment(), std::nullopt);
}

TEST_F(DocxParagraph, SpacingOperationsWriteExactlyTheirAttributes) {
    // Zero is written as w:before="0", not treated as absent. Replacing the line rule rewrites
    // w:line and w:lineRule in place and leaves w:after alone. A multiple is stored in 240ths of a
    // line with rule auto: 1.15 × 240 = 276. Turning automatic spacing off writes both flags as
    // "0". Clearing removes the Lines and Autospacing attributes, keeps the twip values, and adds
    // no w:spacing where none existed.
    run_cases(
        {
            {"space before and after on a bare paragraph", "<w:p/>",
             [](const Paragraph& q) {
                 q.set_space_before_twips(0);
                 q.set_space_after_twips(120);
             },
             R"(<w:p><w:pPr><w:spacing w:before="0" w:after="120"/></w:pPr></w:p>)"},
            {"exact line spacing", "<w:p/>", [](const Paragraph& q) { q.set_line_spacing_twips(560, LineRule::Exact); },
             R"(<w:p><w:pPr><w:spacing w:line="560" w:lineRule="exact"/></w:pPr></w:p>)"},
            {"at-least line spacing replaces a multiple, attributes kept in place",
             R"(<w:p><w:pPr><w:spacing w:line="360" w:lineRule="auto" w:after="60"/></w:pPr></w:p>)",
             [](const Paragraph& q) { q.set_line_spacing_twips(300, LineRule::AtLeast); },
             R"(<w:p><w:pPr><w:spacing w:line="300" w:lineRule="atLeast" w:after="60"/></w:pPr></w:p>)"},
            {"line rule as a string", "<w:p/>", [](const Paragraph& q) { q.set_line_spacing_twips(440, "exact"); },
             R"(<w:p><w:pPr><w:spacing w:line="440" w:lineRule="exact"/></w:pPr></w:p>)"},
            {"multiple of single spacing, rounded", "<w:p/>",
             [](const Paragraph& q) { q.set_line_spacing_multiple(1.15); },
             R"(<w:p><w:pPr><w:spacing w:line="276" w:lineRule="auto"/></w:pPr></w:p>)"},
            {"automatic spacing off",
             R"(<w:p><w:pPr><w:spacing w:before="100" w:beforeAutospacing="1"/></w:pPr></w:p>)",
             [](const Paragraph& q) { q.set_auto_spacing_off(); },
             R"(<w:p><w:pPr><w:spacing w:before="100" w:beforeAutospacing="0" w:afterAutospacing="0"/></w:pPr></w:p>)"},
            {"spacing in lines and automatic spacing go, twips stay",
             R"(<w:p><w:pPr><w:spacing w:before="0" w:beforeLines="50" w:after="0" w:afterLines="50" )"
             R"(w:beforeAutospacing="1" w:afterAutospacing="1" w:line="560"/></w:pPr></w:p>)",
             [](const Paragraph& q) { q.clear_spacing_in_lines_and_auto(); },
             R"(<w:p><w:pPr><w:spacing w:before="0" w:after="0" w:line="560"/></w:pPr></w:p>)"},
            {"clearing creates nothing", "<w:p/>", [](const Paragraph& q) { q.clear_spacing_in_lines_and_auto(); },
             "<w:p/>"},
        },
        [this](const std::string& b) { return open(b); });
}

TEST_F(DocxParagraph, IndentOperationsKeepWhatTheyDoNotOwn) {
    // Setting one indent removes only its own character form and keeps the others.
    // set_first_line_indent_chars(2, 16) writes firstLineChars 200 (hundredths of a character) and
    // firstLine 2 × 16 pt × 20 = 640 twips, replacing a hanging indent. A negative first line
    // writes w:hanging with the absolute value, and set_indent_twips removes every character form
    // and every start/end form.
    run_cases(
        {
            {"left indent drops its character form",
             R"(<w:p><w:pPr><w:ind w:leftChars="200" w:left="420" w:firstLineChars="200"/></w:pPr></w:p>)",
             [](const Paragraph& q) { q.set_left_indent_twips(0); },
             R"(<w:p><w:pPr><w:ind w:left="0" w:firstLineChars="200"/></w:pPr></w:p>)"},
            {"right indent drops its character form",
             R"(<w:p><w:pPr><w:ind w:rightChars="100" w:right="210"/></w:pPr></w:p>)",
             [](const Paragraph& q) { q.set_right_indent_twips(567); },
             R"(<w:p><w:pPr><w:ind w:right="567"/></w:pPr></w:p>)"},
            {"first line in characters replaces a hanging indent",
             R"(<w:p><w:pPr><w:ind w:left="420" w:hanging="420" w:hangingChars="200"/></w:pPr></w:p>)",
             [](const Paragraph& q) { q.set_first_line_indent_chars(2, 16); },
             R"(<w:p><w:pPr><w:ind w:left="420" w:firstLineChars="200" w:firstLine="640"/></w:pPr></w:p>)"},
            {"zero characters", "<w:p/>", [](const Paragraph& q) { q.set_first_line_indent_chars(0, 16); },
             R"(<w:p><w:pPr><w:ind w:firstLineChars="0" w:firstLine="0"/></w:pPr></w:p>)"},
            {"first line in twips drops the hanging and both character forms",
             R"(<w:p><w:pPr><w:ind w:left="420" w:hanging="420" w:hangingChars="200" w:firstLineChars="200"/></w:pPr></w:p>)",
             [](const Paragraph& q) { q.set_first_line_indent_twips(0); },
             R"(<w:p><w:pPr><w:ind w:left="420" w:firstLine="0"/></w:pPr></w:p>)"},
            {"a negative first line is a hanging indent",
             R"(<w:p><w:pPr><w:ind w:firstLine="640" w:firstLineChars="200"/></w:pPr></w:p>)",
             [](const Paragraph& q) { q.set_first_line_indent_twips(-420); },
             R"(<w:p><w:pPr><w:ind w:hanging="420"/></w:pPr></w:p>)"},
            {"clearing the first line leaves the character forms",
             R"(<w:p><w:pPr><w:ind w:left="420" w:firstLine="640" w:firstLineChars="200"/></w:pPr></w:p>)",
             [](const Paragraph& q) { q.clear_first_line_indent_twips(); },
             R"(<w:p><w:pPr><w:ind w:left="420" w:firstLineChars="200"/></w:pPr></w:p>)"},
            {"clearing the hanging indent", R"(<w:p><w:pPr><w:ind w:hanging="420"/></w:pPr></w:p>)",
             [](const Paragraph& q) { q.clear_first_line_indent_twips(); }, R"(<w:p><w:pPr><w:ind/></w:pPr></w:p>)"},
            {"clearing creates nothing", R"(<w:p><w:pPr><w:jc w:val="left"/></w:pPr></w:p>)",
             [](const Paragraph& q) { q.clear_first_line_indent_twips(); },
             R"(<w:p><w:pPr><w:jc w:val="left"/></w:pPr></w:p>)"},
            {"all three indents, every character and start/end form gone",
             R"(<w:p><w:pPr><w:ind w:start="1" w:leftChars="1" w:endChars="2" w:firstLine="5" w:firstLineChars="3"/></w:pPr></w:p>)",
             [](const Paragraph& q) { q.set_indent_twips(100, 200, -300); },
             R"(<w:p><w:pPr><w:ind w:left="100" w:right="200" w:hanging="300"/></w:pPr></w:p>)"},
            {"all three indents, a first line", "<w:p/>", [](const Paragraph& q) { q.set_indent_twips(0, 0, 640); },
             R"(<w:p><w:pPr><w:ind w:left="0" w:right="0" w:firstLine="640"/></w:pPr></w:p>)"},
        },
        [this](const std::string& b) { return open(b); });
}

TEST_F(DocxParagraph, TabStopsBordersPaginationAndOutlineLevel) {
    // Width and space are in points. 1.0 pt becomes sz 8 and 1.5 pt becomes sz 12, in eighths of a
    // point. In the rounding case, 0.8 × 8 = 6.4 gives 6 and a space of 0.6 rounds to 1.
    const Paragraph::BorderLine thick{1.0, "000000", 1}, red{1.5, "FF0000", 11};
    run_cases(
        {
            {"tab stops replace the paragraph's own",
             R"(<w:p><w:pPr><w:tabs><w:tab w:val="left" w:pos="420"/></w:tabs></w:pPr></w:p>)",
             [](const Paragraph& q) {
                 // The new stops replace the old w:tab and are written in the order given, not
                 // sorted by position.
                 q.set_tab_stops({{Paragraph::TabStop::Right, 8845}, {Paragraph::TabStop::Center, 4000},
                                  {Paragraph::TabStop::Left, 100}});
             },
             R"(<w:p><w:pPr><w:tabs><w:tab w:val="right" w:pos="8845"/><w:tab w:val="center" w:pos="4000"/>)"
             R"(<w:tab w:val="left" w:pos="100"/></w:tabs></w:pPr></w:p>)"},
            {"borders in eighths of a point and whole points of distance, top before bottom", "<w:p/>",
             [&](const Paragraph& q) {
                 // Bottom is set before top, yet the output puts w:top first, so the edges follow
                 // the schema order and not the call order.
                 q.set_border(Paragraph::Edge::Bottom, red);
                 q.set_border(Paragraph::Edge::Top, thick);
             },
             R"(<w:p><w:pPr><w:pBdr><w:top w:val="single" w:sz="8" w:space="1" w:color="000000"/>)"
             R"(<w:bottom w:val="single" w:sz="12" w:space="11" w:color="FF0000"/></w:pBdr></w:pPr></w:p>)"},
            {"a paragraph border rounds to the nearest eighth", "<w:p/>",
             [](const Paragraph& q) { q.set_border(Paragraph::Edge::Bottom, {0.8, "000000", 0.6}); },
             R"(<w:p><w:pPr><w:pBdr><w:bottom w:val="single" w:sz="6" w:space="1" w:color="000000"/></w:pBdr></w:pPr></w:p>)"},
            {"pagination flags off, in schema order", R"(<w:p><w:pPr><w:jc w:val="both"/></w:pPr></w:p>)",
             [](const Paragraph& q) {
                 // Turning a flag off writes w:val="0", not a removal. The four elements go in
                 // schema order, ahead of the existing w:jc, whatever the call order.
                 q.set_widow_control(false);
                 q.set_keep_with_next(false);
                 q.set_keep_lines_together(false);
                 q.set_page_break_before(false);
             },
             R"(<w:p><w:pPr><w:keepNext w:val="0"/><w:keepLines w:val="0"/><w:pageBreakBefore w:val="0"/>)"
             R"(<w:widowControl w:val="0"/><w:jc w:val="both"/></w:pPr></w:p>)"},
            {"pagination flags on are bare elements",
             R"(<w:p><w:pPr><w:keepNext w:val="0"/><w:pageBreakBefore w:val="false"/></w:pPr></w:p>)",
             [](const Paragraph& q) {
                 // Turning a flag on writes a bare element, replacing both val="0" and
                 // val="false".
                 q.set_keep_with_next(true);
                 q.set_page_break_before(true);
                 q.set_widow_control(true);
                 q.set_keep_lines_together(true);
             },
             R"(<w:p><w:pPr><w:keepNext/><w:keepLines/><w:pageBreakBefore/><w:widowControl/></w:pPr></w:p>)"},
            {"outline level 1 is 0, after the alignment", R"(<w:p><w:pPr><w:jc w:val="both"/></w:pPr></w:p>)",
             [](const Paragraph& q) { q.set_outline_level(1); },
             R"(<w:p><w:pPr><w:jc w:val="both"/><w:outlineLvl w:val="0"/></w:pPr></w:p>)"},
            {"outline level replaced", R"(<w:p><w:pPr><w:outlineLvl w:val="3"/></w:pPr></w:p>)",
             [](const Paragraph& q) { q.set_outline_level(9); },
             R"(<w:p><w:pPr><w:outlineLvl w:val="8"/></w:pPr></w:p>)"},
            {"a new property goes to its place among the others",
             R"(<w:p><w:pPr><w:pStyle w:val="a"/><w:jc w:val="left"/><w:rPr><w:b/></w:rPr></w:pPr><w:r><w:t>甲</w:t></w:r></w:p>)",
             [](const Paragraph& q) {
                 // Each new property goes to its schema slot: keepNext right after pStyle, then
                 // spacing and ind, all before the existing jc and rPr.
                 q.set_space_before_twips(0);
                 q.set_left_indent_twips(0);
                 q.set_keep_with_next(false);
             },
             R"(<w:p><w:pPr><w:pStyle w:val="a"/><w:keepNext w:val="0"/><w:spacing w:before="0"/><w:ind w:left="0"/>)"
             R"(<w:jc w:val="left"/><w:rPr><w:b/></w:rPr></w:pPr><w:r><w:t>甲</w:t></w:r></w:p>)"},
        },
        [this](const std::string& b) { return open(b); });

    // The outline level value has spaces around the number, to show the raw reading does not trim
    // it.
    auto doc = open(p("甲", R"(<w:outlineLvl w:val=" 2 "/>)") + p("乙"));
    EXPECT_EQ(doc->paragraphs()[0].outline_level_raw(), " 2 ");
    // Absent gives nullopt. The next line checks that this read created no w:pPr.
    EXPECT_EQ(doc->paragraphs()[1].outline_level_raw(), std::nullopt);
    EXPECT_EQ(xml::dump(doc->paragraphs()[1].element()), R"(<w:p><w:r><w:t xml:space="preserve">乙</w:t></w:r></w:p>)");  // nothing made
    // Levels run from 1 to 9 and are stored as 0 to 8. 0, 10 and -1 each throw DocxError.
    for (int bad : {0, 10, -1}) EXPECT_THROW(doc->paragraphs()[1].set_outline_level(bad), DocxError) << bad;
}

// Each run with a size gets the spacing that makes its characters one pitch wide, rounded down;
// runs without a size are left alone.
TEST_F(DocxParagraph, CharacterPitchSpacesEverySizedRun) {
    auto doc = open(R"(<w:p><w:r><w:rPr><w:sz w:val="32"/></w:rPr><w:t>甲</w:t></w:r>)"
                    R"(<w:hyperlink><w:r><w:rPr><w:sz w:val="30"/></w:rPr><w:t>乙</w:t></w:r></w:hyperlink>)"
                    R"(<w:r><w:t>丙</w:t></w:r><w:r><w:rPr><w:spacing w:val="40"/><w:sz w:val="32"/></w:rPr><w:t>丁</w:t></w:r></w:p>)");
    Paragraph para = doc->paragraphs()[0];
    // Spacing is pitch minus font size, rounded down. sz 32 is 16 pt = 320 twips, so 315.5 − 320 =
    // −4.5 gives −5. sz 30 is 300 twips, so 15.5 gives 15. The run inside the hyperlink is
    // reached, the existing spacing 40 is replaced, and the run 丙, which has no size, is left
    // untouched.
    para.set_character_pitch_twips(315.5);
    EXPECT_EQ(xml::dump(para.element()),
              R"(<w:p><w:r><w:rPr><w:spacing w:val="-5"/><w:sz w:val="32"/></w:rPr><w:t>甲</w:t></w:r>)"
              R"(<w:hyperlink><w:r><w:rPr><w:spacing w:val="15"/><w:sz w:val="30"/></w:rPr><w:t>乙</w:t></w:r></w:hyperlink>)"
              R"(<w:r><w:t>丙</w:t></w:r><w:r><w:rPr><w:spacing w:val="-5"/><w:sz w:val="32"/></w:rPr><w:t>丁</w:t></w:r></w:p>)");
}

TEST_F(DocxParagraph, RunsAndFieldsAreAppendedAsWordWritesThem) {
    auto doc = Document::create_new();
    Paragraph para = doc->add_paragraph();
    // A tab becomes w:tab and a newline becomes w:br. Every text piece between them gets its own
    // w:t with xml:space="preserve".
    para.add_run("甲\t乙\n丙");
    // Without text, the result is an empty w:r.
    para.add_run();
    EXPECT_EQ(xml::dump(para.element()),
              R"(<w:p><w:r><w:t xml:space="preserve">甲</w:t><w:tab/><w:t xml:space="preserve">乙</w:t><w:br/>)"
              R"(<w:t xml:space="preserve">丙</w:t></w:r><w:r/></w:p>)");

    // The five runs of a complex field: begin, instruction, separate, result, end.
    const std::string field = R"(<w:r><w:fldChar w:fldCharType="begin"/></w:r>)"
                              R"(<w:r><w:instrText xml:space="preserve"> PAGE </w:instrText></w:r>)"
                              R"(<w:r><w:fldChar w:fldCharType="separate"/></w:r>)"
                              R"(<w:r><w:t xml:space="preserve">1</w:t></w:r>)"
                              R"(<w:r><w:fldChar w:fldCharType="end"/></w:r>)";
    Paragraph f = doc->add_paragraph();
    // Set before the field is added, to show that adding a field keeps the paragraph's w:pPr.
    f.set_alignment(Align::Center);
    EXPECT_EQ(f.add_field(" PAGE ", "1").size(), 5u);
    EXPECT_EQ(xml::dump(f.element()), R"(<w:p><w:pPr><w:jc w:val="center"/></w:pPr>)" + field + "</w:p>");
    // text() gives only the field's result, not its instruction.
    EXPECT_EQ(f.text(), "1");
    EXPECT_TRUE(f.has_field_codes());

    Paragraph page = doc->add_paragraph();
    // A prefix run, the five field runs and a suffix run: seven in all.
    std::vector<docx::Run> runs = page.add_page_number_field("— ", " —");
    ASSERT_EQ(runs.size(), 7u);
    // The expected field differs only in its instruction, which is "PAGE" with no surrounding
    // spaces; the copy replaces the six characters of " PAGE ".
    EXPECT_EQ(xml::dump(page.element()),
              R"(<w:p><w:r><w:t xml:space="preserve">— </w:t></w:r>)" +
                  std::string(field).replace(field.find(" PAGE "), 6, "PAGE") +
                  R"(<w:r><w:t xml:space="preserve"> —</w:t></w:r></w:p>)");
    EXPECT_EQ(runs.front().text(), "— ");
    EXPECT_EQ(runs.back().text(), " —");
    // Prefix, field result and suffix joined together.
    EXPECT_EQ(page.text(), "— 1 —");

    // Clearing keeps only the properties.
    f.clear();
    // Every run goes, and w:pPr is kept.
    EXPECT_EQ(xml::dump(f.element()), R"(<w:p><w:pPr><w:jc w:val="center"/></w:pPr></w:p>)");
}

TEST_F(DocxParagraph, TextIsTheRunsJoinedAcrossInlineContainers) {
    auto doc = open(
        R"(<w:p><w:r><w:t>见</w:t></w:r><w:hyperlink r:id="rIdLink"><w:r><w:t>网站</w:t></w:r></w:hyperlink>)"
        R"(<w:ins w:id="1" w:author="a"><w:r><w:t>新增</w:t></w:r></w:ins><w:del w:id="2" w:author="a"><w:r><w:delText>删去</w:delText></w:r></w:del>)"
        R"(<w:sdt><w:sdtContent><w:r><w:t>控件</w:t></w:r></w:sdtContent></w:sdt><w:smartTag><w:r><w:t>标记</w:t></w:r></w:smartTag>)"
        R"(<w:fldSimple w:instr="PAGE"><w:r><w:t>1</w:t></w:r></w:fldSimple></w:p>)"
        R"(<w:p><w:r><w:t xml:space="preserve">  正文	一</w:t><w:br/><w:t>二</w:t><w:noBreakHyphen/><w:ptab/><w:cr/></w:r></w:p>)");
    auto paras = doc->paragraphs();
    // Runs inside hyperlink, ins, sdtContent, smartTag and fldSimple all count; runs inside w:del
    // do not.
    EXPECT_EQ(paras[0].text(), "见网站新增控件标记1");  // the deletion is not the paragraph's text
    std::string joined;
    for (auto& run : paras[0].runs()) joined += run.text();
    // runs() reaches the same nested runs that text() reads, so joining them gives the same
    // string.
    EXPECT_EQ(joined, paras[0].text());
    // "见" is 3 UTF-8 bytes, below 4, so the next run "网站" is added whole, giving 9 bytes, and the
    // collection stops there.
    EXPECT_EQ(paras[0].text_start(4), "见网站");  // whole runs, up to the one that reaches 4 bytes
    // A tab character inside w:t is kept. w:br and w:cr read as newlines, w:noBreakHyphen as '-',
    // and w:ptab as a tab.
    EXPECT_EQ(paras[1].text(), "  正文\t一\n二-\t\n");
}

// What a paragraph holds, as the stages ask it: field codes, pictures, objects, borders, a section
// end, and whether its text opens with a page break.
TEST_F(DocxParagraph, QueriesOfWhatTheParagraphHolds) {
    // One expected result for each query, in the order the loop checks them.
    struct Q {
        const char* name;
        std::string p;
        bool fields, picture, object, border, section_end, page_break;
    };
    // A simple field is not a field code, and an empty w:pBdr is not a border. A page break counts
    // as first when only empty text or a run holding only properties comes before it. A line
    // break, a tab or a column break first makes it false.
    const std::vector<Q> cases = {
        {"plain", p("甲"), false, false, false, false, false, false},
        {"field marks", R"(<w:p><w:r><w:fldChar w:fldCharType="begin"/></w:r></w:p>)", true, false, false, false, false, false},
        {"field instruction alone", R"(<w:p><w:r><w:instrText>PAGE</w:instrText></w:r></w:p>)", true, false, false, false, false, false},
        {"a simple field is no field code", R"(<w:p><w:fldSimple w:instr="PAGE"><w:r><w:t>1</w:t></w:r></w:fldSimple></w:p>)", false, false, false, false, false, false},
        {"drawing", R"(<w:p><w:r><w:drawing/></w:r></w:p>)", false, true, false, false, false, false},
        {"VML picture deep inside", R"(<w:p><w:hyperlink><w:r><w:pict><v:shape/></w:pict></w:r></w:hyperlink></w:p>)", false, true, false, false, false, false},
        {"object", R"(<w:p><w:r><w:object/></w:r></w:p>)", false, false, true, false, false, false},
        {"border", p("甲", R"(<w:pBdr><w:bottom w:val="single"/></w:pBdr>)"), false, false, false, true, false, false},
        {"empty border container", p("甲", "<w:pBdr/>"), false, false, false, false, false, false},
        {"section end", p("甲", "<w:sectPr/>"), false, false, false, false, true, false},
        {"page break first", R"(<w:p><w:r><w:br w:type="page"/><w:t>甲</w:t></w:r></w:p>)", false, false, false, false, false, true},
        {"page break after empty text and a run of properties only",
         R"(<w:p><w:r><w:rPr><w:b/></w:rPr></w:r><w:r><w:t></w:t><w:br w:type="page"/></w:r></w:p>)", false, false, false, false, false, true},
        {"text before the page break", R"(<w:p><w:r><w:t>甲</w:t><w:br w:type="page"/></w:r></w:p>)", false, false, false, false, false, false},
        {"a line break first", R"(<w:p><w:r><w:br/><w:br w:type="page"/></w:r></w:p>)", false, false, false, false, false, false},
        {"a tab first", R"(<w:p><w:r><w:tab/><w:br w:type="page"/></w:r></w:p>)", false, false, false, false, false, false},
        {"a column break first", R"(<w:p><w:r><w:br w:type="column"/></w:r></w:p>)", false, false, false, false, false, false},
    };
    std::string body;
    for (const Q& q : cases) body += q.p;
    auto doc = open(body);
    auto paras = doc->paragraphs();
    // Each case must yield exactly one paragraph, or the pairing by index in the loop breaks.
    ASSERT_EQ(paras.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Q& q = cases[i];
        const Paragraph& para = paras[i];
        EXPECT_EQ(para.has_field_codes(), q.fields) << q.name;
        EXPECT_EQ(para.has_drawing_or_picture(), q.picture) << q.name;
        EXPECT_EQ(para.has_embedded_object(), q.object) << q.name;
        EXPECT_EQ(para.has_border(), q.border) << q.name;
        EXPECT_EQ(para.ends_section(), q.section_end) << q.name;
        EXPECT_EQ(para.starts_with_page_break(), q.page_break) << q.name;
    }
    // Index 5 is the VML case. v:shape is found even though it sits inside a hyperlink, a run and
    // w:pict.
    EXPECT_TRUE(paras[5].has_descendant("v:shape"));
}

TEST_F(DocxParagraph, FirstLineIndentReadsHangingAsNegative) {
    // The cases are a decimal value, both firstLine and hanging, left only, and no w:ind at all.
    auto doc = open(p("甲", R"(<w:ind w:firstLine="640.0"/>)") + p("乙", R"(<w:ind w:firstLine="640" w:hanging="420"/>)") +
                    p("丙", R"(<w:ind w:left="420"/>)") + p("丁"));
    auto ps = doc->paragraphs();
    // "640.0" is read as 640.
    EXPECT_EQ(ps[0].first_line_indent_twips(), 640);
    // When both are present, hanging wins and reads as negative.
    EXPECT_EQ(ps[1].first_line_indent_twips(), -420);
    // An indent with no first-line or hanging value reads as none, just like a paragraph with no
    // w:ind.
    EXPECT_EQ(ps[2].first_line_indent_twips(), std::nullopt);
    EXPECT_EQ(ps[3].first_line_indent_twips(), std::nullopt);
}
