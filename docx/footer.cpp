// Header and footer parts: their paragraphs, and the paragraph that is to hold the page number.
#include "docx/footer.h"

#include "docx/internal.h"
#include "docx/part.h"
#include "docx/xml.h"
#include "text/unicode.h"

namespace docx {

xmlNode* Footer::element() const { return part_->root(); }

std::vector<Paragraph> Footer::paragraphs() const { return detail::w_children_as<Paragraph>(part_->root(), "p"); }

Paragraph Footer::add_paragraph() const {
    xmlNode* p = xml::new_element(part_->xml, "w:p");
    xmlAddChild(part_->root(), p);
    return Paragraph(p);
}

void Footer::remove_trailing_blank_paragraphs() const {
    for (;;) {
        std::vector<xmlNode*> children = xml::element_children(part_->root());
        if (children.empty() || xml::w_name(children.back()) != "p") return;
        Paragraph p(children.back());
        if (!text::is_blank(p.text()) || p.has_drawing_or_picture() || p.has_embedded_object() ||
            p.has_field_codes())
            return;
        xml::remove(children.back());
    }
}

namespace {

// True when a field instruction names the PAGE field (" PAGE   \\* MERGEFORMAT ", "page").
bool is_page_instruction(const std::string& instruction) {
    std::string word = text::strip(instruction);
    word = word.substr(0, word.find_first_of(" \t\\"));
    for (char& c : word) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return word == "PAGE";
}

// A block-level content control of a header or footer that shows a page number.
bool is_page_number_control(xmlNode* sdt) {
    if (xmlNode* pr = xml::first_child(sdt, "w:sdtPr"))
        if (xmlNode* obj = xml::first_child(pr, "w:docPartObj"))
            if (xmlNode* gallery = xml::first_child(obj, "w:docPartGallery"))
                if (xml::attr(gallery, "w:val").value_or("").starts_with("Page Numbers")) return true;
    xmlNode* content = xml::first_child(sdt, "w:sdtContent");
    if (!content) return false;
    std::vector<xmlNode*> found;
    xml::find_descendants(content, "w:instrText", found);
    for (xmlNode* n : found)
        if (is_page_instruction(xml::content(n))) return true;
    found.clear();
    xml::find_descendants(content, "w:fldSimple", found);
    for (xmlNode* n : found)
        if (is_page_instruction(xml::attr(n, "w:instr").value_or(""))) return true;
    return false;
}

}  // namespace

Paragraph Footer::page_number_paragraph() const {
    xmlNode* root = part_->root();
    std::vector<xmlNode*> controls;
    for (xmlNode* c : xml::children(root, "w:sdt"))
        if (is_page_number_control(c)) controls.push_back(c);
    if (controls.empty()) {
        std::vector<Paragraph> ps = paragraphs();
        return ps.empty() ? add_paragraph() : ps.front();
    }
    // The control's first paragraph moves out to the control's place, emptied.
    xmlNode* first = nullptr;
    if (xmlNode* content = xml::first_child(controls.front(), "w:sdtContent")) first = xml::first_child(content, "w:p");
    xmlNode* p = first ? first : xml::new_element(part_->xml, "w:p");
    if (first) xmlUnlinkNode(first);
    xmlAddPrevSibling(controls.front(), p);
    // Namespaces the control itself declared go with it: declare them again where needed.
    detail::reconcile_namespaces(p);
    for (xmlNode* c : controls) xml::remove(c);
    Paragraph para(p);
    para.clear();
    return para;
}

}  // namespace docx
