// Tables, rows and cells: every property operation compared with the exact XML it writes, and
// the walks through content controls.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "docx/document.h"
#include "docx/xml_writer.h"
#include "tests/support/docx_fixture.h"

using namespace docx;
namespace fs = std::filesystem;
using fixture::p;

namespace {

// A per-test temporary directory, deleted in TearDown.
class DocxTable : public ::testing::Test {
protected:
    fs::path dir = fixture::temp_dir("qf_docx_tbl_");
    void TearDown() override { fs::remove_all(dir); }

    // The body is written into one package, and the document is opened from it.
    std::unique_ptr<Document> open(const std::string& body) {
        fixture::write_body(dir / "in.docx", body);
        return Document::open(dir / "in.docx");
    }
};

// The table's properties as serialised: the w:tblPr, or "" without one.
std::string tbl_pr(const Table& t) { return t.tblPr(false) ? xml::dump(t.tblPr(false)) : ""; }

// The list is in the schema's border order, the same order the writer emits.
const std::vector<BorderSide> kAllSides{BorderSide::Top,   BorderSide::Left,    BorderSide::Bottom,
                                        BorderSide::Right, BorderSide::InsideH, BorderSide::InsideV};
const std::vector<BorderSide> kOuterSides{BorderSide::Top, BorderSide::Left, BorderSide::Bottom, BorderSide::Right};

}  // namespace

