// Runs: character properties compared with the exact XML they write, and the text operations
// (rewriting, splitting, trimming) keeping everything that is not text in its place.
#include <gtest/gtest.h>

#include <functional>

#include "docx/document.h"
#include "docx/xml_writer.h"
#include "tests/support/docx_fixture.h"

using namespace docx;
namespace fs = std::filesystem;

namespace {

// Each test gets its own directory from fixture::temp_dir, and TearDown deletes it with everything
// inside once the test ends.
class DocxRun : public ::testing::Test {
protected:
    fs::path dir = fixture::temp_dir("qf_docx_run_");
    void TearDown() override { fs::remove_all(dir); }

    // One paragraph per run snippet, opened from a package.
    std::unique_ptr<Document> open(const std::vector<std::string>& runs) {
        std::string body;
        for (const std::string& r : runs) body += "<w:p>" + r + "</w:p>";
        fixture::write_body(dir / "in.docx", body);
        return Document::open(dir / "in.docx");
    }
};

}  // namespace

// Each case starts from one run's XML, applies setters through a const Run, and compares the exact
// dump of that run. Attribute order and child order therefore both count.
TEST_F(DocxRun, PropertiesWriteExactlyTheirElementsInSchemaOrder) {
    struct Case {
        const char* name;
        std::string before;
        std::function<void(const docx::Run&)> op;
        std::string after;
    };
    // Worked values: 15.75 pt is 31.5 half points, written as 31 because the fraction is cut; 16
    // pt gives 32. set_fonts puts its first name in w:eastAsia and its second in w:ascii and
    // w:hAnsi. Each theme attribute, cstheme included, is dropped, while w:cs keeps Arial. The
    // colour case keeps only w:val.
    const std::vector<Case> cases = {
        {"fonts on a bare run", "<w:r/>", [](const docx::Run& r) { r.set_fonts("仿宋_GB2312", "Times New Roman"); },
         R"(<w:r><w:rPr><w:rFonts w:eastAsia="仿宋_GB2312" w:ascii="Times New Roman" w:hAnsi="Times New Roman"/></w:rPr></w:r>)"},
        {"fonts: every theme font goes, the complex-script name stays, attributes stay in place",
         R"(<w:r><w:rPr><w:rFonts w:ascii="Arial" w:asciiTheme="minorHAnsi" w:hAnsiTheme="minorHAnsi" )"
         R"(w:eastAsiaTheme="minorEastAsia" w:cstheme="minorBidi" w:csTheme="minorBidi" w:cs="Arial"/></w:rPr></w:r>)",
         [](const docx::Run& r) { r.set_fonts("黑体", "黑体"); },
         R"(<w:r><w:rPr><w:rFonts w:ascii="黑体" w:cs="Arial" w:eastAsia="黑体" w:hAnsi="黑体"/></w:rPr></w:r>)"},
        {"size in half points, cut down", "<w:r/>", [](const docx::Run& r) { r.set_size_pt(15.75); },
         R"(<w:r><w:rPr><w:sz w:val="31"/></w:rPr></w:r>)"},
        {"colour replaces theme colours", R"(<w:r><w:rPr><w:color w:val="FF0000" w:themeColor="accent1"/></w:rPr></w:r>)",
         [](const docx::Run& r) { r.set_color("000000"); }, R"(<w:r><w:rPr><w:color w:val="000000"/></w:rPr></w:r>)"},
        {"bold and italic on", R"(<w:r><w:rPr><w:b w:val="0"/></w:rPr></w:r>)",
         [](const docx::Run& r) {
             // Bold on rewrites the existing w:b w:val="0" as the bare element, and the new w:i is
             // placed after it.
             r.set_bold(true);
             r.set_italic(true);
         },
         R"(<w:r><w:rPr><w:b/><w:i/></w:rPr></w:r>)"},
        {"bold and italic off", "<w:r/>",
         [](const docx::Run& r) {
             // Off is written as w:val="0", not by leaving the element out.
             r.set_bold(false);
             r.set_italic(false);
         },
         R"(<w:r><w:rPr><w:b w:val="0"/><w:i w:val="0"/></w:rPr></w:r>)"},
        {"not set removes", R"(<w:r><w:rPr><w:b/><w:i/><w:u w:val="single"/></w:rPr></w:r>)",
         [](const docx::Run& r) {
             // nullopt removes the element outright, so only w:i is left.
             r.set_bold(std::nullopt);
             r.set_underline(std::nullopt);
         },
         R"(<w:r><w:rPr><w:i/></w:rPr></w:r>)"},
        {"underline", "<w:r/>", [](const docx::Run& r) { r.set_underline("double"); },
         R"(<w:r><w:rPr><w:u w:val="double"/></w:rPr></w:r>)"},
        {"a run font as the engine sets it, in schema order", R"(<w:r><w:t>甲</w:t></w:r>)",
         [](const docx::Run& r) {
             // The calls go size, colour, fonts, bold, yet the output reads rFonts, b, color, sz.
             // Each element is inserted at its schema position, and the new w:rPr goes in front of
             // the existing w:t.
             r.set_size_pt(16);
             r.set_color("000000");
             r.set_fonts("仿宋_GB2312", "仿宋_GB2312");
             r.set_bold(true);
         },
         R"(<w:r><w:rPr><w:rFonts w:eastAsia="仿宋_GB2312" w:ascii="仿宋_GB2312" w:hAnsi="仿宋_GB2312"/><w:b/>)"
         R"(<w:color w:val="000000"/><w:sz w:val="32"/></w:rPr><w:t>甲</w:t></w:r>)"},
        {"clearing the properties", R"(<w:r><w:rPr><w:b/><w:sz w:val="44"/></w:rPr><w:t>甲</w:t></w:r>)",
         [](const docx::Run& r) { r.clear_properties(); }, R"(<w:r><w:t>甲</w:t></w:r>)"},
        {"clearing none", R"(<w:r><w:t>甲</w:t></w:r>)", [](const docx::Run& r) { r.clear_properties(); },
         R"(<w:r><w:t>甲</w:t></w:r>)"},
    };
    // All cases share one document, so case i is checked on the first run of paragraph i.
    std::vector<std::string> runs;
    for (const Case& c : cases) runs.push_back(c.before);
    auto doc = open(runs);
    auto paras = doc->paragraphs();
    for (size_t i = 0; i < cases.size(); ++i) {
        docx::Run run = paras[i].runs().at(0);
        // The op edits the run's XML, and the dump of run.element() that follows shows the change.
        cases[i].op(run);
        EXPECT_EQ(xml::dump(run.element()), cases[i].after) << cases[i].name;
    }
}

