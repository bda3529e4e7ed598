// A section (w:sectPr): page size and margins, the document grid, and the footers serving its pages.
#pragma once

#include <libxml/tree.h>

#include <optional>
#include <string>

#include "docx/footer.h"
#include "docx/types.h"

namespace docx {

class Document;

class Section {
public:
    Section(Document* doc, xmlNode* sectPr, size_t index) : doc_(doc), sectPr_(sectPr), index_(index) {}
    xmlNode* element() const { return sectPr_; }

    // Lengths in twips, read from w:pgMar and w:pgSz; set_* create the elements when missing.
    std::optional<long> margin(PageMargin side) const;
    std::optional<long> margin(const char* side) const;  // "top", "bottom", "left", "right", "footer", "header"
    void set_margin(PageMargin side, long twips) const;
    void set_margin(const char* side, long twips) const;
    std::optional<long> page_width() const;
    std::optional<long> page_height() const;
    // Width and height only (w:pgSz w:w, w:h): the orientation stays as it is.
    void set_page_size(long width, long height) const;

    // The width of the text area: page width less the left and right margins; nullopt when the
    // section gives no page width.
    std::optional<long> text_width() const;
    // Removes the document grid (w:docGrid), so lines take the heights their paragraphs give and
    // characters their own widths; tells whether there was a grid that snapped lines or characters
    // (a w:docGrid without a type, or of type "default", snaps nothing).
    bool remove_document_grid() const;

    // Whether the section's first page has headers and footers of its own (w:titlePg on).
    bool has_title_page() const;

    // The footer that serves this section's pages of the given type: its own, else the one it
    // inherits from the nearest earlier section, else a new one made for it.
    Footer footer(HeaderFooterType type) const;
    Footer footer(const std::string& kind) const;  // "default", "even", "first"
    // Whether the section has a footer reference of that type of its own.
    bool has_own_footer(HeaderFooterType type) const;
    bool has_own_footer(const std::string& kind) const;

private:
    Document* doc_;
    xmlNode* sectPr_;
    size_t index_;
};

}  // namespace docx