// One table per case, each starting from its given w:tblPr or none. Only the w:tblPr is compared,
// and each case also checks that it stays the table's first child.
TEST_F(DocxTable, TablePropertiesWriteTypeBeforeValueInSchemaOrder) {
    struct Case {
        const char* name;
        std::string tbl_pr_before;  // "" for a table without properties
        std::function<void(const Table&)> op;
        std::string tbl_pr_after;
    };
    // Worked values: 100% is 5000 fiftieths and 90% is 4500; twips are written as dxa. A width of
    // 0.5 pt is 4 eighths. 0.99 pt is 7.92 eighths, cut to 7. 0.05 pt is 0.4, raised to the
    // minimum of 1. The repeated Top is written once, and tl2br goes because the borders are
    // replaced as a whole.
    const std::vector<Case> cases = {
        {"width in percent on a table without properties", "",
         [](const Table& t) { t.set_width(TableWidth::percent(100)); },
         R"(<w:tblPr><w:tblW w:type="pct" w:w="5000"/></w:tblPr>)"},
        {"width keeps the order of the attributes it finds", R"(<w:tblPr><w:tblW w:w="0" w:type="auto"/></w:tblPr>)",
         [](const Table& t) { t.set_width(TableWidth::percent(90)); },
         R"(<w:tblPr><w:tblW w:w="4500" w:type="pct"/></w:tblPr>)"},
        {"width in twips", "", [](const Table& t) { t.set_width(TableWidth::twips(8845)); },
         R"(<w:tblPr><w:tblW w:type="dxa" w:w="8845"/></w:tblPr>)"},
        {"indent", R"(<w:tblPr><w:tblInd w:w="-108" w:type="dxa"/></w:tblPr>)",
         [](const Table& t) { t.set_indent_twips(0); }, R"(<w:tblPr><w:tblInd w:w="0" w:type="dxa"/></w:tblPr>)"},
        {"cell margins, in the schema's side order", "",
         [](const Table& t) { t.set_cell_margins({.top_twips = 0, .bottom_twips = 10, .left_twips = 28, .right_twips = 29}); },
         R"(<w:tblPr><w:tblCellMar><w:top w:type="dxa" w:w="0"/><w:left w:type="dxa" w:w="28"/>)"
         R"(<w:bottom w:type="dxa" w:w="10"/><w:right w:type="dxa" w:w="29"/></w:tblCellMar></w:tblPr>)"},
        {"borders replace what was there, all six sides",
         R"(<w:tblPr><w:tblBorders><w:top w:val="double" w:sz="12"/><w:tl2br w:val="single"/></w:tblBorders></w:tblPr>)",
         [](const Table& t) { t.set_borders(kAllSides, 0.5, "000000"); },
         R"(<w:tblPr><w:tblBorders><w:top w:val="single" w:sz="4" w:space="0" w:color="000000"/>)"
         R"(<w:left w:val="single" w:sz="4" w:space="0" w:color="000000"/>)"
         R"(<w:bottom w:val="single" w:sz="4" w:space="0" w:color="000000"/>)"
         R"(<w:right w:val="single" w:sz="4" w:space="0" w:color="000000"/>)"
         R"(<w:insideH w:val="single" w:sz="4" w:space="0" w:color="000000"/>)"
         R"(<w:insideV w:val="single" w:sz="4" w:space="0" w:color="000000"/></w:tblBorders></w:tblPr>)"},
        {"sides in schema order whatever the order given; widths cut down", "",
         [](const Table& t) { t.set_borders({BorderSide::InsideV, BorderSide::Top, BorderSide::Top}, 0.99, "FF0000"); },
         R"(<w:tblPr><w:tblBorders><w:top w:val="single" w:sz="7" w:space="0" w:color="FF0000"/>)"
         R"(<w:insideV w:val="single" w:sz="7" w:space="0" w:color="FF0000"/></w:tblBorders></w:tblPr>)"},
        {"a hairline is one eighth at least", "",
         [](const Table& t) { t.set_borders({BorderSide::Bottom}, 0.05, "000000"); },
         R"(<w:tblPr><w:tblBorders><w:bottom w:val="single" w:sz="1" w:space="0" w:color="000000"/></w:tblBorders></w:tblPr>)"},
        {"no sides empties the borders", R"(<w:tblPr><w:tblBorders><w:top w:val="single"/></w:tblBorders></w:tblPr>)",
         [](const Table& t) { t.set_borders({}, 0.5, "000000"); }, R"(<w:tblPr><w:tblBorders/></w:tblPr>)"},
        {"layout", R"(<w:tblPr><w:tblLayout w:type="autofit"/></w:tblPr>)", [](const Table& t) { t.set_autofit(false); },
         R"(<w:tblPr><w:tblLayout w:type="fixed"/></w:tblPr>)"},
        {"everything the table stage writes, each at its place",
         R"(<w:tblPr><w:tblStyle w:val="a3"/><w:tblLook w:val="04A0"/></w:tblPr>)",
         [](const Table& t) {
             // These setters run in a different order from the schema, and each element still
             // lands between the existing w:tblStyle and w:tblLook. The positional margins are top
             // 0, bottom 0, left 28 and right 28.
             t.set_autofit(true);
             t.set_width(TableWidth::percent(100));
             t.set_indent_twips(0);
             t.set_cell_margins({0, 0, 28, 28});
             t.set_borders(kAllSides, 0.5, "000000");
         },
         R"(<w:tblPr><w:tblStyle w:val="a3"/><w:tblW w:type="pct" w:w="5000"/><w:tblInd w:type="dxa" w:w="0"/>)"
         R"(<w:tblBorders><w:top w:val="single" w:sz="4" w:space="0" w:color="000000"/>)"
         R"(<w:left w:val="single" w:sz="4" w:space="0" w:color="000000"/>)"
         R"(<w:bottom w:val="single" w:sz="4" w:space="0" w:color="000000"/>)"
         R"(<w:right w:val="single" w:sz="4" w:space="0" w:color="000000"/>)"
         R"(<w:insideH w:val="single" w:sz="4" w:space="0" w:color="000000"/>)"
         R"(<w:insideV w:val="single" w:sz="4" w:space="0" w:color="000000"/></w:tblBorders>)"
         R"(<w:tblLayout w:type="autofit"/><w:tblCellMar><w:top w:type="dxa" w:w="0"/><w:left w:type="dxa" w:w="28"/>)"
         R"(<w:bottom w:type="dxa" w:w="0"/><w:right w:type="dxa" w:w="28"/></w:tblCellMar><w:tblLook w:val="04A0"/></w:tblPr>)"},
    };
    std::string body;
    // Each table holds one cell and is followed by an empty paragraph, so tables() returns one
    // table per case, in order.
    for (const Case& c : cases) body += "<w:tbl>" + c.tbl_pr_before + "<w:tr><w:tc>" + p("甲") + "</w:tc></w:tr></w:tbl>" + p("");
    auto doc = open(body);
    auto tables = doc->tables();
    ASSERT_EQ(tables.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        cases[i].op(tables[i]);
        EXPECT_EQ(tbl_pr(tables[i]), cases[i].tbl_pr_after) << cases[i].name;
        // The properties stay the table's first child.
        EXPECT_TRUE(xml::is(xml::element_children(tables[i].element()).front(), "w:tblPr")) << cases[i].name;
    }
}