TEST_F(DocxRun, PropertiesReadBack) {
    // Reads checked below: font_name gives w:ascii, not w:eastAsia. A size of 21 half points reads
    // as 10.5. w:val="off" reads false and "1" reads true. A bare w:u reads "single". Spacing -5
    // keeps its sign. A size of "x" gives nullopt rather than failing.
    auto doc = open({R"(<w:r><w:rPr><w:rFonts w:ascii="Arial" w:eastAsia="宋体"/><w:b w:val="off"/><w:i/>)"
                     R"(<w:color w:val="FF0000"/><w:spacing w:val="-5"/><w:sz w:val="21"/><w:u/></w:rPr></w:r>)",
                     R"(<w:r><w:rPr><w:b w:val="1"/><w:sz w:val="x"/></w:rPr></w:r>)", "<w:r/>"});
    auto ps = doc->paragraphs();
    docx::Run a = ps[0].runs()[0], b = ps[1].runs()[0], c = ps[2].runs()[0];
    EXPECT_EQ(a.font_name(), "Arial");
    EXPECT_EQ(a.size_pt(), 10.5);
    EXPECT_EQ(a.color(), "FF0000");
    EXPECT_EQ(a.character_spacing_twips(), -5);
    EXPECT_EQ(a.bold(), false);
    EXPECT_EQ(a.italic(), true);
    EXPECT_EQ(a.underline(), "single");  // w:u without a value
    EXPECT_EQ(b.bold(), true);
    EXPECT_EQ(b.size_pt(), std::nullopt);
    // A bare run answers nullopt for each property read here.
    for (auto v : {c.bold(), c.italic()}) EXPECT_EQ(v, std::nullopt);
    EXPECT_EQ(c.font_name(), std::nullopt);
    EXPECT_EQ(c.underline(), std::nullopt);
    EXPECT_EQ(xml::dump(c.element()), "<w:r/>");  // reading makes nothing
}

