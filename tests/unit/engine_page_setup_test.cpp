#include <gtest/gtest.h>

#include "tests/support/engine_pages_support.h"

using fixture::p;
using pages::attr_of;
namespace fs = std::filesystem;
namespace xml = docx::xml;

namespace {

const char* kLog = "正在应用页面边距和页码设置...";
const char* kA4Log = "  > 已将页面大小设置为 A4。";

class PageSetup : public ::testing::Test {
  protected:
    fs::path dir = fixture::temp_dir("qf_pages_");
    void TearDown() override { fs::remove_all(dir); }

    std::unique_ptr<pages::Engine> eng;
    std::unique_ptr<docx::Document> doc;

    void run(const fixture::DocxPackage& pkg, bool from_txt = false,
             const engine::Config& changes = engine::Config::object()) {
        engine::Config cfg = engine::DEFAULT_CONFIG();
        for (auto& [k, v] : changes.items()) cfg[k] = v;
        eng = std::make_unique<pages::Engine>(cfg);
        doc = pages::open_package(dir, pkg);
        eng->wp->_apply_page_setup(*doc, from_txt);
    }

    // Saves, reopens and returns the saved package's parts.
    std::map<std::string, std::string> save() {
        doc->save(dir / "out.docx");
        doc = docx::Document::open(dir / "out.docx");
        return fixture::read_zip(dir / "out.docx");
    }
};

std::string sect(const std::string& inner, const std::string& size = R"(<w:pgSz w:w="12240" w:h="15840"/>)") {
    return "<w:sectPr>" + inner + size +
           R"(<w:pgMar w:top="1440" w:right="1800" w:bottom="1440" w:left="1800" w:header="851" w:footer="992" w:gutter="7"/></w:sectPr>)";
}

std::string footer_ref(const std::string& type, const std::string& name) {
    return R"(<w:footerReference w:type=")" + type + R"(" r:id="rId)" + name + R"("/>)";
}

// Checks one page-number paragraph: alignment and the three runs exactly.
void expect_page_number(const docx::Paragraph& para, const std::string& jc) {
    EXPECT_EQ(para.alignment_raw(), std::optional<std::string>(jc));
    auto runs = para.runs();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].text(), "— ");
    EXPECT_EQ(runs[1].text(), "");
    EXPECT_EQ(runs[2].text(), " —");
    for (auto& r : runs) {
        EXPECT_EQ(r.size_pt(), std::optional<double>(14));
        EXPECT_EQ(r.color(), std::optional<std::string>("000000"));
        for (const char* a : {"w:eastAsia", "w:ascii", "w:hAnsi"})
            EXPECT_EQ(attr_of(r.element(), "w:rFonts", a), "宋体");
    }
    std::vector<std::string> kids;
    for (xmlNode* c : xml::element_children(runs[1].element())) kids.emplace_back(xml::w_name(c));
    EXPECT_EQ(kids, (std::vector<std::string>{"rPr", "fldChar", "instrText", "fldChar"}));
    auto ch = xml::element_children(runs[1].element());
    EXPECT_EQ(xml::attr(ch[1], "w:fldCharType"), "begin");
    EXPECT_EQ(xml::content(ch[2]), "PAGE");
    EXPECT_EQ(xml::attr(ch[2], "xml:space"), "preserve");
    EXPECT_EQ(xml::attr(ch[3], "w:fldCharType"), "end");
}

}  // namespace

