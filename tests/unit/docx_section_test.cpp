// Sections and footers: page size and margins, the character grid, footers made or inherited, and
// the exact XML of what they write.
#include <gtest/gtest.h>

#include "docx/document.h"
#include "docx/xml_writer.h"
#include "tests/support/docx_fixture.h"

using namespace docx;
namespace fs = std::filesystem;
using fixture::p;

namespace {

// A per-test temporary directory, deleted with its contents in TearDown.
class DocxSection : public ::testing::Test {
protected:
    fs::path dir = fixture::temp_dir("qf_docx_sect_");
    void TearDown() override { fs::remove_all(dir); }
};

}  // namespace

TEST_F(DocxSection, MarginsAndPageSizeWriteTheirAttributesWhereTheyAre) {
    // The first section's w:sectPr sits inside a paragraph's w:pPr and the second is the body's
    // own. sections() returns them in that document order.
    fixture::DocxPackage s;
    s.body = p("一") +
             R"(<w:p><w:pPr><w:sectPr><w:pgSz w:w="16838" w:h="11906" w:orient="landscape"/><w:cols w:space="425"/>)"
             R"(<w:docGrid w:type="linesAndChars" w:linePitch="579" w:charSpace="-842"/></w:sectPr></w:pPr></w:p>)" +
             p("二") +
             R"(<w:sectPr><w:pgMar w:top="1440" w:right="1800" w:bottom="1440" w:left="1800" w:header="851"/>)"
             R"(<w:docGrid w:type="lines" w:linePitch="312"/></w:sectPr>)";
    fixture::write_docx(dir / "s.docx", s);
    auto doc = Document::open(dir / "s.docx");
    auto secs = doc->sections();
    ASSERT_EQ(secs.size(), 2u);

    // The first section has no margins yet: w:pgMar is made after w:pgSz; its attributes come in
    // the order they are set.
    secs[0].set_margin(PageMargin::Top, 2098);
    // The new w:pgMar is placed after w:pgSz and before w:cols. Its attributes follow the order of
    // these calls: top, bottom, left, right, footer.
    secs[0].set_margin(PageMargin::Bottom, 1984);
    secs[0].set_margin(PageMargin::Left, 1587);
    secs[0].set_margin(PageMargin::Right, 1474);
    secs[0].set_margin(PageMargin::Footer, 1417);
    // The width and height are rewritten in place on w:pgSz, and w:orient is left as it was.
    secs[0].set_page_size(11906, 16838);
    // The return value tells whether a grid was removed: true the first time, false once none is
    // left.
    EXPECT_TRUE(secs[0].remove_document_grid());
    EXPECT_FALSE(secs[0].remove_document_grid());
    EXPECT_EQ(xml::dump(secs[0].element()),
              R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838" w:orient="landscape"/>)"
              R"(<w:pgMar w:top="2098" w:bottom="1984" w:left="1587" w:right="1474" w:footer="1417"/>)"
              R"(<w:cols w:space="425"/></w:sectPr>)");

    // The last one keeps its attributes' order; the string form of a side writes the same.
    secs[1].set_margin("footer", 992);
    // Existing attributes keep their place and value order. Footer and gutter are new, so they are
    // appended after w:header, and a gutter of 0 is still written.
    secs[1].set_margin(PageMargin::Left, 1587);
    secs[1].set_margin(PageMargin::Gutter, 0);
    EXPECT_EQ(xml::dump(secs[1].element()),
              R"(<w:sectPr><w:pgMar w:top="1440" w:right="1800" w:bottom="1440" w:left="1587" w:header="851" )"
              R"(w:footer="992" w:gutter="0"/><w:docGrid w:type="lines" w:linePitch="312"/></w:sectPr>)");
    // A line grid snaps lines too; a grid of type "default" snaps nothing but goes as well.
    EXPECT_TRUE(secs[1].remove_document_grid());
    EXPECT_EQ(xml::dump(secs[1].element()),
              R"(<w:sectPr><w:pgMar w:top="1440" w:right="1800" w:bottom="1440" w:left="1587" w:header="851" )"
              R"(w:footer="992" w:gutter="0"/></w:sectPr>)");

    // Sides can be named by enum or by string, and an explicit 0 reads back as 0 rather than as
    // absent.
    EXPECT_EQ(secs[1].margin(PageMargin::Header), 851);
    EXPECT_EQ(secs[1].margin("right"), 1800);
    EXPECT_EQ(secs[1].margin(PageMargin::Gutter), 0);
    // Text width is page width minus the left and right margins: 11906 - 1587 - 1474 = 8845. The
    // second section has no w:pgSz, so both page_width and text_width are nullopt.
    EXPECT_EQ(secs[0].page_height(), 16838);
    EXPECT_EQ(secs[0].text_width(), 11906 - 1587 - 1474);
    EXPECT_EQ(secs[1].page_width(), std::nullopt);
    EXPECT_EQ(secs[1].text_width(), std::nullopt);
}