TEST_F(DocxTable, PercentWidthsAreWholeFiftiethsCutDown) {
    // Percent is multiplied by 50 and cut toward zero. 33.339 gives 1666.95, so 1666. -0.03 gives
    // -1.5, so -1. NaN gives 0. Infinity comes out as 1'000'000'000'000. Twips are kept as given,
    // negatives included.
    EXPECT_EQ(TableWidth::percent(33.339), (TableWidth{TableWidth::Unit::Percent, 1666}));
    EXPECT_EQ(TableWidth::percent(100).value, 5000);
    EXPECT_EQ(TableWidth::percent(-0.03).value, -1);
    EXPECT_EQ(TableWidth::percent(std::nan("")).value, 0);
    EXPECT_EQ(TableWidth::percent(std::numeric_limits<double>::infinity()).value, 1'000'000'000'000L);
    EXPECT_EQ(TableWidth::twips(-5), (TableWidth{TableWidth::Unit::Twips, -5}));
}

TEST_F(DocxTable, GridIsReplacedOrMadeRightAfterTheProperties) {
    auto doc = open(R"(<w:tbl><w:tblPr><w:tblW w:w="0" w:type="auto"/></w:tblPr><w:tblGrid><w:gridCol w:w="2000"/>)"
                    R"(<w:gridCol w:w="3000"/><w:gridCol w:w="1000"/></w:tblGrid><w:tr><w:tc>)" + p("甲") + "</w:tc></w:tr></w:tbl>" +
                    R"(<w:tbl><w:tr><w:tc>)" + p("乙") + "</w:tc></w:tr></w:tbl>" +
                    R"(<w:tbl><w:tblPr><w:jc w:val="center"/></w:tblPr><w:tr><w:tc>)" + p("丙") + "</w:tc></w:tr></w:tbl>");
    auto t = doc->tables();
    // The existing three-column grid is replaced, not added to.
    t[0].set_grid_columns({2500, 2500});
    // This table has no w:tblPr, so an empty one is made and the grid goes right after it.
    t[1].set_grid_columns({5000});
    // An empty list still writes an empty w:tblGrid after the properties.
    t[2].set_grid_columns({});
    // Keeps the table's XML up to the first row, which covers the properties and the grid.
    auto head = [](const Table& table) {
        std::string s = xml::dump(table.element());
        return s.substr(0, s.find("<w:tr>"));
    };
    EXPECT_EQ(head(t[0]), R"(<w:tbl><w:tblPr><w:tblW w:w="0" w:type="auto"/></w:tblPr>)"
                          R"(<w:tblGrid><w:gridCol w:w="2500"/><w:gridCol w:w="2500"/></w:tblGrid>)");
    EXPECT_EQ(head(t[1]), R"(<w:tbl><w:tblPr/><w:tblGrid><w:gridCol w:w="5000"/></w:tblGrid>)");
    EXPECT_EQ(head(t[2]), R"(<w:tbl><w:tblPr><w:jc w:val="center"/></w:tblPr><w:tblGrid/>)");
}

