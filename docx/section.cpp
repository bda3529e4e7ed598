// Sections: page size and margins, the document grid, and the footers serving their pages.
#include "docx/section.h"

#include "docx/document.h"
#include "docx/internal.h"
#include "docx/xml.h"

namespace docx {

using detail::parse_long;

namespace {

// Gives nullopt when the section has no w:pgMar or the element lacks that attribute; otherwise
// whatever parse_long makes of the text.
std::optional<long> read_margin(xmlNode* sectPr, std::string_view qname) {
    xmlNode* m = xml::first_child(sectPr, "w:pgMar");
    auto v = m ? xml::attr(m, qname) : std::nullopt;
    if (!v) return std::nullopt;
    return parse_long(*v);
}

// The first write creates w:pgMar; the value is written in decimal twips, so 1440 becomes "1440".
void write_margin(xmlNode* sectPr, std::string_view qname, long twips) {
    xml::set_attr(xml::get_or_add(sectPr, "w:pgMar"), qname, std::to_string(twips));
}

}  // namespace

std::optional<long> Section::margin(PageMargin side) const { return read_margin(sectPr_, page_margin_name(side)); }

// The side gets a "w:" prefix, so "footer" reads w:footer; a name matching no attribute simply
// reads as nullopt.
std::optional<long> Section::margin(const char* side) const { return read_margin(sectPr_, std::string("w:") + side); }

void Section::set_margin(PageMargin side, long twips) const { write_margin(sectPr_, page_margin_name(side), twips); }

void Section::set_margin(const char* side, long twips) const {
    write_margin(sectPr_, std::string("w:") + side, twips);
}

std::optional<long> Section::page_width() const {
    xmlNode* s = xml::first_child(sectPr_, "w:pgSz");
    auto v = s ? xml::attr(s, "w:w") : std::nullopt;
    return v ? std::optional<long>(parse_long(*v)) : std::nullopt;
}

std::optional<long> Section::page_height() const {
    xmlNode* s = xml::first_child(sectPr_, "w:pgSz");
    auto v = s ? xml::attr(s, "w:h") : std::nullopt;
    return v ? std::optional<long>(parse_long(*v)) : std::nullopt;
}

void Section::set_page_size(long width, long height) const {
    xmlNode* s = xml::get_or_add(sectPr_, "w:pgSz");
    xml::set_attr(s, "w:w", std::to_string(width));
    xml::set_attr(s, "w:h", std::to_string(height));
}

// A missing margin counts as 0. For example, width 12240 with left and right margins of 1800 gives
// 8640. Nothing keeps the result from going negative.
std::optional<long> Section::text_width() const {
    auto w = page_width();
    if (!w) return std::nullopt;
    return *w - margin(PageMargin::Left).value_or(0) - margin(PageMargin::Right).value_or(0);
}

// Returns false when there is no grid; a grid is removed whether or not it snapped, and a type
// such as "lines" yields true.
bool Section::remove_document_grid() const {
    xmlNode* grid = xml::first_child(sectPr_, "w:docGrid");
    if (!grid) return false;
    auto type = xml::attr(grid, "w:type");
    const bool snapped = type && *type != "default";
    xml::remove(grid);
    return snapped;
}

// The element alone is not enough; detail::is_on must also judge it on.
bool Section::has_title_page() const {
    xmlNode* e = xml::first_child(sectPr_, "w:titlePg");
    return e && detail::is_on(e);
}

bool Section::has_own_footer(HeaderFooterType type) const {
    return has_own_footer(std::string(header_footer_type_value(type)));
}

// Looks only at this section's own w:sectPr, whereas footer() asks the document for the reference.
bool Section::has_own_footer(const std::string& kind) const {
    return detail::own_footer_reference(sectPr_, kind) != nullptr;
}

Footer Section::footer(HeaderFooterType type) const { return footer(std::string(header_footer_type_value(type))); }

// Uses the reference the document resolves for this section and kind. If there is no reference, or
// its part cannot be found, a new footer part is added and this section's own reference of that
// kind is pointed at it. An existing own reference whose part is missing is reused rather than
// duplicated.
Footer Section::footer(const std::string& kind) const {
    xmlNode* ref = doc_->footer_reference(sectPr_, kind);
    Part* part = ref ? doc_->footer_part_for(ref) : nullptr;
    if (!part) {
        std::string id = doc_->add_footer_part();
        xmlNode* own = detail::own_footer_reference(sectPr_, kind);
        if (!own) {
            // insert_ordered places the new reference where the schema expects it among the
            // section's children.
            own = xml::new_element(doc_->xml_doc(), "w:footerReference");
            xml::insert_ordered(sectPr_, own);
        }
        xml::set_attr(own, "w:type", kind);
        xml::set_attr(own, "r:id", id);
        // Runs after r:id has been rewritten and before the part is looked up through the new
        // reference.
        doc_->forget_inherited_footers();
        part = doc_->footer_part_for(own);
        // The reference just written must lead to the part just made; a footer without its part
        // would be written nowhere.
        if (!part) throw DocxError("无法为文档添加页脚：页脚引用无法指向新建的页脚部分。");
    }
    return Footer(doc_, part);
}

}  // namespace docx