TEST_F(PageSetup, DefaultProfileOnADocument) {
    fixture::DocxPackage pkg;
    pkg.body = p("正文") + sect(footer_ref("default", "footer1"));
    pkg.footers["footer1.xml"] =
        p("- 3 -", R"(<w:jc w:val="center"/><w:spacing w:after="60"/>)") + p("第二段");
    run(pkg);
    auto parts = save();

    auto s = doc->sections();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].margin("top"), 2098);
    EXPECT_EQ(s[0].margin("bottom"), 1984);
    EXPECT_EQ(s[0].margin("left"), 1587);
    EXPECT_EQ(s[0].margin("right"), 1474);
    EXPECT_EQ(s[0].margin("footer"), 1417);
    EXPECT_EQ(s[0].margin("header"), 851);
    EXPECT_EQ(s[0].page_width(), 12240);  // the paper stays
    EXPECT_EQ(s[0].page_height(), 15840);
    EXPECT_TRUE(doc->even_and_odd_headers());

    auto odd = s[0].footer("default").paragraphs();
    ASSERT_EQ(odd.size(), 2u);
    expect_page_number(odd[0], "right");
    EXPECT_EQ(odd[1].text(), "第二段");
    auto even = s[0].footer("even").paragraphs();
    ASSERT_EQ(even.size(), 1u);
    expect_page_number(even[0], "left");

    // The spaces inside the dash runs survive in the saved file.
    std::string footer = parts["word/footer1.xml"];
    EXPECT_NE(footer.find(R"(<w:t xml:space="preserve">— </w:t>)"), std::string::npos) << footer;
    EXPECT_NE(footer.find(R"(<w:t xml:space="preserve"> —</w:t>)"), std::string::npos) << footer;
    EXPECT_NE(footer.find(R"(<w:instrText xml:space="preserve">PAGE</w:instrText>)"), std::string::npos);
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
        pkg.extra_parts["word/document.xml"] =
            R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document )" + c.root_attrs + "><w:body" +
            c.body_attrs + ">" + p("正文") + sect("") + "</w:body></w:document>";
        run(pkg);
        auto parts = save();
        auto s = doc->sections();
        ASSERT_EQ(s.size(), 1u);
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
        EXPECT_NE(main.find("urn:"), std::string::npos) << main;
    }
}

TEST_F(PageSetup, A4ForTextInputOrWhenForced) {
    // A landscape section keeps its orientation and gets 21 × 29.7 cm.
    fixture::DocxPackage pkg;
    pkg.body = p("正文") + sect("", R"(<w:pgSz w:w="16838" w:h="11906" w:orient="landscape"/>)");
    for (bool from_txt : {true, false}) {
        engine::Config changes = engine::Config::object();
        if (!from_txt) changes["force_a4"] = true;
        run(pkg, from_txt, changes);
        auto s = doc->sections()[0];
        EXPECT_EQ(s.page_width(), 11906);
        EXPECT_EQ(s.page_height(), 16838);
        EXPECT_EQ(attr_of(s.element(), "w:pgSz", "w:orient"), "landscape");
        EXPECT_EQ(attr_of(s.element(), "w:pgMar", "w:gutter"), "7");
        EXPECT_EQ(eng->logs, (std::vector<std::string>{kLog, kA4Log}));
    }
    // A body without any section still logs the A4 line once.
    fixture::DocxPackage bare;
    bare.body = p("正文");
    run(bare, true);
    EXPECT_EQ(eng->logs, (std::vector<std::string>{kLog, kA4Log}));
}

TEST_F(PageSetup, ThreeSectionsWithInheritedAndMissingFooters) {
    fixture::DocxPackage pkg;
    pkg.body = R"(<w:p><w:pPr>)" + sect(footer_ref("default", "footer1")) + "</w:pPr>" +
                fixture::r("第一节") + "</w:p>" + R"(<w:p><w:pPr>)" + sect("") + "</w:pPr>" +
                fixture::r("第二节") + "</w:p>" + p("第三节") + sect("");
    pkg.footers["footer1.xml"] = "";  // a footer without paragraphs
    run(pkg, false, {{"force_a4", true}});
    save();
    auto secs = doc->sections();
    ASSERT_EQ(secs.size(), 3u);
    for (auto& s : secs) {
        EXPECT_EQ(s.margin("top"), 2098);
        EXPECT_EQ(s.margin("footer"), 1417);
        EXPECT_EQ(s.page_width(), 11906);
        auto odd = s.footer("default").paragraphs();
        ASSERT_FALSE(odd.empty());
        expect_page_number(odd[0], "right");
        auto even = s.footer("even").paragraphs();
        ASSERT_FALSE(even.empty());
        expect_page_number(even[0], "left");
    }
    EXPECT_EQ(eng->logs, (std::vector<std::string>{kLog, kA4Log}));
}

