// Our serialiser writes exactly what libxml2's writes, on a part full of the awkward cases and on
// every XML part of the real documents when they are present.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xmlsave.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "docx/xml.h"
#include "docx/xml_writer.h"
#include "tests/support/docx_fixture.h"

namespace fs = std::filesystem;

namespace {

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

// Parsed as the document model parses parts.
Doc parse(const std::string& bytes) {
    return Doc(xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "part.xml", nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR));
}

std::string by_libxml2(xmlDoc* d) {
    std::string out;
    auto write = [](void* ctx, const char* data, int len) -> int {
        static_cast<std::string*>(ctx)->append(data, static_cast<size_t>(len));
        return len;
    };
    xmlSaveCtxtPtr save = xmlSaveToIO(+write, nullptr, &out, "UTF-8", 0);
    xmlSaveDoc(save, d);
    xmlSaveClose(save);
    return out;
}

std::string by_us(xmlDoc* d) {
    std::string out;
    docx::xml::write_document(d, [&](const char* data, size_t n) { out.append(data, n); });
    return out;
}

}  // namespace

TEST(XmlWriter, WritesWhatLibxml2Writes) {
    const std::string awkward =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        "\n<?mso-application progid=\"Word.Document\"?>"
        R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns="urn:default">)"
        R"(<w:body><!-- 注释 & 说明 --><w:p w:rsidR="00A1"><w:r><w:t xml:space="preserve"> 甲 &amp; 乙 &lt;丙&gt; "引号" 'single' </w:t></w:r>)"
        R"(<w:r><w:t>a&#13;b&#9;c</w:t></w:r><w:bookmarkStart w:name="x&amp;&lt;&gt;&quot;&#10;&#13;&#9;中" w:id="0"/>)"
        R"(<plain attr="v"/><![CDATA[raw <b> ]]]]><![CDATA[> end]]><?inner data?><empty></empty></w:p></w:body></w:document>)"
        "\n<!-- after -->";
    Doc d = parse(awkward);
    ASSERT_TRUE(d);
    ASSERT_TRUE(docx::xml::writable(d.get()));
    EXPECT_EQ(by_us(d.get()), by_libxml2(d.get()));

    // Without a standalone declaration, and a long part that goes out in several pieces.
    std::string body;
    for (int i = 0; i < 5000; ++i) body += "<p n=\"" + std::to_string(i) + "\">第" + std::to_string(i) + "段 &amp; 正文</p>";
    d = parse("<?xml version=\"1.0\" encoding=\"UTF-8\"?><root>" + body + "</root>");
    ASSERT_TRUE(d);
    size_t pieces = 0;
    std::string ours;
    docx::xml::write_document(d.get(), [&](const char* data, size_t n) {
        ours.append(data, n);
        ++pieces;
    });
    EXPECT_GT(pieces, 1u);
    EXPECT_EQ(ours, by_libxml2(d.get()));

    // A text and a name each longer than a piece.
    std::string long_text, long_name(40000, 'n');
    for (int i = 0; i < 40000; ++i) long_text += "长文&amp;";
    d = parse("<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><p>" + long_text + "</p><" + long_name + "/></root>");
    ASSERT_TRUE(d);
    EXPECT_EQ(by_us(d.get()), by_libxml2(d.get()));
}

// New children land at their place in the schema order; siblings of another namespace take no
// place, even with a name the order lists, and the usual namespace is known whatever prefix or
// declaration it comes under.
TEST(XmlWriter, NewChildrenTakeTheirPlaceInTheSchemaOrder) {
    namespace x = docx::xml;
    const std::string w = docx::W_NS;
    Doc d = parse(R"(<?xml version="1.0" encoding="UTF-8"?>)"
                  "<ns0:document xmlns:ns0=\"" + w + "\" xmlns:o=\"urn:other\"><ns0:body><ns0:p><ns0:pPr>"
                  "<ns0:pStyle/><o:rPr/><ns0:spacing/><w:rPr xmlns:w=\"" + w + "\"/></ns0:pPr></ns0:p>"
                  "<ns0:p><ns0:pPr><o:jc/></ns0:pPr></ns0:p></ns0:body></ns0:document>");
    ASSERT_TRUE(d);
    std::vector<xmlNode*> ppr;
    x::find_descendants(xmlDocGetRootElement(d.get()), "w:pPr", ppr);
    ASSERT_EQ(ppr.size(), 2u);
    x::get_or_add(ppr[0], "w:jc");
    x::get_or_add(ppr[0], "w:keepNext");
    x::get_or_add(ppr[0], "w:sectPr");
    x::get_or_add(ppr[1], "w:ind");
    auto names = [](const xmlNode* parent) {
        std::string out;
        for (const xmlNode* c = parent->children; c; c = c->next)
            out += std::string(c->ns && c->ns->prefix ? reinterpret_cast<const char*>(c->ns->prefix) : "") + ":" +
                   reinterpret_cast<const char*>(c->name) + " ";
        return out;
    };
    EXPECT_EQ(names(ppr[0]), "ns0:pStyle o:rPr ns0:keepNext ns0:spacing ns0:jc w:rPr ns0:sectPr ");
    EXPECT_EQ(names(ppr[1]), "o:jc ns0:ind ");
    EXPECT_EQ(x::first_child(ppr[1], "w:jc"), nullptr);
}