// Only the w:t characters that differ are rewritten, and a rewritten w:t gains
// xml:space="preserve". Untouched w:t elements keep their form. Elements that are not text stay in
// place unless the new text drops what they stand for.
TEST_F(DocxRun, SetTextTouchesOnlyTheChangedCharacters) {
    struct Case {
        std::string run_xml, new_text, after, name;
    };
    // In "bracket" only the first character changes, so the w:t splits into the changed character
    // and the rest, both written with preserve. In the page-break case the break reads as "\n", so
    // "a\nc" keeps "a" and the break and rewrites only the last w:t. A leading w:tab that the new
    // text lacks is removed. Empty text leaves a bare w:r.
    const std::vector<Case> cases = {
        {R"(<w:r><w:rPr><w:b/></w:rPr><w:t xml:space="preserve">  abc</w:t></w:r>)", "abc",
         R"(<w:r><w:rPr><w:b/></w:rPr><w:t xml:space="preserve">abc</w:t></w:r>)", "leading spaces"},
        {R"(<w:r><w:tab/><w:t>abc</w:t></w:r>)", "abc", R"(<w:r><w:t>abc</w:t></w:r>)", "leading tab element dropped"},
        {R"(<w:r><w:fldChar w:fldCharType="begin"/><w:t xml:space="preserve"> x</w:t></w:r>)", "x",
         R"(<w:r><w:fldChar w:fldCharType="begin"/><w:t xml:space="preserve">x</w:t></w:r>)", "field character kept"},
        {R"(<w:r><w:t>(一)总体(试行)</w:t></w:r>)", "（一)总体(试行)",
         R"(<w:r><w:t xml:space="preserve">（</w:t><w:t xml:space="preserve">一)总体(试行)</w:t></w:r>)", "bracket"},
        {R"(<w:r><w:t>a</w:t><w:br w:type="page"/><w:t>b</w:t></w:r>)", "a\nc",
         R"(<w:r><w:t>a</w:t><w:br w:type="page"/><w:t xml:space="preserve">c</w:t></w:r>)", "page break kept in place"},
        {R"(<w:r><w:t>abc</w:t><w:drawing/><w:t>def</w:t></w:r>)", "abXYef",
         R"(<w:r><w:t xml:space="preserve">abXY</w:t><w:drawing/><w:t xml:space="preserve">ef</w:t></w:r>)", "drawing between"},
        {R"(<w:r><w:t>一</w:t></w:r>)", "一\t二\n三",
         R"(<w:r><w:t>一</w:t><w:tab/><w:t xml:space="preserve">二</w:t><w:br/><w:t xml:space="preserve">三</w:t></w:r>)",
         "tabs and breaks written as elements"},
        {R"(<w:r><w:t>……</w:t></w:r>)", "", "<w:r/>", "emptied"},
        {R"(<w:r><w:t>同</w:t></w:r>)", "同", R"(<w:r><w:t>同</w:t></w:r>)", "unchanged"},
    };
    std::vector<std::string> runs;
    for (const Case& c : cases) runs.push_back(c.run_xml);
    auto doc = open(runs);
    auto paras = doc->paragraphs();
    for (size_t i = 0; i < cases.size(); ++i) {
        docx::Run run = paras[i].runs()[0];
        run.set_text(cases[i].new_text);
        // text() must return exactly the string that was set, with w:tab read as "\t" and breaks
        // as "\n".
        EXPECT_EQ(run.text(), cases[i].new_text) << cases[i].name;
        EXPECT_EQ(xml::dump(run.element()), cases[i].after) << cases[i].name;
    }
    // What was written reads back the same after a save.
    doc->save(dir / "o.docx");
    // Reopening the saved file checks that the written XML parses back to the same paragraph
    // texts, not just the tree in memory.
    auto reopened = Document::open(dir / "o.docx");
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(reopened->paragraphs()[i].text(), cases[i].new_text) << cases[i].name;
}

