/*
 * Tests the table stage. Column widths are shared out by text weight within percent clamps, and
 * table width and border size are clamped. Cell alignment is chosen from the text (serial column,
 * totals, numbers, short texts), and fonts, colours, spacing and row heights are set. Other tests
 * check which existing properties are rebuilt or kept, and when the pipeline runs the stage. The
 * fixture's format merges profile changes over the stage config, builds a fresh engine each call,
 * opens the body and runs tables::run on a context. eng keeps that last engine so its logs can be
 * checked, and the helper predicates are also called directly.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/engine_harness.h"
#include "engine/stages/tables.h"
#include "tests/support/engine_pages_support.h"

using engine::Formatter;
using fixture::p;
using fixture::r;
using pages::all;
using pages::attr_of;
namespace fs = std::filesystem;
namespace xml = docx::xml;

namespace {

// Each test gets its own temporary directory; format replaces eng on every call, so eng->logs
// always hold the latest call's messages.
class Tables : public ::testing::Test {
  protected:
    fs::path dir = fixture::temp_dir("qf_tables_");
    void TearDown() override { fs::remove_all(dir); }

    // Formats the tables of a body with the stages on plus the given profile changes.
    std::unique_ptr<docx::Document> format(const std::string& body,
                                           const engine::Profile& changes = engine::Profile::object(),
                                           bool apply_color = true) {
        // Starts from the config with every stage on and overwrites only the keys named in
        // changes.
        engine::Profile cfg = pages::config_with_stages();
        for (auto& [k, v] : changes.items()) cfg[k] = v;
        eng = std::make_unique<pages::Engine>(cfg);
        auto doc = pages::open_body(dir, body);
        // apply_color is passed negated as the context flag; the colour test shows that with false
        // the run colours are kept and with true they become black.
        engine::tables::run(*eng->context(*doc, !apply_color));
        return doc;
    }

    // The engine of the latest format call, kept so tests can read its logs after the call
    // returns.
    std::unique_ptr<pages::Engine> eng;
};

// Widths of the table's w:gridCol elements in order, with ? for a column lacking w:w; empty when
// the table has no grid.
std::vector<std::string> grid(const docx::Table& t) {
    std::vector<std::string> out;
    for (xmlNode* c : all(t.element(), "w:gridCol")) out.push_back(xml::attr(c, "w:w").value_or("?"));
    return out;
}

std::string cell_width(const docx::Cell& c) { return attr_of(c.element(), "w:tcW", "w:w"); }
// none when the paragraph has no explicit alignment, so an unset alignment compares as a plain
// string.
std::string align_of(const docx::Paragraph& p) { return p.alignment_raw().value_or("none"); }

// A header, two items and a totals row, used as the worked example for widths, alignment and
// formatting.
const std::vector<std::vector<std::string>> kWorkedExample = {
    {"序号", "项目名称", "金额（万元）"},
    {"1", "办公楼改造工程", "1,250.00"},
    {"2", "设备购置", "86.5"},
    {"合计", "", "1,336.50"},
};

}  // namespace

TEST_F(Tables, WorkedExample) {
    auto doc = format(pages::table_xml(kWorkedExample), {{"table_smart_align", true}});
    docx::Table t = doc->tables()[0];
    // Grid widths are fiftieths of a percent. Largest text weights per column of 2, 7 and 6 give
    // 13.33, 46.67 and 40 %; the middle is clamped to 45, the three are rescaled to 13.56, 45.76
    // and 40.68 %, and multiplying by 50 and truncating gives 677, 2288 and 2033.
    EXPECT_EQ(grid(t), (std::vector<std::string>{"677", "2288", "2033"}));

    // The header and the serial column are centred and amounts are right-aligned. The long item
    // name is left, the four-character one is short and so centred, and the empty middle cell of
    // the totals row is left.
    const char* expected_align[4][3] = {
        {"center", "center", "center"},
        {"center", "left", "right"},
        {"center", "center", "right"},
        {"center", "left", "right"},
    };
    auto rows = t.rows();
    ASSERT_EQ(rows.size(), 4u);
    for (size_t ri = 0; ri < rows.size(); ++ri) {
        // 0.7 / 2.54 × 1440 ≈ 396.9 twips, rounded to 397.
        EXPECT_EQ(rows[ri].height_twips(), std::optional<long>(397));  // 0.7 cm
        EXPECT_EQ(rows[ri].height_rule(), std::optional<std::string>("atLeast"));
        auto cells = rows[ri].cells();
        for (size_t ci = 0; ci < cells.size(); ++ci) {
            // Each cell's w:tcW repeats its grid column's value and is typed pct.
            EXPECT_EQ(cell_width(cells[ci]), grid(t)[ci]);
            EXPECT_EQ(attr_of(cells[ci].element(), "w:tcW", "w:type"), "pct");
            auto para = cells[ci].paragraphs()[0];
            EXPECT_EQ(align_of(para), expected_align[ri][ci]) << ri << "," << ci;
            xmlNode* sp = xml::find_descendant(para.element(), "w:spacing");
            ASSERT_TRUE(sp);
            EXPECT_EQ(xml::attr(sp, "w:line"), "440");
            EXPECT_EQ(xml::attr(sp, "w:lineRule"), "exact");
            EXPECT_EQ(xml::attr(sp, "w:before"), "0");
            EXPECT_EQ(xml::attr(sp, "w:after"), "0");
            EXPECT_EQ(attr_of(para.element(), "w:ind", "w:firstLine"), "0");
            for (auto& run : para.runs()) {
                EXPECT_EQ(run.size_pt(), std::optional<double>(12));
                EXPECT_EQ(run.color(), std::optional<std::string>("000000"));
                EXPECT_EQ(attr_of(run.element(), "w:rFonts", "w:eastAsia"), "仿宋_GB2312");
                // Only header runs get bold; body runs carry no bold property at all.
                EXPECT_EQ(run.bold(), ri == 0 ? std::optional<bool>(true) : std::nullopt);
            }
            // Every cell gets its own four border edges, top first and right last.
            auto edges = xml::element_children(xml::find_descendant(cells[ci].element(), "w:tcBorders"));
            ASSERT_EQ(edges.size(), 4u);
            EXPECT_EQ(xml::w_name(edges[0]), "top");
            EXPECT_EQ(xml::w_name(edges[3]), "right");
        }
    }

    xmlNode* tblPr = t.tblPr(false);
    // w:tblPr must be the table's first child element.
    EXPECT_EQ(xml::element_children(t.element())[0], tblPr);
    // 5000 fiftieths of a percent is the full width.
    EXPECT_EQ(attr_of(tblPr->parent, "w:tblW", "w:w"), "5000");
    EXPECT_EQ(attr_of(tblPr->parent, "w:tblW", "w:type"), "pct");
    EXPECT_EQ(attr_of(tblPr->parent, "w:tblInd", "w:w"), "0");
    xmlNode* mar = xml::first_child(tblPr, "w:tblCellMar");
    EXPECT_EQ(attr_of(mar, "w:top", "w:w"), "0");
    EXPECT_EQ(attr_of(mar, "w:bottom", "w:w"), "0");
    // Cell margins are 28 twips left and right and none above or below.
    EXPECT_EQ(attr_of(mar, "w:left", "w:w"), "28");
    EXPECT_EQ(attr_of(mar, "w:right", "w:w"), "28");
    EXPECT_FALSE(t.autofit());
    std::vector<std::string> edges;
    for (xmlNode* e : xml::element_children(xml::first_child(tblPr, "w:tblBorders"))) {
        edges.emplace_back(xml::w_name(e));
        EXPECT_EQ(xml::attr(e, "w:val"), "single");
        // Border size 4 in eighths of a point is 0.5 pt.
        EXPECT_EQ(xml::attr(e, "w:sz"), "4");
        EXPECT_EQ(xml::attr(e, "w:space"), "0");
        EXPECT_EQ(xml::attr(e, "w:color"), "000000");
    }
    EXPECT_EQ(edges, (std::vector<std::string>{"top", "left", "bottom", "right", "insideH", "insideV"}));
    // The grid follows the table properties directly.
    EXPECT_EQ(tblPr->next, xml::first_child(t.element(), "w:tblGrid"));
    // Exactly two log lines: a start line with the table count, then one line for the table.
    EXPECT_EQ(eng->logs, (std::vector<std::string>{"开始格式化表格内容（共 1 个）...",
                                                   "  > 表格 1: 调整宽度、行高、字体和单元格格式"}));
}

// Each case has one header row only, so the widths come from header text alone.
TEST_F(Tables, ColumnSharesAndTheirClamps) {
    struct GridCase {
        std::vector<std::string> header;
        engine::Profile changes;
        std::vector<std::string> expected;
    };
    const std::string sixteen = "一二三四五六七八九十一二三四五六";
    // Third case: the shares clamp to 8 and 45 %, rescale to 15.09 and 84.91 %, and give 754 and
    // 4245. With a minimum of 0.5 the lower clamp becomes 1 %, so 1 and 45 rescale to 2.17 and
    // 97.83 % and give 108 and 4891. A maximum below the minimum is raised to it, so all three
    // columns sit at 8 % and come out equal.
    const GridCase cases[] = {
        {{"甲乙", "丙丁"}, engine::Profile::object(), {"2500", "2500"}},            // above the upper clamp
        {{"甲", "乙", "丙"}, engine::Profile::object(), {"1666", "1666", "1666"}},  // together 4998
        {{"", sixteen}, engine::Profile::object(), {"754", "4245"}},                // 15.09 / 84.91
        {{"", std::string(1000, 'x')},
         {{"table_col_min_pct", 0.5}},
         {"108", "4891"}},  // lower clamp acts as 1
        {{"", std::string(200, 'x'), std::string(200, 'x')},
         {{"table_col_min_pct", 8}, {"table_col_max_pct", 5}},
         {"1666", "1666", "1666"}},  // upper clamp raised to the lower one
    };
    for (const GridCase& c : cases) {
        auto doc = format(pages::table_xml({c.header}), c.changes);
        EXPECT_EQ(grid(doc->tables()[0]), c.expected) << c.header.back().substr(0, 9);
    }

    // normalize_pcts clamps each share to [min, max] and rescales the total to 100: 1 and 16 are
    // 5.88 and 94.12 %, clamped to 8 and 45, then rescaled to 15.09 and 84.91.
    auto pcts = engine::tables::normalize_pcts({1.0, 16.0}, 8, 45);
    EXPECT_NEAR(pcts[0], 15.09, 0.005);
    EXPECT_NEAR(pcts[1], 84.91, 0.005);
    // All-zero weights are split evenly.
    EXPECT_EQ(engine::tables::normalize_pcts({0.0, 0.0}, 8, 45), (std::vector<double>{50.0, 50.0}));
    // The eight characters of 1,250.00 weigh 4, while seven Chinese characters weigh 7.
    EXPECT_DOUBLE_EQ(engine::tables::text_weight("1,250.00"), 4.0);
    EXPECT_DOUBLE_EQ(engine::tables::text_weight("办公楼改造工程"), 7.0);
}

TEST_F(Tables, WidthAndBorderClamps) {
    struct Clamp {
        double value;
        std::string tblw;
    };
    // table_width_percent becomes w:tblW in fiftieths of a percent after clamping to 1–100: 99.9
    // gives 4950, 150 gives 5000, and 0.5 or −20 give 50.
    for (const Clamp& c :
         {Clamp{150, "5000"}, Clamp{99.9, "4950"}, Clamp{0.5, "50"}, Clamp{-20, "50"}, Clamp{100, "5000"}}) {
        auto doc = format(pages::table_xml({{"甲"}}), {{"table_width_percent", c.value}});
        EXPECT_EQ(attr_of(doc->tables()[0].element(), "w:tblW", "w:w"), c.tblw) << c.value;
    }
    // table_border_size_pt becomes w:sz in eighths of a point, at least 1: 1.5 gives 12 and 6
    // gives 48, while 0.1 (0.8) and 0 both give 1.
    for (const Clamp& c :
         {Clamp{0.1, "1"}, Clamp{0.5, "4"}, Clamp{1.5, "12"}, Clamp{0, "1"}, Clamp{6, "48"}}) {
        auto doc = format(pages::table_xml({{"甲"}}), {{"table_border_size_pt", c.value}});
        xmlNode* tbl = doc->tables()[0].element();
        for (xmlNode* e : all(tbl, "w:top")) {
            // w:top also names the top cell margin inside w:tblCellMar, which is not a border.
            if (xml::w_name(e->parent) == "tblCellMar") continue;
            EXPECT_EQ(xml::attr(e, "w:sz"), c.tblw) << c.value;
        }
    }
}

// The header cells 序号, 序 and 序号/编号 mark a serial column, while 序列 and 序 号 with a space do not;
// when two header cells qualify, the first one wins.
TEST_F(Tables, SerialNumberColumnOnlyFromTheFirstHeaderCellThatNamesIt) {
    struct Serial {
        std::vector<std::string> header;
        int column;  // -1: none
    };
    const Serial cases[] = {
        {{"名称", "序号"}, 1},  {{"序", "名称"}, 0},     {{"名称", "序号/编号"}, 1},
        {{"序列", "名称"}, -1}, {{"序 号", "名称"}, -1}, {{"序号", "序"}, 0},
    };
    for (const Serial& c : cases) {
        // Body cells that are long enough to be left-aligned unless they sit in the serial column.
        auto doc = format(
            pages::table_xml({c.header, {"第一项内容较长", "第二项内容较长"}, {"序号", "说明文字较长"}}),
            {{"table_smart_align", true}});
        auto rows = doc->tables()[0].rows();
        // In row 1 only the serial column is centred; every other long body cell is left-aligned.
        for (int ci = 0; ci < 2; ++ci)
            EXPECT_EQ(align_of(rows[1].cells()[ci].paragraphs()[0]), ci == c.column ? "center" : "left")
                << c.header[0] << "|" << c.header[1] << " column " << ci;
        // Only row 0 is searched: a later 序号 makes nothing a serial column.
        EXPECT_EQ(align_of(rows[2].cells()[1].paragraphs()[0]), c.column == 1 ? "center" : "left");
    }
}

TEST_F(Tables, SmartAlignmentByCellText) {
    auto doc = format(pages::table_xml({{"12,000", "名称较长的一列"},
                                        {"本年度各项支出合计", "说明文字较长的内容"},
                                        {"总计", "甲乙"},
                                        {"", "大约一百左右"}}) +
                          // A cell of two paragraphs 1,000 and 元 reads 1,000元: numeric.
                          "<w:tbl><w:tr><w:tc>" + p("标题行") + "</w:tc></w:tr><w:tr><w:tc>" + p("1,000") +
                          p("元") + "</w:tc></w:tr></w:tbl>",
                      {{"table_smart_align", true}});
    // Header cells are centred even when numeric, and cells naming a total are centred. Short
    // texts are centred, numeric texts right-aligned, and empty or long non-numeric texts
    // left-aligned.
    auto rows = doc->tables()[0].rows();
    EXPECT_EQ(align_of(rows[0].cells()[0].paragraphs()[0]), "center");  // header: numbers centred too
    EXPECT_EQ(align_of(rows[1].cells()[0].paragraphs()[0]), "center");  // contains 合计
    EXPECT_EQ(align_of(rows[1].cells()[1].paragraphs()[0]), "left");
    EXPECT_EQ(align_of(rows[2].cells()[0].paragraphs()[0]), "center");
    EXPECT_EQ(align_of(rows[2].cells()[1].paragraphs()[0]), "center");  // short
    EXPECT_EQ(align_of(rows[3].cells()[0].paragraphs()[0]), "left");    // empty
    EXPECT_EQ(align_of(rows[3].cells()[1].paragraphs()[0]), "left");    // no number, not short
    // The two paragraphs of one cell are judged as one joined text, and both get the resulting
    // alignment.
    auto two = doc->tables()[1].rows()[1].cells()[0].paragraphs();
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(align_of(two[0]), "right");
    EXPECT_EQ(align_of(two[1]), "right");

    // Without smart alignment nothing is aligned.
    auto plain = format(pages::table_xml({{"序号", "金额"}, {"1", "100"}}));
    for (auto& row : plain->tables()[0].rows())
        for (auto& cell : row.cells()) EXPECT_EQ(align_of(cell.paragraphs()[0]), "none");
}

// is_numeric_text trims outer spaces and accepts a sign, a currency sign, full-width digits and
// commas, one decimal point and one unit such as 元, 万元, 亿元 or a percent sign. It refuses a
// trailing point, a leading word, a space before the unit, and doubled units, signs or currency
// signs. It also refuses a bare percent sign, two points and the empty string.
TEST_F(Tables, NumericAndShortTexts) {
    struct Num {
        const char* text;
        bool numeric;
    };
    for (const Num& c :
         {Num{"1,250.00", true}, Num{"￥1,000元", true}, Num{"1.5亿元", true},  Num{"50％", true},
          Num{"-3%", true},      Num{"+.5", true},       Num{"１２３", true},   Num{"$12", true},
          Num{"3万元", true},    Num{"1，000", true},    Num{" 12 ", true},     Num{"5.", false},
          Num{"约100", false},   Num{"100 元", false},   Num{"100元元", false}, Num{"", false},
          Num{"--1", false},     Num{"%", false},        Num{"¥¥1", false},     Num{"1.2.3", false}})
        EXPECT_EQ(engine::tables::is_numeric_text(c.text), c.numeric) << c.text;

    // is_short_text trims spaces and compares the character count with a limit that by default
    // passes four characters and not five; whitespace-only text is not short.
    EXPECT_TRUE(engine::tables::is_short_text("设备购置"));
    EXPECT_FALSE(engine::tables::is_short_text("设备购置费"));
    EXPECT_TRUE(engine::tables::is_short_text(" 甲 "));
    EXPECT_FALSE(engine::tables::is_short_text("  "));
    // With an explicit limit, five characters pass at 5 and fail at 4.9, and a limit of 0 rejects
    // even one character.
    EXPECT_FALSE(engine::tables::is_short_text("设备购置费", 4.9));
    EXPECT_TRUE(engine::tables::is_short_text("设备购置费", 5));
    EXPECT_FALSE(engine::tables::is_short_text("甲", 0));
}

TEST_F(Tables, ColourBoldBlankParagraphsAndSpacingSwitches) {
    const std::string red = R"(<w:color w:val="FF0000"/>)";
    std::string body =
        "<w:tbl><w:tr><w:tc>" + p("表头", "", red) + "</w:tc></w:tr><w:tr><w:tc>" +
        p("正文", "", red + "<w:b/>") +
        // A blank paragraph keeps its runs' fonts.
        R"(<w:p><w:pPr><w:spacing w:beforeLines="50" w:before="120"/><w:ind w:firstLineChars="200"/></w:pPr>)" +
        r(" ", R"(<w:rFonts w:eastAsia="黑体"/><w:sz w:val="44"/>)") + "</w:p></w:tc></w:tr></w:tbl>";

    // Text input: colours stay; bold of body cells stays even with header bold off.
    auto doc = format(
        body, {{"table_header_bold", false}, {"table_line_spacing", 0}, {"table_row_height_cm", 0}}, false);
    // With apply_color false the run colours stay, header bold switched off leaves the header
    // without bold, and body bold is kept.
    auto rows = doc->tables()[0].rows();
    auto head = rows[0].cells()[0].paragraphs()[0].runs()[0];
    EXPECT_EQ(head.color(), std::optional<std::string>("FF0000"));
    EXPECT_EQ(head.bold(), std::nullopt);
    auto cell = rows[1].cells()[0].paragraphs();
    EXPECT_EQ(cell[0].runs()[0].bold(), std::optional<bool>(true));
    EXPECT_EQ(cell[0].runs()[0].color(), std::optional<std::string>("FF0000"));
    // The blank paragraph's run keeps its font and size: w:sz 44 half-points is 22 pt.
    EXPECT_EQ(cell[1].runs()[0].size_pt(), std::optional<double>(22));
    EXPECT_EQ(attr_of(cell[1].runs()[0].element(), "w:rFonts", "w:eastAsia"), "黑体");
    xmlNode* sp = xml::find_descendant(cell[1].element(), "w:spacing");
    // Before spacing and the first-line indent are zeroed, and their Lines and Chars forms are
    // removed, so only the zeroed values apply.
    EXPECT_EQ(xml::attr(sp, "w:before"), "0");
    EXPECT_EQ(xml::attr(sp, "w:beforeLines"), std::nullopt);
    EXPECT_EQ(xml::attr(sp, "w:line"), "240");  // single spacing
    EXPECT_EQ(xml::attr(sp, "w:lineRule"), "auto");
    xmlNode* ind = xml::find_descendant(cell[1].element(), "w:ind");
    EXPECT_EQ(xml::attr(ind, "w:firstLine"), "0");
    EXPECT_EQ(xml::attr(ind, "w:firstLineChars"), std::nullopt);
    // table_row_height_cm 0 leaves the rows without a height.
    for (auto& row : rows) EXPECT_EQ(row.height_twips(), std::nullopt);

    // Document input: black.
    auto doc2 = format(body);
    auto head2 = doc2->tables()[0].rows()[0].cells()[0].paragraphs()[0].runs()[0];
    // With apply_color true the same red run becomes black, and the header gets bold.
    EXPECT_EQ(head2.color(), std::optional<std::string>("000000"));
    EXPECT_EQ(head2.bold(), std::optional<bool>(true));
}

// With the table font and size keys erased, header and body runs both take body_font and
// body_size.
TEST_F(Tables, FontsFallBackToTheBodyFont) {
    engine::Profile cfg = pages::config_with_stages();
    cfg.erase("table_font");
    cfg.erase("table_header_font");
    cfg.erase("table_size");
    cfg["body_font"] = "楷体_GB2312";
    cfg["body_size"] = 15;
    pages::Engine e(cfg);
    auto doc = pages::open_body(dir, pages::table_xml({{"甲"}, {"乙"}}));
    engine::tables::run(*e.context(*doc));
    for (auto& row : doc->tables()[0].rows()) {
        auto run = row.cells()[0].paragraphs()[0].runs()[0];
        EXPECT_EQ(attr_of(run.element(), "w:rFonts", "w:eastAsia"), "楷体_GB2312");
        EXPECT_EQ(run.size_pt(), std::optional<double>(15));
    }
}

TEST_F(Tables, SwitchedOffNoTablesEmptyTablesAndExistingProperties) {
    // Off: one line and nothing changes.
    std::string body = pages::table_xml(kWorkedExample);
    auto doc = format(body, {{"enable_table_formatting", false}});
    fixture::DocxPackage pkg;
    pkg.body = body + fixture::kSectPr;
    auto untouched = pages::open_package(dir, pkg, "untouched.docx");
    // Switched off, the table's XML equals the same body opened without formatting, and a single
    // line says the stage is skipped.
    EXPECT_EQ(harness::node_xml(doc->tables()[0].element()), harness::node_xml(untouched->tables()[0].element()));
    EXPECT_EQ(eng->logs, std::vector<std::string>{"表格自动调整未启用，跳过表格内容格式化。"});

    // A body without tables logs a different single skip line.
    format(p("没有表格"));
    EXPECT_EQ(eng->logs, std::vector<std::string>{"未发现表格，跳过表格内容格式化。"});

    // A table without rows, and one whose row lists no cells: table properties, but the grid stays.
    const std::string old_grid = R"(<w:tblGrid><w:gridCol w:w="1234"/></w:tblGrid>)";
    // A table with no rows, and one whose only row has no cells, still get the table-level
    // properties, while their grid keeps its old 1234 width.
    auto empty = format("<w:tbl>" + old_grid + "</w:tbl><w:tbl>" + old_grid + "<w:tr/></w:tbl>");
    for (auto& t : empty->tables()) {
        EXPECT_EQ(grid(t), std::vector<std::string>{"1234"});
        EXPECT_EQ(attr_of(t.element(), "w:tblW", "w:w"), "5000");
        EXPECT_EQ(attr_of(t.element(), "w:tblInd", "w:type"), "dxa");
        EXPECT_NE(xml::find_descendant(t.element(), "w:tblCellMar"), nullptr);
        EXPECT_EQ(all(t.element(), "w:tblBorders").size(), 1u);
        EXPECT_FALSE(t.autofit());
    }

    // Existing properties: borders and grid are rebuilt, other attributes and margins stay.
    std::string tblpr =
        R"(<w:tblPr><w:tblStyle w:val="TableGrid"/><w:tblW w:w="3000" w:type="dxa" w:foo="1"/>)"
        R"(<w:tblBorders><w:top w:val="double" w:sz="12"/><w:tl2br w:val="single"/></w:tblBorders>)"
        R"(<w:tblCellMar><w:start w:w="99" w:type="dxa"/></w:tblCellMar></w:tblPr>)"
        R"(<w:tblGrid><w:gridCol w:w="1"/><w:gridCol w:w="2"/><w:gridCol w:w="3"/></w:tblGrid>)";
    // With table_auto_col_width off, the old grid stays and autofit stays on. w:tblW keeps unknown
    // attributes but its type becomes pct. The borders are rebuilt to six single edges, dropping
    // the diagonal, the existing cell margins stay, and no w:tcW is added.
    auto rebuilt = format(pages::table_xml({{"甲", "乙"}}, tblpr), {{"table_auto_col_width", false}});
    docx::Table t = rebuilt->tables()[0];
    EXPECT_TRUE(t.autofit());
    EXPECT_EQ(grid(t), (std::vector<std::string>{"1", "2", "3"}));  // widths by content off
    EXPECT_EQ(attr_of(t.element(), "w:tblW", "w:foo"), "1");
    EXPECT_EQ(attr_of(t.element(), "w:tblW", "w:type"), "pct");
    auto border_edges = xml::element_children(xml::find_descendant(t.element(), "w:tblBorders"));
    EXPECT_EQ(border_edges.size(), 6u);
    EXPECT_EQ(xml::attr(border_edges[0], "w:val"), "single");
    EXPECT_EQ(attr_of(xml::find_descendant(t.element(), "w:tblCellMar"), "w:start", "w:w"), "99");
    EXPECT_EQ(xml::find_descendant(t.element(), "w:tcW"), nullptr);
    // Schema order inside w:tblPr.
    std::vector<std::string> order;
    // The children of w:tblPr end up in schema order, including the added tblInd and tblLayout.
    for (xmlNode* c : xml::element_children(t.tblPr(false))) order.emplace_back(xml::w_name(c));
    EXPECT_EQ(order, (std::vector<std::string>{"tblStyle", "tblW", "tblInd", "tblBorders", "tblLayout",
                                               "tblCellMar"}));
}

// Rows of exact height that hold text become rows of at least that height, with table formatting on
// or off, so text set larger than the source's grows the row instead of being cut off in print; rows
// without text (thin rules drawn as rows) keep their exact height, other rules stay.
TEST_F(Tables, ExactRowsWithTextBecomeAtLeastWhateverTheSwitch) {
    // Three rows: an exact height with text, an exact height without text, and a height without a
    // rule.
    const std::string row_text = R"(<w:tr><w:trPr><w:trHeight w:val="300" w:hRule="exact"/></w:trPr>)"
                                 R"(<w:tc><w:p><w:r><w:t>智能工厂实验室研发工程师</w:t></w:r></w:p></w:tc></w:tr>)";
    const std::string row_rule = R"(<w:tr><w:trPr><w:trHeight w:val="60" w:hRule="exact"/></w:trPr>)"
                                 R"(<w:tc><w:p/></w:tc></w:tr>)";
    const std::string row_least = R"(<w:tr><w:trPr><w:trHeight w:val="400"/></w:trPr>)"
                                  R"(<w:tc><w:p><w:r><w:t>乙</w:t></w:r></w:p></w:tc></w:tr>)";
    // Both switch values must give the same rows; table_row_height_cm 0 keeps the heights from
    // being overwritten by a configured height.
    for (bool on : {false, true}) {
        auto doc = format("<w:tbl>" + row_text + row_rule + row_least + "</w:tbl>", {{"enable_table_formatting", on},
                                                                                   {"table_row_height_cm", 0}});
        auto rows = doc->tables()[0].rows();
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(harness::node_xml(xml::first_child(rows[0].element(), "w:trPr")),
                  R"(<w:trPr><w:trHeight w:val="300" w:hRule="atLeast"/></w:trPr>)") << on;
        EXPECT_EQ(harness::node_xml(xml::first_child(rows[1].element(), "w:trPr")),
                  R"(<w:trPr><w:trHeight w:val="60" w:hRule="exact"/></w:trPr>)") << on;
        EXPECT_EQ(harness::node_xml(xml::first_child(rows[2].element(), "w:trPr")),
                  R"(<w:trPr><w:trHeight w:val="400"/></w:trPr>)") << on;
        // The first log line reports the one converted row.
        EXPECT_EQ(eng->logs.front(), "  > 1 个表格行的固定行高改为最小行高，避免文字被裁去。") << on;
    }
}

// With the stage-enabled config the grid matches the worked example; with the default profile the
// grid stays absent as in the input, and the skip line is logged.
TEST_F(Tables, ThePipelineFormatsTablesOnlyWhenTheProfileAsks) {
    auto in = dir / "表格.docx";
    fixture::write_body(in, pages::table_xml(kWorkedExample));
    auto out = dir / "out.docx";
    pages::Engine on(pages::config_with_stages());
    on.wp->format_document(in.string(), out.string());
    EXPECT_EQ(grid(docx::Document::open(out)->tables()[0]),
              (std::vector<std::string>{"677", "2288", "2033"}));

    pages::Engine off(engine::default_profile());
    off.wp->format_document(in.string(), out.string());
    EXPECT_TRUE(grid(docx::Document::open(out)->tables()[0]).empty());
    EXPECT_NE(std::find(off.logs.begin(), off.logs.end(), "表格自动调整未启用，跳过表格内容格式化。"),
              off.logs.end());
}
