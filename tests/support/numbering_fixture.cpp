/*
 * Builds WordprocessingML numbering and style markup as strings and writes it into a package. The
 * snippet builders make levels, abstract definitions, lists, overrides and paragraph numbering,
 * and write_numbered wraps the numbering and style markup in their root elements, relates each
 * part to the main part and hands everything to write_docx. Values are pasted in without escaping,
 * so texts and ids must already be valid XML.
 */
#include "tests/support/numbering_fixture.h"

#include "tests/support/docx_fixture.h"

namespace fixture {

namespace {
// For example, val(3) gives w:val="3".
std::string val(int v) { return "w:val=\"" + std::to_string(v) + "\""; }
}  // namespace

// For example, lvl(0, "decimal", "%1.") gives a w:lvl with ilvl 0, w:start 1, w:numFmt decimal and
// w:lvlText "%1.", and any extra children come last, after w:lvlText.
std::string lvl(int ilvl, const std::string& format, const std::string& text, int start,
                const std::string& extra) {
    return "<w:lvl w:ilvl=\"" + std::to_string(ilvl) + "\"><w:start " + val(start) + "/><w:numFmt w:val=\"" +
           format + "\"/><w:lvlText w:val=\"" + text + "\"/>" + extra + "</w:lvl>";
}

std::string abstract_num(int id, const std::string& inner) {
    return "<w:abstractNum w:abstractNumId=\"" + std::to_string(id) + "\">" + inner + "</w:abstractNum>";
}

std::string num(int id, int abstract_id, const std::string& overrides) {
    return "<w:num w:numId=\"" + std::to_string(id) + "\"><w:abstractNumId " + val(abstract_id) + "/>" +
           overrides + "</w:num>";
}

// The w:lvlOverride holds just a w:startOverride element with the given start.
std::string start_override(int ilvl, int start) {
    return "<w:lvlOverride w:ilvl=\"" + std::to_string(ilvl) + "\"><w:startOverride " + val(start) +
           "/></w:lvlOverride>";
}

// w:ilvl is written before w:numId, the order the schema gives for w:numPr.
std::string num_pr(int num_id, int ilvl) {
    return "<w:numPr><w:ilvl " + val(ilvl) + "/><w:numId " + val(num_id) + "/></w:numPr>";
}

// The style's w:name is set to its id; w:basedOn is written before w:pPr, and w:default="1" is
// added only when is_default is set.
std::string paragraph_style(const std::string& id, const std::string& ppr, const std::string& based_on,
                            bool is_default) {
    std::string out = "<w:style w:type=\"paragraph\"" + std::string(is_default ? " w:default=\"1\"" : "") +
                      " w:styleId=\"" + id + "\"><w:name w:val=\"" + id + "\"/>";
    if (!based_on.empty()) out += "<w:basedOn w:val=\"" + based_on + "\"/>";
    if (!ppr.empty()) out += "<w:pPr>" + ppr + "</w:pPr>";
    return out + "</w:style>";
}

void write_numbered(const std::filesystem::path& path, const NumberedDocument& d) {
    const std::string head = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
    DocxPackage pkg;
    pkg.body = d.body + kSectPr;
    // The numbering part is written when either form is given; numbering_raw wins and is stored
    // exactly as given, with no XML declaration or root added, so damaged parts stay damaged.
    if (d.numbering || d.numbering_raw) {
        // The rel value takes the "type|target" form; the target is relative to the main part's
        // folder, which matches the word/numbering.xml part name.
        pkg.rels.push_back(
            {"rIdNumbering",
             "http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering|numbering.xml"});
        pkg.extra_parts["word/numbering.xml"] =
            d.numbering_raw ? *d.numbering_raw
                            : head + "<w:numbering " + kNamespaces + ">" + *d.numbering + "</w:numbering>";
    }
    // An empty styles string means no styles part and no styles relationship.
    if (!d.styles.empty()) {
        pkg.rels.push_back(
            {"rIdStyles",
             "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles|styles.xml"});
        pkg.extra_parts["word/styles.xml"] =
            head + "<w:styles " + kNamespaces + ">" + d.styles + "</w:styles>";
    }
    write_docx(path, pkg);
}

}  // namespace fixture