TEST_F(DocxRun, SplitAndTrimKeepPropertiesAndNonTextContent) {
    auto doc = open({R"(<w:r w:rsidR="00A1"><w:rPr><w:b/></w:rPr><w:t>一、总体</w:t><w:br/><w:t>要求</w:t></w:r>)",
                     R"(<w:r><w:rPr><w:i/></w:rPr><w:t>甲乙</w:t><w:drawing/><w:t>丙</w:t></w:r>)",
                     R"(<w:r><w:t xml:space="preserve"> 	</w:t><w:tab/><w:t>　正文</w:t></w:r>)"});
    auto ps = doc->paragraphs();
    // split(2) cuts after the second character. The original run keeps the first part, and a new
    // run placed after it takes the rest. Both carry w:rsidR="00A1" and the same w:rPr. The two
    // pieces of the cut w:t gain preserve, while the w:br and the later w:t move across unchanged.
    docx::Run second = ps[0].runs()[0].split(2);
    EXPECT_EQ(xml::dump(ps[0].element()),
              R"(<w:p><w:r w:rsidR="00A1"><w:rPr><w:b/></w:rPr><w:t xml:space="preserve">一、</w:t></w:r>)"
              R"(<w:r w:rsidR="00A1"><w:rPr><w:b/></w:rPr><w:t xml:space="preserve">总体</w:t><w:br/><w:t>要求</w:t></w:r></w:p>)");
    EXPECT_EQ(second.text(), "总体\n要求");
    // A split right before non-text content leaves it with the first part.
    ps[1].runs()[0].split(2);
    // The drawing stays in the first run with "甲乙", and the new run holds only the text after it.
    EXPECT_EQ(xml::dump(ps[1].element()),
              R"(<w:p><w:r><w:rPr><w:i/></w:rPr><w:t>甲乙</w:t><w:drawing/></w:r>)"
              R"(<w:r><w:rPr><w:i/></w:rPr><w:t>丙</w:t></w:r></w:p>)");

    docx::Run blank = ps[2].runs()[0];
    // Four characters count: the space and the tab character in the first w:t, the w:tab element,
    // and the ideographic space.
    EXPECT_EQ(blank.leading_whitespace(), 4u);  // blank, tab, tab element, ideographic space
    // Removing 3 takes the space and the tab character, which empties the first w:t so it is
    // dropped, then takes the w:tab element. The ideographic space, the fourth, stays, so its w:t
    // keeps its original form.
    blank.remove_leading(3);
    EXPECT_EQ(xml::dump(blank.element()), R"(<w:r><w:t>　正文</w:t></w:r>)");  // the last w:t untouched
}

TEST_F(DocxRun, LeadingWhitespaceStopsAtPageBreaksAndText) {
    // Expected counts: two spaces give 2. A space, a plain w:br and a space give 3. A page break
    // stops the count, so that case gives 1. A column break gives 0, and so does a
    // w:noBreakHyphen, which stops the count before the space. w:fldChar is passed over and w:ptab
    // counts, giving 1. An empty run gives 0.
    const std::pair<std::string, size_t> cases[] = {
        {R"(<w:r><w:t xml:space="preserve">  甲</w:t></w:r>)", 2},
        {R"(<w:r><w:t xml:space="preserve"> </w:t><w:br/><w:t xml:space="preserve"> 甲</w:t></w:r>)", 3},
        {R"(<w:r><w:t xml:space="preserve"> </w:t><w:br w:type="page"/><w:t xml:space="preserve"> </w:t></w:r>)", 1},
        {R"(<w:r><w:br w:type="column"/></w:r>)", 0},
        {R"(<w:r><w:noBreakHyphen/><w:t xml:space="preserve"> </w:t></w:r>)", 0},
        {R"(<w:r><w:rPr><w:b/></w:rPr><w:fldChar w:fldCharType="begin"/><w:ptab/></w:r>)", 1},
        {"<w:r/>", 0},
    };
    std::vector<std::string> runs;
    for (const auto& c : cases) runs.push_back(c.first);
    auto doc = open(runs);
    auto ps = doc->paragraphs();
    // The run's XML is attached to each failure so the failing case is easy to spot.
    for (size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(ps[i].runs()[0].leading_whitespace(), cases[i].second) << runs[i];
}

TEST_F(DocxRun, OnlyTextRunsCanBeToldAndRemoved) {
    // All four runs sit in one paragraph: text only with properties, a tab, text with a break, and
    // an empty run.
    auto doc = open({R"(<w:r><w:rPr><w:b/></w:rPr><w:t> </w:t><w:t>甲</w:t></w:r><w:r><w:tab/></w:r>)"
                     R"(<w:r><w:t>乙</w:t><w:br/></w:r><w:r/>)"});
    Paragraph para = doc->paragraphs()[0];
    auto runs = para.runs();
    ASSERT_EQ(runs.size(), 4u);
    // w:rPr and w:t do not count against a run, and an empty run counts as text only. w:tab and
    // w:br do count against it.
    EXPECT_TRUE(runs[0].holds_only_text());
    EXPECT_FALSE(runs[1].holds_only_text());
    EXPECT_FALSE(runs[2].holds_only_text());
    EXPECT_TRUE(runs[3].holds_only_text());
    // remove() deletes the whole w:r, and runs 1 and 2 stay in their order.
    runs[0].remove();
    runs[3].remove();
    EXPECT_EQ(xml::dump(para.element()), R"(<w:p><w:r><w:tab/></w:r><w:r><w:t>乙</w:t><w:br/></w:r></w:p>)");
}
