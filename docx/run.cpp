// A run's place in the tree and its character properties: size, colour, fonts, bold, italic,
// underline. Its text is in run_text.cpp.
#include "docx/run.h"

#include <cstdlib>

#include "docx/internal.h"
#include "docx/xml.h"

namespace docx {

xmlNode* Run::rPr(bool create) const { return detail::own_properties(r_, "w:rPr", create); }

// Only the run's own w:rPr is searched, so a value that comes from a style reads as nullptr.
xmlNode* Run::property(const char* qname) const {
    xmlNode* rpr = rPr(false);
    return rpr ? xml::first_child(rpr, qname) : nullptr;
}

// Non-element children, such as whitespace text nodes, are passed over. A run with no children at
// all counts as holding only text.
bool Run::holds_only_text() const {
    for (xmlNode* c = r_->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        std::string_view w = xml::w_name(c);
        if (w != "rPr" && w != "t") return false;
    }
    return true;
}

void Run::remove() const { xml::remove(r_); }

// w:sz counts half points, so "21" reads as 10.5. strtod takes the leading number, and a value
// with none gives nullopt.
std::optional<double> Run::size_pt() const {
    xmlNode* sz = property("w:sz");
    auto v = sz ? xml::attr(sz, "w:val") : std::nullopt;
    if (!v) return std::nullopt;
    char* end = nullptr;
    double d = std::strtod(v->c_str(), &end);
    if (end == v->c_str()) return std::nullopt;
    return d / 2.0;
}

// The size is truncated rather than rounded: 10.3 pt gives w:sz 20, which reads back as 10 pt.
void Run::set_size_pt(double pt) const {
    xml::set_attr(xml::get_or_add(rPr(true), "w:sz"), "w:val", std::to_string(static_cast<long>(pt * 2)));
}

std::optional<std::string> Run::color() const {
    xmlNode* c = property("w:color");
    return c ? xml::attr(c, "w:val") : std::nullopt;
}

// The old w:color is removed first so that attributes besides w:val, such as theme colours, do not
// survive. get_or_add then makes a fresh element.
void Run::set_color(const std::string& rgb) const {
    xmlNode* rpr = rPr(true);
    if (xmlNode* old = xml::first_child(rpr, "w:color")) xml::remove(old);
    xml::set_attr(xml::get_or_add(rpr, "w:color"), "w:val", rgb);
}

// Only w:ascii is read. A run whose w:rFonts has no w:ascii, for example one set only through
// theme or East Asian slots, gives nullopt.
std::optional<std::string> Run::font_name() const {
    xmlNode* f = property("w:rFonts");
    return f ? xml::attr(f, "w:ascii") : std::nullopt;
}

void Run::set_fonts(const std::string& east_asia, const std::string& latin) const {
    xmlNode* fonts = xml::get_or_add(rPr(true), "w:rFonts");
    for (const char* a : {"w:eastAsiaTheme", "w:asciiTheme", "w:hAnsiTheme", "w:cstheme", "w:csTheme"})
        xml::remove_attr(fonts, a);
    xml::set_attr(fonts, "w:eastAsia", east_asia);
    xml::set_attr(fonts, "w:ascii", latin);
    xml::set_attr(fonts, "w:hAnsi", latin);
}

void Run::clear_properties() const {
    if (xmlNode* rpr = rPr(false)) xml::remove(rpr);
}

std::optional<long> Run::character_spacing_twips() const {
    xmlNode* sp = property("w:spacing");
    auto v = sp ? xml::attr(sp, "w:val") : std::nullopt;
    return v ? std::optional<long>(detail::parse_long(*v)) : std::nullopt;
}

// An absent element means not set on the run (nullopt). When it is present, detail::is_on reads
// it.
Toggle Run::toggle(const char* qname) const {
    xmlNode* e = property(qname);
    if (!e) return std::nullopt;
    return detail::is_on(e);
}

// Clearing never creates w:rPr; only setting on or off does.
void Run::set_toggle(const char* qname, Toggle v) const {
    if (!v) {
        if (xmlNode* e = property(qname)) xml::remove(e);
        return;
    }
    detail::set_on_off(rPr(true), qname, *v);
}

// A w:u without w:val reads as "single".
std::optional<std::string> Run::underline() const {
    xmlNode* u = property("w:u");
    if (!u) return std::nullopt;
    return xml::attr(u, "w:val").value_or("single");
}

// Only w:val is written, so other attributes of an existing w:u stay. Clearing creates no w:rPr.
void Run::set_underline(const std::optional<std::string>& val) const {
    if (!val) {
        if (xmlNode* u = property("w:u")) xml::remove(u);
        return;
    }
    xml::set_attr(xml::get_or_add(rPr(true), "w:u"), "w:val", *val);
}

}  // namespace docx
