/*
 * Tests the page-setup stage on small generated packages. Each test builds a package and runs the
 * stage through the fixture's run(). It then checks margins, paper size, footers and log lines,
 * often after save() has written and reopened the file, so the checks see what was serialised. The
 * fixture keeps one engine and one document, and every run() replaces both, so a test can run the
 * stage several times with different packages or settings. sect() and footer_ref() build the
 * section properties the stage reads. expect_page_number pins down the exact page-number paragraph
 * that most tests share.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/stages/page_setup.h"
#include "tests/support/engine_pages_support.h"

using fixture::p;
using pages::attr_of;
namespace fs = std::filesystem;
namespace xml = docx::xml;

namespace {

// The stage's opening log line; every test that checks eng->logs expects it first and, without A4
// or grid work, alone.
const char* kLog = "正在应用页面边距和页码设置...";
// Logged once per run when A4 paper is applied, however many sections the body has, and even when
// it has none.
const char* kA4Log = "  > 已将页面大小设置为 A4。";

class PageSetup : public ::testing::Test {
  protected:
    // Each test gets its own temporary directory; TearDown removes it with everything the test
    // wrote into it.
    fs::path dir = fixture::temp_dir("qf_pages_");
    void TearDown() override { fs::remove_all(dir); }

    // Held as members so a test can still inspect the engine's logs and the document after run()
    // or save() has returned.
    std::unique_ptr<pages::Engine> eng;
    std::unique_ptr<docx::Document> doc;

    // from_txt tells the stage the input came from plain text; the A4 test shows that this alone
    // makes the stage apply A4.
    void run(const fixture::DocxPackage& pkg, bool from_txt = false,
             const engine::Profile& changes = engine::Profile::object()) {
        engine::Profile cfg = engine::default_profile();
        // Each key named in `changes` replaces the default value whole, and keys it does not name
        // keep their defaults, so a test states only what it varies.
        for (auto& [k, v] : changes.items()) cfg[k] = v;
        eng = std::make_unique<pages::Engine>(cfg);
        doc = pages::open_package(dir, pkg);
        // The stage edits the open document in place; nothing reaches disk until save().
        engine::page_setup::run(*eng->context(*doc, from_txt));
    }

    // Saves, reopens and returns the saved package's parts.
    std::map<std::string, std::string> save() {
        // After reopening, later checks made through doc read the XML as it was serialised, not
        // the in-memory tree the stage edited.
        doc->save(dir / "out.docx");
        doc = docx::Document::open(dir / "out.docx");
        // The raw part texts let tests search for exact markup, such as xml:space attributes, that
        // the object model would hide.
        return fixture::read_zip(dir / "out.docx");
    }
};

// `inner` goes first (footer references, titlePg, docGrid), then the page size, by default 12240 ×
// 15840 twips in portrait, then fixed margins. Tests check that the header value 851 and the
// gutter 7 survive the stage.
std::string sect(const std::string& inner, const std::string& size = R"(<w:pgSz w:w="12240" w:h="15840"/>)") {
    return "<w:sectPr>" + inner + size +
           R"(<w:pgMar w:top="1440" w:right="1800" w:bottom="1440" w:left="1800" w:header="851" w:footer="992" w:gutter="7"/></w:sectPr>)";
}

// The relationship id is "rId" followed by `name`; for example, "footer1" gives rIdfooter1.
std::string footer_ref(const std::string& type, const std::string& name) {
    return R"(<w:footerReference w:type=")" + type + R"(" r:id="rId)" + name + R"("/>)";
}

// Checks one page-number paragraph: alignment, the inset from its edge (one character of 14 pt by
// default, none when centred), and the runs exactly: "— ", the PAGE field with "1" as its result
// (begin, instruction, separate, result, end), " —".
void expect_page_number(const docx::Paragraph& para, const std::string& jc, long inset = 280) {
    // alignment_raw gives w:jc as written, so "right", "left" and "center" are compared literally,
    // with no mapping from start or end.
    EXPECT_EQ(para.alignment_raw(), std::optional<std::string>(jc));
    xmlNode* ind = xml::first_child(para.pPr(false), "w:ind");
    ASSERT_NE(ind, nullptr);
    // Only the outer edge carries the inset: the right side for right-aligned odd pages and the
    // left side for left-aligned even pages. A centred number has 0 on both sides. The default 280
    // is 14 pt × 20 twips, one character of the default size.
    EXPECT_EQ(xml::attr(ind, "w:left"), std::to_string(jc == "left" ? inset : 0));
    EXPECT_EQ(xml::attr(ind, "w:right"), std::to_string(jc == "right" ? inset : 0));
    EXPECT_EQ(xml::attr(ind, "w:firstLine"), "0");
    // The character forms and a hanging indent must be absent, so the twip values above are the
    // only indents.
    for (const char* a : {"w:leftChars", "w:rightChars", "w:hanging"}) EXPECT_FALSE(xml::attr(ind, a)) << a;

    auto runs = para.runs();
    // Seven runs: the opening dash, the five field runs, and the closing dash.
    ASSERT_EQ(runs.size(), 7u);
    // The field's cached result "1" counts as text, so the paragraph reads as the number with a
    // dash on either side.
    EXPECT_EQ(para.text(), "— 1 —");
    EXPECT_EQ(runs[0].text(), "— ");
    EXPECT_EQ(runs[4].text(), "1");
    EXPECT_EQ(runs[6].text(), " —");
    for (auto& r : runs) {
        // Every run, the field pieces included, carries 14 pt, black, and the same font in all
        // three font slots.
        EXPECT_EQ(r.size_pt(), std::optional<double>(14));
        EXPECT_EQ(r.color(), std::optional<std::string>("000000"));
        for (const char* a : {"w:eastAsia", "w:ascii", "w:hAnsi"})
            EXPECT_EQ(attr_of(r.element(), "w:rFonts", a), "宋体");
    }
    // Each field run holds its properties and one piece of the field.
    std::vector<std::string> pieces;
    // Runs 1 to 5 make up the field. Each must hold exactly rPr plus one other child, so no run
    // bundles two field pieces.
    for (size_t i = 1; i <= 5; ++i) {
        auto ch = xml::element_children(runs[i].element());
        ASSERT_EQ(ch.size(), 2u);
        EXPECT_EQ(xml::w_name(ch[0]), "rPr");
        std::string_view w = xml::w_name(ch[1]);
        // A fldChar is recorded by its type and any other child as name:content, which gives one
        // comparable string per run.
        pieces.push_back(w == "fldChar" ? *xml::attr(ch[1], "w:fldCharType") : std::string(w) + ":" + xml::content(ch[1]));
    }
    EXPECT_EQ(pieces, (std::vector<std::string>{"begin", "instrText:PAGE", "separate", "t:1", "end"}));
}

}  // namespace

TEST_F(PageSetup, DefaultProfileOnADocument) {
    fixture::DocxPackage pkg;
    // The section references an existing default footer on Letter paper.
    pkg.body = p("正文") + sect(footer_ref("default", "footer1"));
    pkg.footers["footer1.xml"] =
        p("- 3 -", R"(<w:jc w:val="center"/><w:spacing w:after="60"/>)") + p("第二段");
    run(pkg);
    auto parts = save();

    auto s = doc->sections();
    ASSERT_EQ(s.size(), 1u);
    // Margins come from the default profile, in twips; the header distance 851 is the section's
    // own value, left unchanged.
    EXPECT_EQ(s[0].margin("top"), 2098);
    EXPECT_EQ(s[0].margin("bottom"), 1984);
    EXPECT_EQ(s[0].margin("left"), 1587);
    EXPECT_EQ(s[0].margin("right"), 1474);
    EXPECT_EQ(s[0].margin("footer"), 1417);
    EXPECT_EQ(s[0].margin("header"), 851);
    EXPECT_EQ(s[0].page_width(), 12240);  // the paper stays
    EXPECT_EQ(s[0].page_height(), 15840);
    // The default profile turns on distinct odd and even footers in the document settings.
    EXPECT_TRUE(doc->even_and_odd_headers());

    auto odd = s[0].footer("default").paragraphs();
    ASSERT_EQ(odd.size(), 2u);
    expect_page_number(odd[0], "right");
    EXPECT_EQ(odd[1].text(), "第二段");
    // No even footer existed before, so the stage creates one that holds only the left-aligned
    // number.
    auto even = s[0].footer("even").paragraphs();
    ASSERT_EQ(even.size(), 1u);
    expect_page_number(even[0], "left");

    // The spaces inside the dash runs survive in the saved file.
    std::string footer = parts["word/footer1.xml"];
    EXPECT_NE(footer.find(R"(<w:t xml:space="preserve">— </w:t>)"), std::string::npos) << footer;
    EXPECT_NE(footer.find(R"(<w:t xml:space="preserve"> —</w:t>)"), std::string::npos) << footer;
    EXPECT_NE(footer.find(R"(<w:instrText xml:space="preserve">PAGE</w:instrText>)"), std::string::npos);
    // The serialised indent also carries firstLineChars="0", which expect_page_number does not
    // check.
    EXPECT_NE(footer.find(R"(<w:ind w:left="0" w:right="280" w:firstLineChars="0" w:firstLine="0"/>)"),
              std::string::npos)
        << footer;
    // Only the opening line is logged: the input is not text and no force_a4 setting asks for A4.
    EXPECT_EQ(eng->logs, std::vector<std::string>{kLog});
}

// Namespace prefixes are the file's choice. Each root below declares the usual namespaces in its
// own way; the page-number footers must still be made, referenced by relationship id and found again.
TEST_F(PageSetup, FootersWhateverPrefixesTheDocumentDeclares) {
    const std::string w = docx::W_NS, r = docx::R_NS;
    struct Case {
        const char* what;
        std::string root_attrs;  // namespace declarations of w:document
        std::string body_attrs;  // of w:body
    };
    // In each case the relationships namespace is missing from "r" on the root, is bound only
    // under another prefix, or is shadowed on w:body. The last case also takes "r1", so a prefix
    // the stage might pick for itself is already in use.
    const std::vector<Case> cases = {
        {"r bound to another namespace", R"(xmlns:w=")" + w + R"(" xmlns:r="urn:example:other")", ""},
        {"r bound elsewhere, relationships under another prefix",
         R"(xmlns:w=")" + w + R"(" xmlns:r="urn:example:other" xmlns:rel=")" + r + R"(")", ""},
        {"r rebound on the body", R"(xmlns:w=")" + w + R"(" xmlns:r=")" + r + R"(")",
         R"( xmlns:r="urn:example:other")"},
        {"no relationships namespace, r1 taken too", R"(xmlns:w=")" + w + R"(" xmlns:r="urn:a" xmlns:r1="urn:b")", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::DocxPackage pkg;
        // The main part is supplied whole, so the root and body carry exactly the case's
        // declarations and nothing the fixture would add.
        pkg.extra_parts["word/document.xml"] =
            R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document )" + c.root_attrs + "><w:body" +
            c.body_attrs + ">" + p("正文") + sect("") + "</w:body></w:document>";
        run(pkg);
        auto parts = save();
        auto s = doc->sections();
        ASSERT_EQ(s.size(), 1u);
        // Both footers must be referenced by this section itself, in every namespace arrangement.
        ASSERT_TRUE(s[0].has_own_footer("default"));
        ASSERT_TRUE(s[0].has_own_footer("even"));
        auto odd = s[0].footer("default").paragraphs();
        ASSERT_EQ(odd.size(), 1u);
        expect_page_number(odd[0], "right");
        auto even = s[0].footer("even").paragraphs();
        ASSERT_EQ(even.size(), 1u);
        expect_page_number(even[0], "left");
        // The document's own binding of "r" is left as it was.
        const std::string& main = parts["word/document.xml"];
        // An urn: binding left in the saved main part shows the document's own declarations were
        // kept; the check does not say which of them remains.
        EXPECT_NE(main.find("urn:"), std::string::npos) << main;
    }
}

TEST_F(PageSetup, A4ForTextInputOrWhenForced) {
    // A landscape section keeps its orientation and gets 21 × 29.7 cm.
    fixture::DocxPackage pkg;
    // The landscape section is 16838 × 11906 twips, with an orient attribute the test expects to
    // survive.
    pkg.body = p("正文") + sect("", R"(<w:pgSz w:w="16838" w:h="11906" w:orient="landscape"/>)");
    for (bool from_txt : {true, false}) {
        engine::Profile changes = engine::Profile::object();
        // For Word input, force_a4 does what from_txt does for text input.
        if (!from_txt) changes["force_a4"] = true;
        run(pkg, from_txt, changes);
        auto s = doc->sections()[0];
        EXPECT_EQ(s.page_width(), 11906);
        EXPECT_EQ(s.page_height(), 16838);
        EXPECT_EQ(attr_of(s.element(), "w:pgSz", "w:orient"), "landscape");
        // The gutter from sect() survives the size change, so the margins element is edited, not
        // rebuilt.
        EXPECT_EQ(attr_of(s.element(), "w:pgMar", "w:gutter"), "7");
        // run() makes a fresh engine, so the logs hold only this run's two lines.
        EXPECT_EQ(eng->logs, (std::vector<std::string>{kLog, kA4Log}));
    }
    // A body without any section still logs the A4 line once.
    fixture::DocxPackage bare;
    bare.body = p("正文");
    // The body has no sectPr at all, yet the A4 line still appears, exactly once.
    run(bare, true);
    EXPECT_EQ(eng->logs, (std::vector<std::string>{kLog, kA4Log}));
}

TEST_F(PageSetup, ThreeSectionsWithInheritedAndMissingFooters) {
    fixture::DocxPackage pkg;
    // The first two sections end in a paragraph's sectPr and the third is the body's final sectPr.
    // Only the first section references a footer.
    pkg.body = R"(<w:p><w:pPr>)" + sect(footer_ref("default", "footer1")) + "</w:pPr>" +
                fixture::r("第一节") + "</w:p>" + R"(<w:p><w:pPr>)" + sect("") + "</w:pPr>" +
                fixture::r("第二节") + "</w:p>" + p("第三节") + sect("");
    // The footer part is empty, so the stage has to add a number paragraph rather than rewrite an
    // existing one.
    pkg.footers["footer1.xml"] = "";  // a footer without paragraphs
    run(pkg, false, {{"force_a4", true}});
    save();
    auto secs = doc->sections();
    ASSERT_EQ(secs.size(), 3u);
    for (auto& s : secs) {
        EXPECT_EQ(s.margin("top"), 2098);
        EXPECT_EQ(s.margin("footer"), 1417);
        EXPECT_EQ(s.page_width(), 11906);
        // footer() is read for every section, whether its footer comes from the stage or from the
        // first section. Each must begin with the number.
        auto odd = s.footer("default").paragraphs();
        ASSERT_FALSE(odd.empty());
        expect_page_number(odd[0], "right");
        auto even = s.footer("even").paragraphs();
        ASSERT_FALSE(even.empty());
        expect_page_number(even[0], "left");
    }
    // Three sections still give a single A4 line.
    EXPECT_EQ(eng->logs, (std::vector<std::string>{kLog, kA4Log}));
}

TEST_F(PageSetup, CentredNumbersAlsoServeEvenFootersTheDocumentKeeps) {
    fixture::DocxPackage pkg;
    pkg.body = p("正文") + sect(footer_ref("default", "footer1") + footer_ref("even", "footer2"));
    pkg.footers["footer1.xml"] = p("旧页码");
    pkg.footers["footer2.xml"] = p("旧偶数页");
    // The document already asks for distinct even-page footers before the stage runs.
    pkg.settings_inner = "<w:evenAndOddHeaders/>";
    run(pkg, false, {{"page_number_align", "居中"}});
    save();
    auto s = doc->sections()[0];
    auto odd = s.footer("default").paragraphs();
    ASSERT_EQ(odd.size(), 1u);
    expect_page_number(odd[0], "center");
    // The document shows even pages' own footers: they get the centred number too.
    expect_page_number(s.footer("even").paragraphs()[0], "center");
    EXPECT_TRUE(doc->even_and_odd_headers());

    // Without the setting before, none is added and no even footer appears.
    pkg.body = p("正文") + sect("");
    pkg.footers.clear();
    pkg.settings_inner.clear();
    // A fresh engine and document from the reused package, now with no footers and no settings.
    run(pkg, false, {{"page_number_align", "居中"}});
    // Centred numbers leave the even/odd switch off when it was off, so only the default footer is
    // made.
    EXPECT_FALSE(doc->even_and_odd_headers());
    EXPECT_FALSE(doc->sections()[0].has_own_footer("even"));
    expect_page_number(doc->sections()[0].footer("default").paragraphs()[0], "center");
}

TEST_F(PageSetup, OtherLayoutValuesLeaveFootersAlone) {
    fixture::DocxPackage pkg;
    pkg.body = p("正文") + sect(footer_ref("default", "footer1"));
    pkg.footers["footer1.xml"] = p("旧页脚");
    for (const engine::Profile& value :
         {engine::Profile(""), engine::Profile("居中 "), engine::Profile(5), engine::Profile(nullptr)}) {
        run(pkg, false, {{"page_number_align", value}});
        auto s = doc->sections()[0];
        // Margins still apply whatever the alignment value is.
        EXPECT_EQ(s.margin("top"), 2098) << value.dump();
        EXPECT_FALSE(s.has_own_footer("even"));
        EXPECT_FALSE(doc->even_and_odd_headers());
        // The old footer text stays and no even footer or switch appears.
        EXPECT_EQ(s.footer("default").paragraphs()[0].text(), "旧页脚");
    }
}

// A first page with a footer of its own shows that footer: it gets the number of an odd page (or
// the centred one); a section without the title-page switch keeps its first-page footer as it is.
TEST_F(PageSetup, FirstPageFooterGetsTheNumberWhenTheSectionShowsIt) {
    fixture::DocxPackage pkg;
    pkg.body =
        p("正文") + sect(footer_ref("first", "footer2") + footer_ref("default", "footer1") + "<w:titlePg/>");
    pkg.footers["footer1.xml"] = p("旧");
    pkg.footers["footer2.xml"] = p("首页页脚");
    run(pkg);
    save();
    // The first-page footer gets the odd page's right-aligned number under the default alignment.
    expect_page_number(doc->sections()[0].footer("first").paragraphs()[0], "right");
    expect_page_number(doc->sections()[0].footer("default").paragraphs()[0], "right");

    // With centred numbers, the first-page footer is centred as well.
    run(pkg, false, {{"page_number_align", "居中"}});
    expect_page_number(doc->sections()[0].footer("first").paragraphs()[0], "center");

    pkg.body = p("正文") + sect(footer_ref("first", "footer2") + footer_ref("default", "footer1") +
                                R"(<w:titlePg w:val="0"/>)");
    run(pkg);
    auto parts = save();
    EXPECT_NE(parts["word/footer2.xml"].find("首页页脚"), std::string::npos);
    // The hidden first-page footer keeps its text and gains no PAGE field.
    EXPECT_EQ(parts["word/footer2.xml"].find("PAGE"), std::string::npos);
}

// The source's grid (a line grid of 15.6 pt, a character grid) would snap the body's 28-point lines in
// LibreOffice: every section loses it, whatever input it came from.
TEST_F(PageSetup, EverySectionLosesItsDocumentGrid) {
    fixture::DocxPackage pkg;
    // Two sections with different grids, one in a paragraph's sectPr and one at the body's end;
    // both must go.
    pkg.body = R"(<w:p><w:pPr>)" + sect(R"(<w:docGrid w:type="linesAndChars" w:linePitch="579" w:charSpace="-842"/>)") +
               "</w:pPr>" + fixture::r("第一节") + "</w:p>" + p("第二节") +
               sect(R"(<w:docGrid w:type="lines" w:linePitch="312"/>)");
    // Word and text input alike.
    for (bool from_txt : {false, true}) {
        run(pkg, from_txt);
        auto parts = save();
        EXPECT_EQ(parts["word/document.xml"].find("docGrid"), std::string::npos) << from_txt;
        // The grid line is logged once per run, not once per section.
        EXPECT_EQ(std::count(eng->logs.begin(), eng->logs.end(), "  > 已去除原文档的文档网格，行距以各段设置为准。"), 1);
    }
    // A document without a grid says nothing about one.
    pkg.body = p("正文") + sect("");
    // With no grid in the document, the grid line never appears.
    run(pkg);
    EXPECT_EQ(std::count(eng->logs.begin(), eng->logs.end(), "  > 已去除原文档的文档网格，行距以各段设置为准。"), 0);
}

TEST_F(PageSetup, MissingOrWrongRequiredKeysFail) {
    fixture::DocxPackage pkg;
    pkg.body = p("正文") + sect("");
    for (const char* key :
         {"margin_top", "footer_distance", "page_number_align", "page_number_font", "page_number_size"}) {
        engine::Profile cfg = engine::default_profile();
        cfg.erase(key);
        pages::Engine e(cfg);
        auto d = pages::open_package(dir, pkg);
        EXPECT_THROW(engine::page_setup::run(*e.context(*d)), engine::EngineError) << key;
    }
    engine::Profile cfg = engine::default_profile();
    // A size that is not a number fails too.
    cfg["page_number_size"] = "十四";
    pages::Engine e(cfg);
    auto d = pages::open_package(dir, pkg);
    EXPECT_THROW(engine::page_setup::run(*e.context(*d)), engine::EngineError);
}

// An old page number in a content control (Word's page-number gallery block) gives way to the new
// paragraph at its place; other footer content stays.
TEST_F(PageSetup, OldPageNumberControlIsReplaced) {
    // A complex PAGE field with formatting switches and a cached result of 3.
    const std::string page_field =
        R"(<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve"> PAGE   \* MERGEFORMAT </w:instrText></w:r>)"
        R"(<w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>3</w:t></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r>)";
    // Wraps content in a content control with the given properties.
    auto control = [](const std::string& pr, const std::string& content) {
        return "<w:sdt><w:sdtPr>" + pr + "</w:sdtPr><w:sdtContent>" + content + "</w:sdtContent></w:sdt>";
    };
    // The page-number gallery marker that makes a control count as a page number even when it
    // holds no field.
    const std::string gallery =
        R"x(<w:docPartObj><w:docPartGallery w:val="Page Numbers (Bottom of Page)"/><w:docPartUnique/></w:docPartObj>)x";
    const struct {
        const char* what;
        std::string footer;
        std::vector<std::string> texts_after;  // the footer's paragraphs' texts afterwards
        // Index into texts_after of the paragraph that must hold the new number.
        size_t number_at;                     // which of them is the page number
    } cases[] = {
        {"a control holding a PAGE field, before an empty paragraph that goes",
         control(R"(<w:id w:val="373269536"/>)",
                 R"(<w:p><w:pPr><w:pStyle w:val="Footer"/><w:jc w:val="center"/></w:pPr>)" + page_field + "</w:p>") +
             p("", R"(<w:pStyle w:val="Footer"/>)"),
         {"— 1 —"}, 0},
        {"a gallery block after other footer text", p("办公室") + control(gallery, p("页码")), {"办公室", "— 1 —"}, 1},
        {"a simple field, and a second page-number control",
         control("", R"(<w:p><w:fldSimple w:instr=" page \* arabic "><w:r><w:t>2</w:t></w:r></w:fldSimple></w:p>)") +
             p("其他") + control(gallery, ""),
         {"— 1 —", "其他"}, 0},
        {"an empty gallery block", control(gallery, ""), {"— 1 —"}, 0},
        // The control declares the namespace of its content itself.
        {"a control with its own namespace declaration",
         R"(<w:sdt xmlns:x="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:sdtPr>)" + gallery +
             R"(</w:sdtPr><w:sdtContent><x:p><x:pPr><x:jc x:val="center"/></x:pPr><x:r><x:t>旧</x:t></x:r></x:p></w:sdtContent></w:sdt>)",
         {"— 1 —"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::DocxPackage pkg;
        pkg.body = p("正文") + sect(footer_ref("default", "footer1"));
        pkg.footers["footer1.xml"] = c.footer;
        run(pkg, false, {{"page_number_align", "居中"}});
        auto parts = save();
        const std::string& footer = parts["word/footer1.xml"];
        // No content control of any kind may remain in the serialised footer.
        EXPECT_EQ(footer.find("w:sdt"), std::string::npos) << footer;
        auto ps = doc->sections()[0].footer("default").paragraphs();
        std::vector<std::string> texts;
        for (const auto& para : ps) texts.push_back(para.text());
        EXPECT_EQ(texts, c.texts_after);
        // The guard skips the check if number_at is past the end; every case here keeps it in
        // range.
        if (c.number_at < ps.size()) expect_page_number(ps[c.number_at], "center");
    }
    // The first case keeps the old paragraph's style.
    fixture::DocxPackage pkg;
    pkg.body = p("正文") + sect(footer_ref("default", "footer1"));
    pkg.footers["footer1.xml"] = cases[0].footer;
    run(pkg);
    // The new number paragraph keeps the replaced paragraph's Footer style.
    EXPECT_EQ(attr_of(doc->sections()[0].footer("default").paragraphs()[0].element(), "w:pStyle", "w:val"), "Footer");

    // A content control that shows no page number stays as it was.
    pkg.footers["footer1.xml"] = p("") + control(R"(<w:id w:val="7"/>)", p("机密"));
    run(pkg, false, {{"page_number_align", "居中"}});
    auto parts = save();
    EXPECT_NE(parts["word/footer1.xml"].find("<w:sdt>"), std::string::npos);
    auto ps = doc->sections()[0].footer("default").paragraphs();
    // The empty paragraph becomes the number, and the control's paragraph follows it unchanged.
    ASSERT_EQ(ps.size(), 2u);
    expect_page_number(ps[0], "center");
    EXPECT_EQ(ps[1].text(), "机密");
}

// Page numbers stand `page_number_inset_chars` characters of their own size in from the edge; the
// character forms of the indents and a first-line indent the footer paragraph had go.
TEST_F(PageSetup, PageNumbersAreInsetFromTheEdge) {
    fixture::DocxPackage pkg;
    pkg.body = p("正文") + sect(footer_ref("default", "footer1") + footer_ref("even", "footer2"));
    // Character indents and a first-line indent in characters, all of which the stage must clear.
    const std::string ind = R"(<w:ind w:leftChars="300" w:left="630" w:rightChars="100" w:firstLineChars="200"/>)";
    pkg.footers["footer1.xml"] = p("旧", ind);
    pkg.footers["footer2.xml"] = p("旧", ind);
    const struct {
        engine::Profile inset;
        double size;
        long twips;
    } cases[] = {{1, 14, 280}, {2, 14, 560}, {0, 14, 0}, {1, 16, 320}, {0.5, 16, 160}, {"2", 10.5, 420}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inset.dump() + " × " + std::to_string(c.size));
        run(pkg, false, {{"page_number_inset_chars", c.inset}, {"page_number_size", c.size}});
        save();
        auto s = doc->sections()[0];
        // Odd-page footers are inset from the right and even-page footers from the left, the outer
        // edge each time.
        for (auto [kind, side] : {std::pair{"default", "right"}, std::pair{"even", "left"}}) {
            docx::Paragraph para = s.footer(kind).paragraphs()[0];
            xmlNode* i = xml::first_child(para.pPr(false), "w:ind");
            EXPECT_EQ(xml::attr(i, "w:left"), std::to_string(side == std::string("left") ? c.twips : 0));
            EXPECT_EQ(xml::attr(i, "w:right"), std::to_string(side == std::string("right") ? c.twips : 0));
            EXPECT_EQ(xml::attr(i, "w:firstLine"), "0");
            // firstLineChars is written as 0 rather than removed, unlike leftChars and rightChars.
            EXPECT_EQ(xml::attr(i, "w:firstLineChars"), "0");
            EXPECT_FALSE(xml::attr(i, "w:leftChars"));
            EXPECT_FALSE(xml::attr(i, "w:rightChars"));
        }
    }
}