TEST_F(DocxSection, FootersAreCreatedOrInheritedAndSettingsMadeWhenAbsent) {
    fixture::DocxPackage s;
    // With no settings part in the package, setting the switch below has to create
    // word/settings.xml along with its relationship and content-type override.
    s.with_settings = false;
    // Only the first section references a footer, the default one; the second section has no
    // reference of its own.
    s.body = p("一") + R"(<w:p><w:pPr><w:sectPr><w:footerReference w:type="default" r:id="rIdfooter1"/><w:pgMar w:top="1" w:bottom="1" w:left="1" w:right="1"/></w:sectPr></w:pPr></w:p>)" +
             p("二") + R"(<w:sectPr><w:pgSz w:w="16838" w:h="11906" w:orient="landscape"/><w:pgMar w:top="1" w:bottom="1" w:left="1" w:right="1" w:footer="2"/><w:cols/></w:sectPr>)";
    s.footers["footer1.xml"] = p("旧页脚");
    fixture::write_docx(dir / "f.docx", s);
    auto doc = Document::open(dir / "f.docx");
    auto secs = doc->sections();
    ASSERT_EQ(secs.size(), 2u);
    // The second section inherits the first one's default footer.
    EXPECT_FALSE(secs[1].has_own_footer(HeaderFooterType::Default));
    EXPECT_EQ(secs[1].footer(HeaderFooterType::Default).paragraphs()[0].text(), "旧页脚");
    // No even footer anywhere: one is made for the first section, and the second inherits it.
    Footer even = secs[0].footer(HeaderFooterType::Even);
    const std::string ftr = R"(<w:ftr xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
                            R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)";
    EXPECT_EQ(xml::dump(even.element()), ftr + "<w:p/></w:ftr>");
    even.paragraphs()[0].add_run("偶数页");
    even.add_paragraph();
    EXPECT_EQ(xml::dump(even.element()),
              ftr + R"(<w:p><w:r><w:t xml:space="preserve">偶数页</w:t></w:r></w:p><w:p/></w:ftr>)");
    // has_own_footer also accepts the type's string name.
    EXPECT_TRUE(secs[0].has_own_footer("even"));
    // The new reference sits with the other references, before the page settings.
    EXPECT_EQ(xml::dump(secs[0].element()),
              R"(<w:sectPr><w:footerReference w:type="default" r:id="rIdfooter1"/><w:footerReference w:type="even" r:id="rId1"/>)"
              R"(<w:pgMar w:top="1" w:bottom="1" w:left="1" w:right="1"/></w:sectPr>)");
    // The second section has no even reference of its own and reaches the new footer by
    // inheritance.
    EXPECT_EQ(secs[1].footer("even").paragraphs()[0].text(), "偶数页");
    EXPECT_FALSE(secs[1].has_own_footer(HeaderFooterType::Even));
    EXPECT_FALSE(doc->even_and_odd_headers());
    doc->set_even_and_odd_headers(true);
    EXPECT_TRUE(doc->even_and_odd_headers());
    doc->save(dir / "o.docx");

    auto re = Document::open(dir / "o.docx");
    // The switch survives the save and reopen, and so does the even footer's text.
    EXPECT_TRUE(re->even_and_odd_headers());
    EXPECT_EQ(re->sections()[0].footer("even").paragraphs()[0].text(), "偶数页");
    // The settings part made on save holds only the switch, after an XML declaration and with a
    // trailing newline.
    EXPECT_EQ(fixture::read_part(dir / "o.docx", "word/settings.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              R"(<w:settings xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:evenAndOddHeaders/></w:settings>)"
              "\n");
    // The new footer is named footer2.xml, after the existing footer1.xml, and it gets its own
    // content-type override.
    std::string ct = fixture::read_part(dir / "o.docx", "[Content_Types].xml");
    EXPECT_NE(ct.find(R"(<Override PartName="/word/footer2.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml"/>)"),
              std::string::npos) << ct;
    EXPECT_NE(ct.find(R"(<Override PartName="/word/settings.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml"/>)"),
              std::string::npos) << ct;
    std::string rels = fixture::read_part(dir / "o.docx", "word/_rels/document.xml.rels");
    // The footer relationship is rId1, matching the r:id written into the sectPr, and settings
    // takes the next id, rId2.
    EXPECT_NE(rels.find(R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer" Target="footer2.xml"/>)"),
              std::string::npos) << rels;
    EXPECT_NE(rels.find(R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings" Target="settings.xml"/>)"),
              std::string::npos) << rels;
}

