// A header or footer part (w:hdr, w:ftr): its paragraphs, and the paragraph for a page number.
#pragma once

#include <libxml/tree.h>

#include <vector>

#include "docx/paragraph.h"

namespace docx {

class Document;
class Part;

// A footer part: its paragraphs are the root's paragraphs.
class Footer {
public:
    Footer(Document* doc, Part* part) : doc_(doc), part_(part) {}
    std::vector<Paragraph> paragraphs() const;
    // Appends an empty paragraph to the footer.
    Paragraph add_paragraph() const;
    // The paragraph that is to hold the page number. A page-number content control (a block-level
    // w:sdt marked as a page-number gallery block or holding a PAGE field; Word's page-number
    // gallery writes one) gives way to a plain paragraph at its place with the properties of its
    // first paragraph: LibreOffice shows a field inside such a control by its code ("PAGE"). Further
    // page-number controls go, so the footer shows one number. Without any, the footer's first
    // paragraph, or a new one when it has none.
    Paragraph page_number_paragraph() const;
    // Removes the paragraphs at the footer's end that show nothing (no visible text, picture,
    // object or field): the footer's last line sits at the footer distance, and a blank line
    // under the page number would lift the number by its height.
    void remove_trailing_blank_paragraphs() const;
    xmlNode* element() const;

private:
    Document* doc_;
    Part* part_;
};

}  // namespace docx