TEST_F(PageSetup, CentredLeavesTheOddEvenSettingAlone) {
    fixture::DocxPackage pkg;
    pkg.body = p("正文") + sect(footer_ref("default", "footer1") + footer_ref("even", "footer2"));
    pkg.footers["footer1.xml"] = p("旧页码");
    pkg.footers["footer2.xml"] = p("旧偶数页");
    pkg.settings_inner = "<w:evenAndOddHeaders/>";
    run(pkg, false, {{"page_number_align", "居中"}});
    save();
    auto s = doc->sections()[0];
    auto odd = s.footer("default").paragraphs();
    ASSERT_EQ(odd.size(), 1u);
    expect_page_number(odd[0], "center");
    EXPECT_EQ(s.footer("even").paragraphs()[0].text(), "旧偶数页");
    EXPECT_TRUE(doc->even_and_odd_headers());

    // Without the setting before, none is added and no even footer appears.
    pkg.body = p("正文") + sect("");
    pkg.footers.clear();
    pkg.settings_inner.clear();
    run(pkg, false, {{"page_number_align", "居中"}});
    EXPECT_FALSE(doc->even_and_odd_headers());
    EXPECT_FALSE(doc->sections()[0].has_own_footer("even"));
    expect_page_number(doc->sections()[0].footer("default").paragraphs()[0], "center");
}

TEST_F(PageSetup, OtherLayoutValuesLeaveFootersAlone) {
    fixture::DocxPackage pkg;
    pkg.body = p("正文") + sect(footer_ref("default", "footer1"));
    pkg.footers["footer1.xml"] = p("旧页脚");
    for (const engine::Config& value :
         {engine::Config(""), engine::Config("居中 "), engine::Config(5), engine::Config(nullptr)}) {
        run(pkg, false, {{"page_number_align", value}});
        auto s = doc->sections()[0];
        EXPECT_EQ(s.margin("top"), 2098) << value.dump();
        EXPECT_FALSE(s.has_own_footer("even"));
        EXPECT_FALSE(doc->even_and_odd_headers());
        EXPECT_EQ(s.footer("default").paragraphs()[0].text(), "旧页脚");
    }
}

TEST_F(PageSetup, FirstPageFooterStays) {
    fixture::DocxPackage pkg;
    pkg.body =
        p("正文") + sect(footer_ref("first", "footer2") + footer_ref("default", "footer1") + "<w:titlePg/>");
    pkg.footers["footer1.xml"] = p("旧");
    pkg.footers["footer2.xml"] = p("首页页脚");
    run(pkg);
    auto parts = save();
    EXPECT_NE(parts["word/footer2.xml"].find("首页页脚"), std::string::npos);
    EXPECT_EQ(parts["word/footer2.xml"].find("PAGE"), std::string::npos);
    expect_page_number(doc->sections()[0].footer("default").paragraphs()[0], "right");
}

TEST_F(PageSetup, MissingOrWrongRequiredKeysFail) {
    fixture::DocxPackage pkg;
    pkg.body = p("正文") + sect("");
    for (const char* key :
         {"margin_top", "footer_distance", "page_number_align", "page_number_font", "page_number_size"}) {
        engine::Config cfg = engine::DEFAULT_CONFIG();
        cfg.erase(key);
        pages::Engine e(cfg);
        auto d = pages::open_package(dir, pkg);
        EXPECT_THROW(e.wp->_apply_page_setup(*d, false), engine::EngineError) << key;
    }
    engine::Config cfg = engine::DEFAULT_CONFIG();
    cfg["page_number_size"] = "十四";
    pages::Engine e(cfg);
    auto d = pages::open_package(dir, pkg);
    EXPECT_THROW(e.wp->_apply_page_setup(*d, false), engine::EngineError);
}