// Blank paragraphs at a footer's end go (blanks and spaces alike); a picture, a field or text stops
// the removal, and paragraphs before a non-blank one stay.
TEST_F(DocxSection, FooterLosesTheBlankParagraphsAtItsEnd) {
    const std::string picture = R"(<w:p><w:r><w:drawing/></w:r></w:p>)";
    const std::string field = R"(<w:p><w:r><w:fldChar w:fldCharType="begin"/></w:r></w:p>)";
    // Cases: an empty paragraph and a paragraph of spaces, the ideographic one included, both go.
    // A blank paragraph ahead of the text stays. A picture or a field counts as content. A footer
    // holding only a blank paragraph ends with no children at all.
    const std::pair<std::string, std::string> cases[] = {
        {p("— 1 —") + "<w:p/>" + p(" \u3000"), p("— 1 —")},
        {"<w:p/>" + p("— 1 —") + "<w:p/>", "<w:p/>" + p("— 1 —")},
        {p("— 1 —") + picture + "<w:p/>", p("— 1 —") + picture},
        {p("— 1 —") + field, p("— 1 —") + field},
        {"<w:p/>", ""},
    };
    for (const auto& [before, after] : cases) {
        fixture::DocxPackage s;
        // The package is rebuilt for every case, overwriting b.docx, so one case's edits never
        // reach the next.
        s.body = p("一") + R"(<w:sectPr><w:footerReference w:type="default" r:id="rIdfooter1"/></w:sectPr>)";
        s.footers["footer1.xml"] = before;
        fixture::write_docx(dir / "b.docx", s);
        auto doc = Document::open(dir / "b.docx");
        Footer f = doc->sections()[0].footer(HeaderFooterType::Default);
        f.remove_trailing_blank_paragraphs();
        std::string children;
        // Only the children of w:ftr are compared, which keeps the root's namespace declarations
        // out of the expected strings.
        for (xmlNode* c : xml::element_children(f.element())) children += xml::dump(c);
        EXPECT_EQ(children, after) << before;
    }
}

// The switch for odd and even pages: on is the bare element whatever value it had, off removes it.
TEST_F(DocxSection, EvenAndOddHeadersSwitchInTheSettings) {
    // Any value other than "0" or "off" reads as on, and so does the bare element; a missing
    // element reads as off.
    const std::pair<std::string, bool> read[] = {
        {"", false}, {"<w:evenAndOddHeaders/>", true}, {R"(<w:evenAndOddHeaders w:val="0"/>)", false},
        {R"(<w:evenAndOddHeaders w:val="off"/>)", false}, {R"(<w:evenAndOddHeaders w:val="true"/>)", true}};
    for (const auto& [inner, on] : read) {
        fixture::DocxPackage s;
        s.body = p("甲") + fixture::kSectPr;
        // w:zoom before and w:compat after let the checks below confirm the switch is written in
        // place between them.
        s.settings_inner = R"(<w:zoom w:percent="100"/>)" + inner + R"(<w:compat/>)";
        fixture::write_docx(dir / "e.docx", s);
        auto doc = Document::open(dir / "e.docx");
        EXPECT_EQ(doc->even_and_odd_headers(), on) << inner;
        // Turning it on from any starting value leaves the bare element, without w:val.
        doc->set_even_and_odd_headers(true);
        doc->save(dir / "on.docx");
        EXPECT_NE(fixture::read_part(dir / "on.docx", "word/settings.xml").find(R"(<w:zoom w:percent="100"/><w:evenAndOddHeaders/><w:compat/>)"),
                  std::string::npos) << inner;
        // Off removes the element, leaving w:zoom and w:compat next to each other.
        doc->set_even_and_odd_headers(false);
        doc->save(dir / "off.docx");
        EXPECT_NE(fixture::read_part(dir / "off.docx", "word/settings.xml").find(R"(<w:zoom w:percent="100"/><w:compat/>)"),
                  std::string::npos) << inner;
    }
}
