// Automatic list numbers: the number formats, the numbers Word counts for each numbered paragraph
// (restarts, overrides, lists that continue each other, numbering from styles), the exact XML that
// freezing them into the text writes, and damaged numbering that must never cost a paragraph's text.
#include <gtest/gtest.h>

#include "docx/document.h"
#include "docx/number_format.h"
#include "docx/numbering.h"
#include "docx/xml_writer.h"
#include "tests/support/docx_fixture.h"
#include "tests/support/numbering_fixture.h"

using namespace docx;
namespace fs = std::filesystem;
using fixture::abstract_num;
using fixture::lvl;
using fixture::num;
using fixture::num_pr;
using fixture::p;
using fixture::paragraph_style;

namespace {

class DocxNumbering : public ::testing::Test {
  protected:
    fs::path dir = fixture::temp_dir("qf_numbering_");
    void TearDown() override { fs::remove_all(dir); }

    std::unique_ptr<Document> open(const fixture::NumberedDocument& d, const std::string& name = "n.docx") {
        fixture::write_numbered(dir / name, d);
        return Document::open(dir / name);
    }
};

// The numbers of a document as "text" plus its suffix: a tab as "⇥", a space as "␠".
std::vector<std::string> shown(Document& doc) {
    std::vector<std::string> out;
    Numbering numbering(doc);
    for (const ListNumber& n : numbering.numbers())
        out.push_back(n.text + (n.suffix == ListSuffix::tab     ? "⇥"
                                : n.suffix == ListSuffix::space ? "␠"
                                                                : ""));
    return out;
}

std::vector<std::string> texts(Document& doc) {
    std::vector<std::string> out;
    for (const Block& b : doc.blocks()) {
        if (auto* para = std::get_if<Paragraph>(&b)) out.push_back(para->text());
        if (auto* t = std::get_if<Table>(&b))
            for (const Row& r : t->rows())
                for (const Cell& c : r.cells())
                    for (const Paragraph& cp : c.paragraphs()) out.push_back(cp.text());
    }
    return out;
}

// The body's paragraphs and tables as XML, without the section properties.
std::string body_xml(Document& doc) {
    std::string out;
    for (xmlNode* c = doc.body()->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && !xml::is(c, "w:sectPr")) out += xml::dump(c);
    return out;
}

bool has(const std::vector<std::string>& lines, const std::string& part) {
    for (const auto& l : lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

// A paragraph numbered directly.
std::string item(const std::string& text, int num_id, int ilvl) { return p(text, num_pr(num_id, ilvl)); }

// The heading scheme of official documents: 一、 （一） 1. （1）, no suffix.
const std::string kNothing = R"(<w:suff w:val="nothing"/>)";
const std::string kHeadingLevels =
    lvl(0, "chineseCounting", "%1、", 1, kNothing) + lvl(1, "chineseCounting", "（%2）", 1, kNothing) +
    lvl(2, "decimal", "%3.", 1, kNothing) + lvl(3, "decimal", "（%4）", 1, kNothing);

}  // namespace

// ---------------------------------------------------------------------------------------------
// Number formats

TEST(ListNumberFormat, ShowsWhatWordShows) {
    struct Case {
        const char* format;
        long long value;
        const char* expect;
    };
    const std::vector<Case> cases = {
        {"decimal", 7, "7"},
        {"decimalZero", 7, "07"},
        {"decimalZero", 12, "12"},
        {"decimalFullWidth", 12, "１２"},
        // Tens notation to 99, then a character a digit with ○ for zero.
        {"chineseCounting", 1, "一"},
        {"chineseCounting", 10, "十"},
        {"chineseCounting", 11, "十一"},
        {"chineseCounting", 20, "二十"},
        {"chineseCounting", 21, "二十一"},
        {"chineseCounting", 99, "九十九"},
        {"chineseCounting", 100, "一○○"},
        {"chineseCounting", 105, "一○五"},
        {"chineseCounting", 0, "○"},
        // Counting with units; 一 is written before 十 except for 10 … 19 as a whole.
        {"chineseCountingThousand", 10, "十"},
        {"chineseCountingThousand", 11, "十一"},
        {"chineseCountingThousand", 20, "二十"},
        {"chineseCountingThousand", 100, "一百"},
        {"chineseCountingThousand", 101, "一百〇一"},
        {"chineseCountingThousand", 110, "一百一十"},
        {"chineseCountingThousand", 1010, "一千〇一十"},
        {"chineseCountingThousand", 10001, "一万〇一"},
        {"chineseCountingThousand", 100000, "一十万"},
        {"chineseCountingThousand", 110000, "一十一万"},
        {"chineseCountingThousand", 101000, "一十万〇一千"},
        {"chineseCountingThousand", 1000000, ""},
        {"chineseLegalSimplified", 10, "壹拾"},
        {"chineseLegalSimplified", 101, "壹佰零壹"},
        {"japaneseCounting", 10, "十"},
        {"japaneseCounting", 101, "百一"},
        {"japaneseCounting", 1000, "千"},
        {"japaneseCounting", 11000, "一万一千"},
        {"ideographDigital", 10, "一〇"},
        // Fixed sequences, decimal digits past their end.
        {"ideographTraditional", 1, "甲"},
        {"ideographTraditional", 10, "癸"},
        {"ideographTraditional", 11, "11"},
        {"ideographZodiac", 12, "亥"},
        {"ideographZodiac", 13, "13"},
        {"ideographZodiacTraditional", 61, "甲子"},
        {"decimalEnclosedCircle", 1, "①"},
        {"decimalEnclosedCircle", 20, "⑳"},
        {"decimalEnclosedCircle", 21, "21"},
        {"decimalEnclosedParen", 3, "⑶"},
        {"decimalEnclosedFullstop", 3, "⒊"},
        {"ideographEnclosedCircle", 1, "㈠"},
        {"ideographEnclosedCircle", 11, "11"},
        // Letters repeat (AA, BB), and start again after 780; roman numerals stop at 32,767.
        {"upperLetter", 1, "A"},
        {"upperLetter", 27, "AA"},
        {"lowerLetter", 28, "bb"},
        {"upperLetter", 780, "ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ"},
        {"upperLetter", 781, "A"},
        {"upperLetter", 0, " "},
        {"upperRoman", 1994, "MCMXCIV"},
        {"lowerRoman", 9, "ix"},
        {"upperRoman", 32768, "32768"},
        {"ordinal", 12, "12th"},
        {"ordinal", 22, "22nd"},
        {"bullet", 3, ""},
        {"none", 3, ""},
        {"hebrew1", 3, "3"},  // not drawn here: decimal, as Word does with formats it cannot draw
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_list_number(c.value, c.format), c.expect) << c.format << " " << c.value;
    for (long long huge : {2'147'483'647LL, 9'000'000'000'000'000'000LL})
        for (const char* f :
             {"upperLetter", "upperRoman", "chineseCounting", "chineseCountingThousand", "japaneseCounting"})
            EXPECT_LE(format_list_number(huge, f).size(), 100u) << f;
}

// ---------------------------------------------------------------------------------------------
// Counting

TEST_F(DocxNumbering, CountsAsWordDoes) {
    const std::string decimal3 =
        lvl(0, "decimal", "%1.") + lvl(1, "decimal", "%1.%2") + lvl(2, "decimal", "%1.%2.%3");
    struct Case {
        std::string name;
        fixture::NumberedDocument doc;
        std::vector<std::string> expect;
    };
    std::vector<Case> cases = {
        {"deeper levels restart when a level above is used",
         {item("总则", 1, 0) + item("a", 1, 1) + item("b", 1, 1) + item("c", 1, 2) + item("d", 1, 3) +
              item("e", 1, 0) + item("f", 1, 1),
          abstract_num(0, kHeadingLevels) + num(1, 0)},
         {"一、", "（一）", "（二）", "1.", "（1）", "二、", "（一）"}},
        {"lvlRestart 0: the level never restarts",
         {item("a", 1, 0) + item("b", 1, 1) + item("c", 1, 0) + item("d", 1, 1),
          abstract_num(
              0, lvl(0, "decimal", "%1.") + lvl(1, "lowerLetter", "%2)", 1, R"(<w:lvlRestart w:val="0"/>)")) +
              num(1, 0)},
         {"1.⇥", "a)⇥", "2.⇥", "b)⇥"}},
        {"lvlRestart 1: the third level restarts only after the first",
         {item("a", 1, 0) + item("b", 1, 1) + item("c", 1, 2) + item("d", 1, 1) + item("e", 1, 2) +
              item("f", 1, 0) + item("g", 1, 1) + item("h", 1, 2),
          abstract_num(0, lvl(0, "decimal", "%1.") + lvl(1, "decimal", "%1.%2") +
                              lvl(2, "decimal", "%1.%2.%3", 1, R"(<w:lvlRestart w:val="1"/>)")) +
              num(1, 0)},
         {"1.⇥", "1.1⇥", "1.1.1⇥", "1.2⇥", "1.2.2⇥", "2.⇥", "2.1⇥", "2.1.1⇥"}},
        {"lists of one abstract definition continue each other",
         {item("a", 1, 0) + item("b", 1, 0) + item("c", 2, 0) + item("d", 1, 0) + item("e", 3, 0),
          abstract_num(0, decimal3) + abstract_num(1, decimal3) + num(1, 0) + num(2, 0) + num(3, 1)},
         {"1.⇥", "2.⇥", "3.⇥", "4.⇥", "1.⇥"}},
        {"a start override restarts the shared count where that list is first used",
         {item("a", 1, 0) + item("b", 1, 0) + item("c", 2, 0) + item("d", 2, 0) + item("e", 1, 0),
          abstract_num(0, decimal3) + num(1, 0) + num(2, 0, fixture::start_override(0, 1))},
         {"1.⇥", "2.⇥", "1.⇥", "2.⇥", "3.⇥"}},
        {"a level override replaces the level for its list only",
         {item("a", 1, 0) + item("b", 2, 0),
          abstract_num(0, decimal3) + num(1, 0) +
              num(2, 0,
                  R"(<w:lvlOverride w:ilvl="0">)" + lvl(0, "upperRoman", "%1)", 1) + "</w:lvlOverride>")},
         {"1.⇥", "II)⇥"}},
        {"start values, and a level not used yet shows its start",
         {item("a", 1, 1) + item("b", 1, 0),
          abstract_num(0, lvl(0, "decimal", "%1.", 3) + lvl(1, "decimal", "%1.%2", 5)) + num(1, 0)},
         {"3.5⇥", "3.⇥"}},
        {"legal numbering shows every level in decimal digits",
         {item("a", 1, 0) + item("b", 1, 1) + item("c", 2, 0) + item("d", 2, 1),
          abstract_num(0, lvl(0, "chineseCounting", "第%1章") + lvl(1, "decimal", "%1.%2", 1, "<w:isLgl/>")) +
              abstract_num(1, lvl(0, "chineseCounting", "第%1章") + lvl(1, "decimal", "%1.%2")) + num(1, 0) +
              num(2, 1)},
         {"第一章⇥", "1.1⇥", "第一章⇥", "一.1⇥"}},
        {"suffixes, bullets, and a level that shows no number",
         {item("a", 1, 0) + item("b", 1, 1) + item("c", 1, 2) + item("d", 1, 3),
          abstract_num(0, lvl(0, "decimal", "%1.", 1, R"(<w:suff w:val="space"/>)") +
                              lvl(1, "bullet", "●", 1, kNothing) + lvl(2, "none", "", 1) +
                              lvl(3, "decimalEnclosedCircle", "%4")) +
              num(1, 0)},
         {"1.␠", "●", "⇥", "①⇥"}},
        {"an empty paragraph that ends a section shows no number and does not count",
         {item("a", 1, 0) + "<w:p><w:pPr>" + num_pr(1, 0) + "<w:sectPr/></w:pPr></w:p>" + item("b", 1, 0) +
              p("c", num_pr(1, 0) + "<w:sectPr/>"),
          abstract_num(0, decimal3) + num(1, 0)},
         {"1.⇥", "2.⇥", "3.⇥"}},
        {"paragraphs of tables in document order, empty ones counted",
         {item("a", 1, 0) + "<w:tbl><w:tr><w:tc>" + item("b", 1, 0) + "<w:tbl><w:tr><w:tc>" + item("", 1, 0) +
              "</w:tc></w:tr></w:tbl></w:tc><w:tc>" + item("c", 1, 0) + "</w:tc></w:tr></w:tbl>" +
              p("plain") + item("d", 1, 0),
          abstract_num(0, decimal3) + num(1, 0)},
         {"1.⇥", "2.⇥", "3.⇥", "4.⇥", "5.⇥"}},
        {"numbering from styles: basedOn, levels linked to styles, numId 0",
         {p("总则", R"(<w:pStyle w:val="H1"/>)") + p("目的", R"(<w:pStyle w:val="H2"/>)") +
              p("范围", R"(<w:pStyle w:val="H2"/>)") +
              p("不编号", R"(<w:pStyle w:val="H2"/><w:numPr><w:numId w:val="0"/></w:numPr>)") +
              p("职责", R"(<w:pStyle w:val="H1"/>)") + p("正文"),
          abstract_num(0,
                       lvl(0, "chineseCounting", "%1、", 1, kNothing + R"(<w:pStyle w:val="H1"/>)") +
                           lvl(1, "chineseCounting", "（%2）", 1, kNothing + R"(<w:pStyle w:val="H2"/>)")) +
              num(1, 0),
          paragraph_style("Normal", "", "", true) +
              paragraph_style("H1", R"(<w:numPr><w:numId w:val="1"/></w:numPr>)", "Normal") +
              paragraph_style("H2", "", "H1")},
         {"一、", "（一）", "（二）", "二、"}},
        {"the default paragraph style numbers paragraphs that name no style",
         {p("a") + p("b", R"(<w:pStyle w:val="Missing"/>)"), abstract_num(0, decimal3) + num(1, 0),
          paragraph_style("Normal", num_pr(1, 0), "", true)},
         {"1.⇥", "2.⇥"}},
        {"a definition linked to a numbering style takes that style's list",
         {item("a", 1, 0) + item("b", 2, 0),
          abstract_num(0, R"(<w:numStyleLink w:val="Outline"/>)") +
              abstract_num(
                  1, R"(<w:styleLink w:val="Outline"/>)" + lvl(0, "chineseCountingThousand", "第%1条", 10)) +
              num(1, 0) + num(2, 1),
          R"(<w:style w:type="numbering" w:styleId="Outline"><w:name w:val="Outline"/><w:pPr>)" +
              num_pr(2, 0) + "</w:pPr></w:style>"},
         {"第十条⇥", "第十一条⇥"}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        auto doc = open(cases[i].doc, std::to_string(i) + "c.docx");
        EXPECT_EQ(shown(*doc), cases[i].expect);
        EXPECT_TRUE(Numbering(*doc).warnings().empty());
    }
}

// ---------------------------------------------------------------------------------------------
// Freezing

// The number becomes the first run, drawn with the paragraph mark's properties and the level's
// over them (fonts slot by slot, a named font replacing a theme font, revision marks left out),
// after a page break that opens the paragraph; the level's indents come in only where the
// paragraph sets none of that group; the suffix is a tab, a space or nothing; the numbering
// reference goes, also from an empty paragraph that ends a section and shows no number.
TEST_F(DocxNumbering, FreezingWritesTheNumberAsTheFirstRun) {
    const std::string mark =
        R"(<w:rPr><w:ins w:id="1" w:author="a"/><w:rFonts w:eastAsia="仿宋_GB2312" w:asciiTheme="minorHAnsi"/><w:sz w:val="32"/></w:rPr>)";
    const std::string level_look =
        R"(<w:pPr><w:tabs><w:tab w:val="num" w:pos="840"/></w:tabs><w:ind w:left="840" w:hanging="420"/></w:pPr>)"
        R"(<w:rPr><w:rFonts w:ascii="Times New Roman" w:eastAsia="黑体"/><w:b/></w:rPr>)";
    fixture::NumberedDocument d;
    d.body =
        p("总则", num_pr(1, 0) + R"(<w:ind w:firstLineChars="200" w:firstLine="640"/>)" + mark) +
        p("目的",
          num_pr(1, 1) +
              R"(<w:tabs><w:tab w:val="left" w:pos="420"/><w:tab w:val="right" w:pos="9000"/></w:tabs>)") +
        R"(<w:p><w:pPr>)" + num_pr(1, 2) +
        R"(</w:pPr><w:bookmarkStart w:id="0" w:name="b"/><w:r><w:t>范围</w:t></w:r></w:p>)" +
        R"(<w:p><w:pPr>)" + num_pr(1, 0) +
        R"(</w:pPr><w:r><w:br w:type="page"/></w:r><w:bookmarkStart w:id="1" w:name="c"/><w:r><w:t>附则</w:t></w:r></w:p>)" +
        R"(<w:p><w:pPr>)" + num_pr(1, 0) + R"(<w:sectPr/></w:pPr></w:p>)";
    d.numbering = abstract_num(0, lvl(0, "decimal", "%1.", 1, level_look) +
                                      lvl(1, "chineseCounting", "（%2）", 1,
                                          R"(<w:suff w:val="space"/>)" + level_look) +
                                      lvl(2, "decimal", "%1.%3", 1, kNothing)) +
                  num(1, 0);
    auto doc = open(d);
    ListFreeze r = freeze_list_numbers(*doc);
    ASSERT_EQ(r.frozen.size(), 4u);
    EXPECT_EQ(r.frozen[1].number, "（一）");
    EXPECT_EQ(r.unnumbered, 0u);
    EXPECT_TRUE(r.warnings.empty());
    const std::string number_rpr =
        R"(<w:rPr><w:rFonts w:eastAsia="黑体" w:ascii="Times New Roman"/><w:b/><w:sz w:val="32"/></w:rPr>)";
    EXPECT_EQ(
        body_xml(*doc),
        R"(<w:p><w:pPr><w:tabs><w:tab w:val="left" w:pos="840"/></w:tabs>)"
        R"(<w:ind w:firstLineChars="200" w:firstLine="640" w:left="840"/>)" +
            mark + "</w:pPr>" + "<w:r>" + number_rpr + R"(<w:t xml:space="preserve">1.</w:t><w:tab/></w:r>)" +
            R"(<w:r><w:t xml:space="preserve">总则</w:t></w:r></w:p>)" +
            R"(<w:p><w:pPr><w:tabs><w:tab w:val="left" w:pos="420"/><w:tab w:val="left" w:pos="840"/><w:tab w:val="right" w:pos="9000"/></w:tabs>)"
            R"(<w:ind w:left="840" w:hanging="420"/></w:pPr>)"
            R"(<w:r><w:rPr><w:rFonts w:ascii="Times New Roman" w:eastAsia="黑体"/><w:b/></w:rPr><w:t xml:space="preserve">（一） </w:t></w:r>)"
            R"(<w:r><w:t xml:space="preserve">目的</w:t></w:r></w:p>)"
            R"(<w:p><w:pPr/><w:r><w:t xml:space="preserve">1.1</w:t></w:r><w:bookmarkStart w:id="0" w:name="b"/><w:r><w:t>范围</w:t></w:r></w:p>)"
            R"(<w:p><w:pPr><w:tabs><w:tab w:val="left" w:pos="840"/></w:tabs><w:ind w:left="840" w:hanging="420"/></w:pPr>)"
            R"(<w:r><w:br w:type="page"/></w:r><w:r><w:rPr><w:rFonts w:ascii="Times New Roman" w:eastAsia="黑体"/><w:b/></w:rPr>)"
            R"(<w:t xml:space="preserve">2.</w:t><w:tab/></w:r><w:bookmarkStart w:id="1" w:name="c"/><w:r><w:t>附则</w:t></w:r></w:p>)"
            R"(<w:p><w:pPr><w:sectPr/></w:pPr></w:p>)");
    const std::vector<std::string> frozen_texts = {"1.\t总则", "（一） 目的", "1.1范围", "\n2.\t附则", ""};
    EXPECT_EQ(texts(*doc), frozen_texts);
    // Saved and opened again, the numbers are plain text and nothing numbers the paragraphs.
    doc->save(dir / "out.docx");
    auto again = Document::open(dir / "out.docx");
    EXPECT_EQ(texts(*again), frozen_texts);
    EXPECT_TRUE(Numbering(*again).numbers().empty());
}

// Numbers picked by the caller join the text without their tab or space; bullets keep theirs.
TEST_F(DocxNumbering, FreezingJoinsPickedNumbersToTheText) {
    fixture::NumberedDocument d;
    d.body = p("总则", num_pr(1, 0)) + p("目的", num_pr(1, 1)) + p("要点", num_pr(2, 0));
    d.numbering = abstract_num(0, lvl(0, "chineseCounting", "%1、", 1) +
                                      lvl(1, "chineseCounting", "（%2）", 1, R"(<w:suff w:val="space"/>)")) +
                  abstract_num(1, lvl(0, "bullet", "●", 1)) + num(1, 0) + num(2, 1);
    auto doc = open(d);
    freeze_list_numbers(*doc, [](std::string_view number) { return number != "●"; });
    EXPECT_EQ(
        body_xml(*doc),
        R"(<w:p><w:pPr/><w:r><w:t xml:space="preserve">一、</w:t></w:r><w:r><w:t xml:space="preserve">总则</w:t></w:r></w:p>)"
        R"(<w:p><w:pPr/><w:r><w:t xml:space="preserve">（一）</w:t></w:r><w:r><w:t xml:space="preserve">目的</w:t></w:r></w:p>)"
        R"(<w:p><w:pPr/><w:r><w:t xml:space="preserve">●</w:t><w:tab/></w:r><w:r><w:t xml:space="preserve">要点</w:t></w:r></w:p>)");
}

// Numbering from the style: the style's own indents stay in charge (only the groups it does not
// set come from the level), and numId 0 keeps the style from numbering the paragraph again. A
// paragraph that names the list itself had the level's indents over its style's, and keeps them.
TEST_F(DocxNumbering, FreezingStyleNumberingLeavesNumIdZero) {
    fixture::NumberedDocument d;
    d.body = p("总则", R"(<w:pStyle w:val="H1"/>)") + p("职责", R"(<w:pStyle w:val="H1"/>)" + num_pr(1, 0)) +
             p("附则");
    d.numbering = abstract_num(0, lvl(0, "chineseCounting", "%1、", 1,
                                      kNothing + R"(<w:pPr><w:ind w:left="420" w:hanging="420"/></w:pPr>)")) +
                  num(1, 0);
    d.styles =
        paragraph_style("Normal", "", "", true) +
        paragraph_style("H1", R"(<w:numPr><w:numId w:val="1"/></w:numPr><w:ind w:firstLine="0"/>)", "Normal");
    auto doc = open(d);
    ListFreeze r = freeze_list_numbers(*doc);
    EXPECT_EQ(r.frozen.size(), 2u);
    const std::string ppr =
        R"(<w:pPr><w:pStyle w:val="H1"/><w:numPr><w:numId w:val="0"/></w:numPr><w:ind w:left="420"/></w:pPr>)";
    const std::string own_ppr =
        R"(<w:pPr><w:pStyle w:val="H1"/><w:numPr><w:numId w:val="0"/></w:numPr><w:ind w:left="420" w:hanging="420"/></w:pPr>)";
    EXPECT_EQ(
        body_xml(*doc),
        "<w:p>" + ppr +
            R"(<w:r><w:t xml:space="preserve">一、</w:t></w:r><w:r><w:t xml:space="preserve">总则</w:t></w:r></w:p>)" +
            "<w:p>" + own_ppr +
            R"(<w:r><w:t xml:space="preserve">二、</w:t></w:r><w:r><w:t xml:space="preserve">职责</w:t></w:r></w:p>)" +
            R"(<w:p><w:r><w:t xml:space="preserve">附则</w:t></w:r></w:p>)");
    EXPECT_TRUE(Numbering(*doc).numbers().empty());
}

// Damaged numbering never costs a paragraph its text: the paragraphs are left without a number and
// without a reference to it, and a Chinese warning says what happened and what to do.
TEST_F(DocxNumbering, DamagedNumberingKeepsEveryParagraphsText) {
    const std::string levels =
        abstract_num(0, lvl(0, "decimal", "%1.") + lvl(1, "decimal", "%1.%2")) + num(1, 0);
    const std::string body =
        item("一级", 1, 0) + item("悬空", 7, 0) + item("缺级", 1, 5) + p("正文") + item("二级", 1, 1);
    std::string long_text(300, 'x');
    struct Case {
        std::string name;
        fixture::NumberedDocument doc;
        size_t frozen, unnumbered;
        std::vector<std::string> warnings;  // a piece of each warning expected
    };
    std::vector<Case> cases = {
        {"no numbering part", {body, std::nullopt}, 0, 4, {"没有编号定义"}},
        {"numbering part that is not XML",
         {body, std::nullopt, "", std::string("<w:numbering><w:num")},
         0,
         4,
         {"不是格式正确的 XML"}},
        {"a numbering part declaring entities",
         {body, std::nullopt, "",
          std::string(R"(<?xml version="1.0"?><!DOCTYPE x [<!ENTITY a "b">]><w:numbering/>)")},
         0,
         4,
         {"实体声明"}},
        {"lists and levels that are not defined", {body, levels}, 2, 2, {"编号 7", "编号 1 的第 6 级"}},
        {"a level text too long to be a number",
         {item("一级", 1, 0) + item("二级", 1, 0), abstract_num(0, lvl(0, "decimal", long_text)) + num(1, 0)},
         0,
         2,
         {"编号格式过长"}},
        {"numbering styles linked in a circle",
         {item("一级", 1, 0),
          abstract_num(0, R"(<w:numStyleLink w:val="A"/>)") +
              abstract_num(1, R"(<w:numStyleLink w:val="B"/>)") + num(1, 0) + num(2, 1) + num(3, 0),
          R"(<w:style w:type="numbering" w:styleId="A"><w:pPr><w:numPr><w:numId w:val="2"/></w:numPr></w:pPr></w:style>)"
          R"(<w:style w:type="numbering" w:styleId="B"><w:pPr><w:numPr><w:numId w:val="3"/></w:numPr></w:pPr></w:style>)"},
         0,
         1,
         {"绕成了圈"}},
        {"a styles part that is not XML: numbering named by paragraphs still counts",
         {item("一级", 1, 0) + p("二级", R"(<w:pStyle w:val="H"/>)"), levels, "<w:style"},
         1,
         0,
         {"word/styles.xml 不是格式正确的 XML"}},
        {"paragraph styles based on each other in a circle",
         {p("一级", R"(<w:pStyle w:val="A"/>)") + item("二级", 1, 0), levels,
          paragraph_style("A", "", "B") + paragraph_style("B", "", "A") + paragraph_style("H", num_pr(1, 0))},
         1,
         1,
         {"基准样式"}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        auto doc = open(c.doc, std::to_string(i) + "d.docx");
        std::vector<std::string> before = texts(*doc);
        ListFreeze r = freeze_list_numbers(*doc);
        EXPECT_EQ(r.frozen.size(), c.frozen);
        EXPECT_EQ(r.unnumbered, c.unnumbered);
        EXPECT_EQ(r.warnings.size(), c.warnings.size());
        for (const auto& w : c.warnings) EXPECT_TRUE(has(r.warnings, w)) << w;
        // Every paragraph's text is there, after its frozen number if it has one.
        std::vector<std::string> after = texts(*doc);
        ASSERT_EQ(after.size(), before.size());
        for (size_t k = 0; k < after.size(); ++k) EXPECT_TRUE(after[k].ends_with(before[k])) << after[k];
        EXPECT_EQ(body_xml(*doc).find("w:numPr"), std::string::npos);
        // The result opens and reads as it was left.
        doc->save(dir / (std::to_string(i) + "out.docx"));
        auto again = Document::open(dir / (std::to_string(i) + "out.docx"));
        EXPECT_EQ(texts(*again), after);
        EXPECT_TRUE(Numbering(*again).numbers().empty());
    }
    // A numbering part that cannot be read is replaced by an empty one, so the result opens in Word.
    EXPECT_EQ(fixture::read_part(dir / "1out.docx", "word/numbering.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>\n");
    EXPECT_TRUE(has(freeze_list_numbers(*open(cases[1].doc, "again.docx")).warnings, "已换成空的定义"));
}

// What a hostile document can make the reading do is bounded: start values are kept in range,
// style chains are followed so far and no further.
TEST_F(DocxNumbering, HostileValuesStayBounded) {
    std::string styles;
    auto name = [](int i) { return std::string("S").append(std::to_string(i)); };
    for (int i = 0; i < 100; ++i) styles += paragraph_style(name(i), "", name(i + 1));
    styles += paragraph_style("S100", num_pr(1, 0));
    fixture::NumberedDocument d{
        item("大", 1, 0) + item("大", 1, 0) + p("深", R"(<w:pStyle w:val="S0"/>)") +
            p("浅", R"(<w:pStyle w:val="S90"/>)"),
        abstract_num(0, lvl(0, "upperLetter", "%1%1%1%1%1%1%1%1%1", 1) + lvl(1, "decimal", "%2")) +
            num(1, 0, fixture::start_override(0, 2'000'000'000)),
        styles};
    auto doc = open(d);
    // A start beyond what a count may reach is kept to 2,147,483,647.
    fixture::NumberedDocument huge{
        item("a", 1, 0) + item("b", 1, 0),
        abstract_num(0,
                     "<w:lvl w:ilvl=\"0\"><w:start w:val=\"99999999999999999999\"/><w:lvlText "
                     "w:val=\"%1\"/></w:lvl>") +
            num(1, 0)};
    EXPECT_EQ(shown(*open(huge, "huge.docx")), (std::vector<std::string>{"2147483647⇥", "2147483648⇥"}));
    Numbering n(*doc);
    ASSERT_EQ(n.numbers().size(), 3u);
    for (const ListNumber& x : n.numbers()) EXPECT_LE(x.text.size(), 9u * 30u);
    EXPECT_EQ(n.numbers()[2].paragraph.text(), "浅");
    EXPECT_TRUE(has(n.warnings(), "基准样式")) << "the chain of 101 styles is cut at 64";
}
