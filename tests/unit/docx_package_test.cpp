// The package: opening and saving keep every part and character, bad packages fail with a clear
// message naming the file, and a new document is a valid package.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "docx/document.h"
#include "docx/xml_writer.h"
#include "tests/support/docx_fixture.h"

using namespace docx;
namespace fs = std::filesystem;
using fixture::p;
using fixture::r;

namespace {

class DocxPackageTest : public ::testing::Test {
protected:
    fs::path dir = fixture::temp_dir("qf_docx_pkg_");
    void TearDown() override { fs::remove_all(dir); }
};

// A package rich in what real documents hold: hyperlinks, fields, insertions and deletions,
// content controls, a table, a picture part, a footer and settings.
fixture::DocxPackage rich_package() {
    fixture::DocxPackage s;
    s.body =
        p("关于印发工作方案的通知", R"(<w:jc w:val="center"/>)", R"(<w:rFonts w:ascii="方正小标宋简体"/><w:sz w:val="44"/>)") +
        R"(<w:p><w:r><w:t>见</w:t></w:r><w:hyperlink r:id="rIdLink"><w:r><w:t>网站</w:t></w:r></w:hyperlink>)"
        R"(<w:ins w:id="1" w:author="a"><w:r><w:t>新增</w:t></w:r></w:ins><w:del w:id="2" w:author="a"><w:r><w:delText>删去</w:delText></w:r></w:del>)"
        R"(<w:sdt><w:sdtContent><w:r><w:t>控件</w:t></w:r></w:sdtContent></w:sdt><w:smartTag><w:r><w:t>标记</w:t></w:r></w:smartTag>)"
        R"(<w:fldSimple w:instr="PAGE"><w:r><w:t>1</w:t></w:r></w:fldSimple></w:p>)"
        R"(<w:p><w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve"> DATE </w:instrText></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r><w:r><w:t xml:space="preserve">  正文	一</w:t><w:br/><w:t>二</w:t></w:r></w:p>)"
        R"(<w:tbl><w:tblPr><w:tblW w:w="0" w:type="auto"/></w:tblPr><w:tblGrid><w:gridCol w:w="2000"/></w:tblGrid><w:tr><w:tc><w:p><w:r><w:t>单元格</w:t></w:r></w:p><w:tbl><w:tr><w:tc><w:p><w:r><w:t>嵌套</w:t></w:r></w:p></w:tc></w:tr></w:tbl><w:p/></w:tc></w:tr></w:tbl>)"
        R"(<w:p><w:r><w:drawing><wp:inline><a:graphic><a:graphicData><pic:pic/></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>)"
        R"(<w:sectPr><w:footerReference w:type="default" r:id="rIdfooter1"/><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1800" w:bottom="1440" w:left="1800" w:header="851" w:footer="992" w:gutter="0"/></w:sectPr>)";
    s.footers["footer1.xml"] = p("— 1 —");
    s.rels.push_back({"rIdLink", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink|https://example.org/"});
    s.rels.push_back({"rIdImg", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image|media/image1.png"});
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    png += std::string(2000, '\x07');
    s.extra_parts["word/media/image1.png"] = png;
    s.settings_inner = R"(<w:zoom w:percent="100"/>)";
    return s;
}

}  // namespace

TEST_F(DocxPackageTest, OpenAndSaveKeepsEveryPartAndEveryCharacter) {
    auto in = dir / "rich.docx", out = dir / "out.docx";
    fixture::write_docx(in, rich_package());
    auto doc = Document::open(in);
    std::vector<std::string> before;
    for (auto& para : doc->paragraphs()) before.push_back(para.text());
    doc->save(out);

    auto a = fixture::read_zip(in), b = fixture::read_zip(out);
    ASSERT_EQ(a.size(), b.size());
    for (auto& [name, bytes] : a) {
        ASSERT_TRUE(b.count(name)) << name;
        if (name != "word/document.xml") {
            EXPECT_EQ(bytes, b[name]) << name;
        }
    }
    auto again = Document::open(out);
    std::vector<std::string> after;
    for (auto& para : again->paragraphs()) after.push_back(para.text());
    EXPECT_EQ(before, after);
    // Whitespace text is kept exactly, and nothing else of the XML is lost.
    EXPECT_NE(b["word/document.xml"].find(R"(<w:t xml:space="preserve">  正文	一</w:t>)"), std::string::npos);
    EXPECT_NE(b["word/document.xml"].find("<w:delText>删去</w:delText>"), std::string::npos);
    EXPECT_NE(b["word/document.xml"].find("<pic:pic/>"), std::string::npos);
}

// The main part's attribute values are kept in the document's dictionary once parsed: they read,
// change and save as before, through our writer and through libxml2's (which a part with a
// document type declaration goes to).
TEST_F(DocxPackageTest, AttributeValuesOfTheMainPartSurviveEitherWriter) {
    const std::string root = std::string("<w:document xmlns:w=\"") + docx::W_NS + "\"><w:body>" +
                             R"(<w:p><w:pPr><w:jc w:val="center"/><w:ind w:left="420" w:hanging="0"/></w:pPr>)" +
                             R"(<w:bookmarkStart w:id="0" w:name="甲&amp;&lt;乙&quot;&#10;丙"/><w:r><w:t>正文</w:t></w:r></w:p>)" +
                             "</w:body></w:document>";
    for (const std::string& head : {std::string(R"(<?xml version="1.0" encoding="UTF-8"?>)"),
                                     std::string(R"(<?xml version="1.0" encoding="UTF-8"?><!DOCTYPE w:document>)")}) {
        fixture::DocxPackage pkg;
        pkg.extra_parts["word/document.xml"] = head + root;
        fixture::write_docx(dir / "attrs.docx", pkg);
        auto doc = Document::open(dir / "attrs.docx");
        auto paras = doc->paragraphs();
        ASSERT_EQ(paras.size(), 1u);
        EXPECT_EQ(paras[0].alignment_raw(), "center");
        paras[0].set_left_indent_twips(840);
        doc->save(dir / "attrs_out.docx");
        std::string xml = fixture::read_part(dir / "attrs_out.docx", "word/document.xml");
        EXPECT_NE(xml.find(R"(<w:jc w:val="center"/>)"), std::string::npos) << xml;
        EXPECT_NE(xml.find(R"(w:left="840")"), std::string::npos) << xml;
        EXPECT_NE(xml.find(R"(w:hanging="0")"), std::string::npos) << xml;
        EXPECT_NE(xml.find(R"(w:name="甲&amp;&lt;乙&quot;&#10;丙")"), std::string::npos) << xml;
        EXPECT_EQ(Document::open(dir / "attrs_out.docx")->paragraphs()[0].text(), "正文");
    }
}

TEST_F(DocxPackageTest, BadPackagesFailWithAClearMessageNamingTheFile) {
    auto expect_error = [&](const fs::path& path, const std::string& part) {
        try {
            Document::open(path, 4096);
            ADD_FAILURE() << "no error for " << path;
        } catch (const DocxError& e) {
            std::string msg = e.what();
            EXPECT_NE(msg.find(path.filename().string()), std::string::npos) << msg;
            EXPECT_NE(msg.find(part), std::string::npos) << msg;
        }
    };
    std::ofstream(dir / "plain.docx") << "this is no zip";
    expect_error(dir / "plain.docx", "不是有效的 Word 文档");
    expect_error(dir / "missing.docx", "找不到文件");

    fixture::DocxPackage broken;
    broken.body = "<w:p><w:r><w:t>unclosed</w:r></w:p>";
    fixture::write_docx(dir / "broken.docx", broken);
    expect_error(dir / "broken.docx", "XML");

    fixture::DocxPackage nomain;
    nomain.body = "";
    fixture::write_docx(dir / "nomain.docx", nomain);
    {
        // Rewrite without word/document.xml.
        auto parts = fixture::read_zip(dir / "nomain.docx");
        parts.erase("word/document.xml");
        fixture::DocxPackage s;
        s.with_settings = false;
        fixture::write_docx(dir / "nomain.docx", s);
    }
    // A package whose main part decompresses past the limit stops with an error.
    fixture::DocxPackage bomb;
    bomb.body = p(std::string(100000, 'a'));
    fixture::write_docx(dir / "bomb.docx", bomb);
    expect_error(dir / "bomb.docx", "已停止读取");

    // Parts that declare entities are refused, whether the entity is external (never fetched) or an
    // internal one used many times (every use would be expanded wherever the text is read).
    const std::string head = R"(<?xml version="1.0"?><!DOCTYPE d [)";
    const std::string root = R"(]><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p><w:r><w:t>)";
    const std::string tail = "</w:t></w:r></w:p></w:body></w:document>";
    std::string uses;
    for (int i = 0; i < 200; ++i) uses += "&x;";
    for (const std::string& xml : {head + R"(<!ENTITY x SYSTEM "file:///etc/passwd">)" + root + "&x;" + tail,
                                   head + "<!ENTITY x \"" + std::string(1000, 'a') + "\">" + root + uses + tail}) {
        fixture::DocxPackage ent;
        ent.extra_parts["word/document.xml"] = xml;
        fixture::write_docx(dir / "ent.docx", ent);
        expect_error(dir / "ent.docx", "实体声明");
    }

    // A main part with more paragraphs than the model formats is refused before it is parsed.
    fixture::DocxPackage many;
    for (size_t i = 0; i <= Document::kMaxParagraphs; ++i) many.body += "<x:p/>";
    many.extra_parts["word/document.xml"] =
        R"(<?xml version="1.0"?><x:document xmlns:x="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><x:body>)" +
        many.body + "</x:body></x:document>";
    many.body.clear();
    fixture::write_docx(dir / "many.docx", many);
    try {
        Document::open(dir / "many.docx");
        ADD_FAILURE() << "no error for too many paragraphs";
    } catch (const DocxError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("文档过大", 0), 0u) << e.what();
    }
}

namespace {

// Applies `change` to the central-directory record of entry `name` of the archive at `zip_path`
// (`at` is the record's offset); false when there is no such entry.
bool patch_central_record(const fs::path& zip_path, const std::string& name,
                          const std::function<void(std::string& bytes, size_t at)>& change) {
    std::string bytes;
    {
        std::ifstream in(zip_path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    bool patched = false;
    for (size_t at = bytes.find(std::string("PK\x01\x02", 4)); at != std::string::npos;
         at = bytes.find(std::string("PK\x01\x02", 4), at + 4)) {
        uint16_t len = static_cast<uint8_t>(bytes[at + 28]) | static_cast<uint8_t>(bytes[at + 29]) << 8;
        if (bytes.compare(at + 46, len, name) != 0) continue;
        change(bytes, at);
        patched = true;
    }
    std::ofstream(zip_path, std::ios::binary | std::ios::trunc) << bytes;
    return patched;
}

// The message of a save that must fail; a failure of the test when it succeeds.
std::string failed_save_message(Document& doc, const fs::path& out) {
    try {
        doc.save(out);
    } catch (const DocxError& e) {
        return e.what();
    }
    ADD_FAILURE() << "the save reported success";
    return {};
}

}  // namespace

// A part copied as it is must arrive intact: one whose bytes do not give its CRC fails the save
// with a message naming it, and no result is left behind.
TEST_F(DocxPackageTest, DamagedPartCopiedAsItIsFailsTheSave) {
    fixture::DocxPackage pkg;
    pkg.body = p("正文");
    pkg.extra_parts["docProps/app.xml"] = "<?xml version=\"1.0\"?><Properties>" + std::string(3000, 'x') + "</Properties>";
    fixture::write_docx(dir / "in.docx", pkg);
    const std::string name = "docProps/app.xml";
    ASSERT_TRUE(patch_central_record(dir / "in.docx", name, [](std::string& bytes, size_t at) {
        bytes[at + 16] = static_cast<char>(bytes[at + 16] ^ 0x5A);  // the CRC
    }));

    auto doc = Document::open(dir / "in.docx");
    EXPECT_NE(failed_save_message(*doc, dir / "out.docx").find(name), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "out.docx"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);  // no temporary file
}

// A part copied as it is whose directory claims far more than its bytes could be checked with in
// bounded memory is refused with a message that says so, not as a disk or permission failure.
TEST_F(DocxPackageTest, PartTooLargeToCheckFailsTheSaveWithItsOwnMessage) {
    fixture::DocxPackage pkg;
    pkg.body = p("正文");
    std::string noise(400000, '\0');
    uint32_t x = 12345;
    for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);  // does not deflate
    pkg.extra_parts["word/media/image1.bin"] = noise;
    fixture::write_docx(dir / "in.docx", pkg);
    ASSERT_TRUE(patch_central_record(dir / "in.docx", "word/media/image1.bin", [](std::string& bytes, size_t at) {
        const uint32_t claimed = 300u << 20;  // within what 400 KB of deflate could give, over the check's memory
        for (int i = 0; i < 4; ++i) bytes[at + 24 + i] = static_cast<char>(claimed >> (8 * i));
    }));

    auto doc = Document::open(dir / "in.docx");
    EXPECT_NE(failed_save_message(*doc, dir / "out.docx").find("解压后过大"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "out.docx"));
}

TEST_F(DocxPackageTest, NewDocumentTakesParagraphsAndSavesAsAValidPackage) {
    auto doc = Document::create_new();
    doc->add_paragraph("标题");
    doc->add_paragraph("");
    doc->add_paragraph("甲\t乙");
    // Paragraphs go before the body's section, which stays its last child.
    EXPECT_EQ(xml::dump(doc->body()),
              R"(<w:body><w:p><w:r><w:t xml:space="preserve">标题</w:t></w:r></w:p><w:p/>)"
              R"(<w:p><w:r><w:t xml:space="preserve">甲</w:t><w:tab/><w:t xml:space="preserve">乙</w:t></w:r></w:p>)"
              R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1800" w:bottom="1440" )"
              R"(w:left="1800" w:header="851" w:footer="992" w:gutter="0"/><w:cols w:space="425"/>)"
              R"(<w:docGrid w:type="lines" w:linePitch="312"/></w:sectPr></w:body>)");
    doc->save(dir / "new.docx");
    auto re = Document::open(dir / "new.docx");
    auto ps = re->paragraphs();
    ASSERT_EQ(ps.size(), 3u);
    EXPECT_EQ(ps[0].text(), "标题");
    EXPECT_TRUE(ps[1].runs().empty());
    EXPECT_EQ(ps[2].text(), "甲\t乙");
    EXPECT_EQ(re->sections().size(), 1u);
    auto parts = fixture::read_zip(dir / "new.docx");
    for (const char* name : {"[Content_Types].xml", "_rels/.rels", "word/document.xml", "word/_rels/document.xml.rels",
                             "word/styles.xml", "word/settings.xml", "docProps/core.xml", "docProps/app.xml"})
        EXPECT_TRUE(parts.count(name)) << name;
    EXPECT_FALSE(re->even_and_odd_headers());
}

// A body without a section of its own takes new paragraphs at its end.
TEST_F(DocxPackageTest, ParagraphsAreAppendedToABodyWithoutASection) {
    fixture::DocxPackage pkg;
    pkg.body = p("甲") + "<w:tbl><w:tr><w:tc>" + p("格") + "</w:tc></w:tr></w:tbl>";
    fixture::write_docx(dir / "b.docx", pkg);
    auto doc = Document::open(dir / "b.docx");
    doc->add_paragraph("乙");
    EXPECT_EQ(xml::dump(doc->body()), R"(<w:body><w:p><w:r><w:t xml:space="preserve">甲</w:t></w:r></w:p><w:tbl><w:tr><w:tc>)"
                                      R"(<w:p><w:r><w:t xml:space="preserve">格</w:t></w:r></w:p></w:tc></w:tr></w:tbl>)"
                                      R"(<w:p><w:r><w:t xml:space="preserve">乙</w:t></w:r></w:p></w:body>)");
    auto blocks = doc->blocks();
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<Table>(blocks[1]));
    EXPECT_EQ(doc->paragraphs().size(), 2u);
    EXPECT_EQ(doc->tables().size(), 1u);
    EXPECT_TRUE(doc->sections().empty());
}

// A closed source leaves the parsed text readable and the file free to go; what was never read
// cannot be copied any more, and saving says so rather than writing a document without it.
TEST_F(DocxPackageTest, ClosedSourceKeepsWhatWasReadAndRefusesToSaveTheRest) {
    auto in = dir / "rich.docx";
    fixture::write_docx(in, rich_package());
    auto doc = Document::open(in);
    doc->save(dir / "before.docx");
    doc->close_source();
    fs::remove(in);
    EXPECT_EQ(doc->paragraphs().front().text(), "关于印发工作方案的通知");
    try {
        doc->save(dir / "after.docx");
        FAIL() << "saved without the unread parts";
    } catch (const DocxError& e) {
        EXPECT_NE(std::string(e.what()).find("原文件已关闭"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(dir / "after.docx"));
}