TEST(XmlWriter, LeavesDocumentTypesAndEntityReferencesToLibxml2) {
    Doc d = parse(R"(<?xml version="1.0"?><!DOCTYPE r [<!ENTITY e "x">]><r a="1">&e;</r>)");
    ASSERT_TRUE(d);
    EXPECT_FALSE(docx::xml::writable(d.get()));
}

TEST(XmlWriter, EveryPartOfTheRealDocuments) {
    fs::path corpus = QF_CORPUS_DIR;
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    size_t parts = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        if (entry.path().extension() != ".docx") continue;
        for (const auto& [name, bytes] : fixture::read_zip(entry.path())) {
            if (!name.ends_with(".xml") && !name.ends_with(".rels")) continue;
            Doc d = parse(bytes);
            if (!d || !docx::xml::writable(d.get())) continue;
            ++parts;
            ASSERT_EQ(by_us(d.get()), by_libxml2(d.get())) << entry.path().filename() << " " << name;
        }
    }
    EXPECT_GT(parts, 50u);
}

// Values set through the helpers live in the document's dictionary, not in text nodes: every
// reader, the copier and both serialisers must still see them.
TEST(XmlWriter, HeldAttributeValuesAreReadCopiedAndWritten) {
    namespace x = docx::xml;
    Doc d = parse(R"(<?xml version="1.0" encoding="UTF-8"?>)"
                  R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
                  R"(<w:p><w:pPr><w:jc w:val="left"/></w:pPr><w:r><w:rPr><w:sz w:val="21"/></w:rPr></w:r></w:p>)"
                  R"(</w:document>)");
    ASSERT_TRUE(d);
    xmlNode* p = x::find_descendant(xmlDocGetRootElement(d.get()), "w:p");
    xmlNode* jc = x::find_descendant(p, "w:jc");
    xmlNode* rpr = x::find_descendant(p, "w:rPr");
    x::set_attr(jc, "w:val", "center");                            // a parsed value replaced
    x::set_attr(x::get_or_add(rpr, "w:color"), "w:val", "00&\"0");  // a new one, with characters to escape
    x::set_attr(x::get_or_add(rpr, "w:b"), "w:val", "");           // empty
    x::set_attr(x::get_or_add(rpr, "w:b"), "w:val", "1");          // and rewritten
    x::set_attr(p, "plain", "无前缀");
    EXPECT_EQ(x::attr(jc, "w:val"), "center");
    EXPECT_EQ(x::attr(x::first_child(rpr, "w:color"), "w:val"), "00&\"0");
    EXPECT_EQ(x::attr(x::first_child(rpr, "w:b"), "w:val"), "1");
    EXPECT_EQ(x::attr(p, "plain"), "无前缀");
    EXPECT_EQ(x::attr(x::first_child(rpr, "w:sz"), "w:val"), "21");

    // Deep copies into the same document, another parsed one and one without a dictionary.
    Doc other = parse("<r/>");
    Doc bare(xmlNewDoc(BAD_CAST "1.0"));
    for (xmlDoc* into : {d.get(), other.get(), bare.get()}) {
        xmlNode* copy = x::copy_node(p, into, true);
        ASSERT_TRUE(copy);
        EXPECT_EQ(x::attr(x::find_descendant(copy, "w:jc"), "w:val"), "center");
        EXPECT_EQ(x::attr(x::find_descendant(copy, "w:color"), "w:val"), "00&\"0");
        EXPECT_EQ(x::attr(copy, "plain"), "无前缀");
        // The copy declares the namespace it no longer finds in scope; otherwise it is the same.
        std::string written = x::dump(copy);
        std::string decl = " xmlns:w=\"" + std::string(docx::W_NS) + "\"";
        if (size_t at = written.find(decl); at != std::string::npos) written.erase(at, decl.size());
        EXPECT_EQ(written, x::dump(p));
        xmlFreeNode(copy);
    }

    // Our writer writes held values; libxml2 writes the same once they are expanded into text.
    std::string ours = by_us(d.get());
    EXPECT_NE(ours.find(R"(<w:jc w:val="center"/>)"), std::string::npos);
    EXPECT_NE(ours.find(R"(<w:color w:val="00&amp;&quot;0"/>)"), std::string::npos);
    x::expand_values(xmlDocGetRootElement(d.get()));
    EXPECT_EQ(by_libxml2(d.get()), ours);
    EXPECT_EQ(by_us(d.get()), ours);
    EXPECT_EQ(x::attr(jc, "w:val"), "center");
}