TEST_F(DocxTable, RowHeightAndCellWidthAndBorders) {
    auto doc = open(R"(<w:tbl><w:tr><w:trPr><w:cantSplit/><w:tblHeader/></w:trPr>)"
                    R"(<w:tc><w:tcPr><w:vAlign w:val="center"/></w:tcPr>)" + p("甲") + "</w:tc><w:tc>" + p("乙") +
                    R"(</w:tc></w:tr><w:tr><w:tc>)" + p("丙") + "</w:tc></w:tr></w:tbl>");
    auto rows = doc->tables()[0].rows();
    // w:trHeight is inserted between w:cantSplit and w:tblHeader, at its schema place.
    rows[0].set_height(397, HeightRule::AtLeast);
    // The rule can also be given as its string, which writes the same value.
    rows[1].set_height(500, "exact");
    EXPECT_EQ(xml::dump(xml::first_child(rows[0].element(), "w:trPr")),
              R"(<w:trPr><w:cantSplit/><w:trHeight w:val="397" w:hRule="atLeast"/><w:tblHeader/></w:trPr>)");
    EXPECT_EQ(xml::dump(xml::first_child(rows[1].element(), "w:trPr")),
              R"(<w:trPr><w:trHeight w:val="500" w:hRule="exact"/></w:trPr>)");
    EXPECT_EQ(rows[0].height_twips(), 397);
    EXPECT_EQ(rows[0].height_rule(), "atLeast");
    // A height of 0 with the auto rule still reads back the rule as "auto".
    rows[1].set_height(0, HeightRule::Auto);
    EXPECT_EQ(rows[1].height_rule(), "auto");

    auto cells = rows[0].cells();
    // In w:tcPr, w:tcW comes before w:tcBorders and both come before the existing w:vAlign, even
    // though the borders were set first. 25.5% is 1275 fiftieths.
    cells[0].set_borders(kOuterSides, 0.5, "000000");
    cells[0].set_width(TableWidth::percent(25.5));
    cells[1].set_width(TableWidth::twips(2000));
    EXPECT_EQ(xml::dump(cells[0].tcPr(false)),
              R"(<w:tcPr><w:tcW w:type="pct" w:w="1275"/><w:tcBorders>)"
              R"(<w:top w:val="single" w:sz="4" w:space="0" w:color="000000"/>)"
              R"(<w:left w:val="single" w:sz="4" w:space="0" w:color="000000"/>)"
              R"(<w:bottom w:val="single" w:sz="4" w:space="0" w:color="000000"/>)"
              R"(<w:right w:val="single" w:sz="4" w:space="0" w:color="000000"/></w:tcBorders><w:vAlign w:val="center"/></w:tcPr>)");
    // A cell's properties come before its paragraphs.
    EXPECT_EQ(xml::dump(cells[1].element()),
              R"(<w:tc><w:tcPr><w:tcW w:type="dxa" w:w="2000"/></w:tcPr><w:p><w:r><w:t xml:space="preserve">乙</w:t></w:r></w:p></w:tc>)");
}

// Rows, cells, paragraphs and nested tables are found through content controls and custom XML.
TEST_F(DocxTable, PartsAreFoundThroughContentControls) {
    // The row sits inside a content control, the first cell inside custom XML, and that cell's
    // second paragraph inside another content control. The first cell also holds a nested table.
    auto doc = open(R"(<w:tbl><w:tblPr><w:tblLayout w:type="fixed"/></w:tblPr>)"
                    R"(<w:sdt><w:sdtContent><w:tr><w:customXml><w:tc>)" + p("甲") +
                    R"(<w:tbl><w:tr><w:tc>)" + p("嵌套") + R"(</w:tc></w:tr></w:tbl><w:sdt><w:sdtContent>)" + p("乙") +
                    R"(</w:sdtContent></w:sdt></w:tc></w:customXml><w:tc>)" + p("丙") +
                    "</w:tc></w:tr></w:sdtContent></w:sdt></w:tbl>");
    Table t = doc->tables()[0];
    // Reading the fixed w:tblLayout gives autofit false.
    EXPECT_FALSE(t.autofit());
    auto rows = t.rows();
    ASSERT_EQ(rows.size(), 1u);
    auto cells = rows[0].cells();
    ASSERT_EQ(cells.size(), 2u);
    // The cell's paragraphs are "甲" and the one inside the content control; the nested table's
    // paragraph is not counted.
    auto ps = cells[0].paragraphs();
    ASSERT_EQ(ps.size(), 2u);
    EXPECT_EQ(ps[1].text(), "乙");
    ASSERT_EQ(cells[0].tables().size(), 1u);
    // The nested table is reached through its cell's tables(), and its text comes from there.
    EXPECT_EQ(cells[0].tables()[0].rows()[0].cells()[0].paragraphs()[0].text(), "嵌套");
    EXPECT_EQ(cells[1].paragraphs()[0].text(), "丙");
}
