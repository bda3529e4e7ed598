/*
 * Writes fixture packages into a caller's folder and opens them with the document model, and sets
 * up a Formatter and FormatContexts that share one profile and one log vector held in Engine.
 * Engine keeps its own profile, moved in at construction, and its log lambdas capture this, so an
 * Engine cannot be copied, and with its copy operations deleted it cannot be moved either. The
 * query helpers return the first matching attribute or every matching descendant of a node.
 */
#include "tests/support/engine_pages_support.h"

namespace pages {

std::unique_ptr<docx::Document> open_package(const std::filesystem::path& dir, const fixture::DocxPackage& pkg,
                                          const std::string& name) {
    auto path = dir / name;
    fixture::write_docx(path, pkg);
    return docx::Document::open(path);
}

std::unique_ptr<docx::Document> open_body(const std::filesystem::path& dir, const std::string& body) {
    fixture::DocxPackage s;
    // kSectPr is appended so the body ends with a section; the default name "in.docx" means a
    // second call in the same folder overwrites the first package.
    s.body = body + fixture::kSectPr;
    return open_package(dir, s);
}

engine::Profile config_with_stages() {
    engine::Profile c = engine::default_profile();
    c["enable_table_formatting"] = true;
    c["normalize_punctuation"] = true;
    return c;
}

// config is filled before wp is built, so the Formatter receives the member rather than the
// moved-from argument.
Engine::Engine(engine::Profile cfg) : config(std::move(cfg)) {
    wp = std::make_unique<engine::Formatter>(config,
                                                 [this](const std::string& line) { logs.push_back(line); });
}

std::unique_ptr<engine::FormatContext> Engine::context(docx::Document& doc, bool from_text) {
    return std::make_unique<engine::FormatContext>(doc, config, [this](const std::string& l) { logs.push_back(l); },
                                                   from_text);
}

// Only the first descendant is checked, and a missing element and a missing attribute both give
// "", so an attribute that is present but empty cannot be told apart.
std::string attr_of(xmlNode* node, const std::string& qname, const std::string& attr) {
    xmlNode* n = docx::xml::find_descendant(node, qname);
    if (!n) return "";
    return docx::xml::attr(n, attr).value_or("");
}

std::vector<xmlNode*> all(xmlNode* node, const std::string& qname) {
    std::vector<xmlNode*> out;
    docx::xml::find_descendants(node, qname, out);
    return out;
}

// tblpr is pasted unchanged right after w:tbl, so it must carry its own w:tblPr tags; each cell
// gets exactly one paragraph from fixture::p.
std::string table_xml(const std::vector<std::vector<std::string>>& rows, const std::string& tblpr) {
    std::string out = "<w:tbl>" + tblpr;
    for (const auto& row : rows) {
        out += "<w:tr>";
        for (const auto& cell : row) out += "<w:tc>" + fixture::p(cell) + "</w:tc>";
        out += "</w:tr>";
    }
    return out + "</w:tbl>";
}

}  // namespace pages
