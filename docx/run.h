// A run (w:r): a stretch of a paragraph's text with one set of character properties (w:rPr).
#pragma once

#include <libxml/tree.h>

#include <optional>
#include <string>

namespace docx {

// How a child element of a run counts in the run's text: w:t holds text; w:tab and w:ptab stand
// for a tab, w:br and w:cr for a line feed, w:noBreakHyphen for a hyphen (one character each);
// anything else (properties, fields, drawings) stands for no text.
struct RunChild {
    enum Kind { none, text, character } kind = none;
    char32_t ch = 0;  // the character a `character` child stands for
};
RunChild run_child(const xmlNode* c);

// Bold, italic and the like: on, off, or not set on the run itself.
using Toggle = std::optional<bool>;

class Run {
public:
    explicit Run(xmlNode* r) : r_(r) {}
    xmlNode* element() const { return r_; }
    xmlNode* rPr(bool create) const;

    // w:t text, w:tab/w:ptab as a tab, w:br/w:cr as a line feed, w:noBreakHyphen as a hyphen.
    std::string text() const;
    // Rewrites the text while keeping the run's properties and every non-text child (fields,
    // drawings, page breaks) in place: only the part of the text that differs is touched.
    void set_text(const std::string& text) const;
    // Splits the run after its first `chars` characters of text (0 < chars < length of the text):
    // a copy of the run (same properties) is inserted right after it, in the same parent, and takes
    // the text from that point on together with the non-text children that follow it. A w:t that
    // holds the split point is cut in two. Returns the new run.
    Run split(size_t chars) const;
    // Removes the first `chars` characters of the text (what set_text would do when the new text is
    // the old one without its first `chars` characters), without re-reading the whole text.
    void remove_leading(size_t chars) const;
    // The number of Unicode whitespace characters the text starts with, tabs and line feeds
    // included. A page or column break reads as a line feed but is layout, not blank space: it ends
    // the count, so removing what is counted never removes a page break.
    size_t leading_whitespace() const;
    // Whether the run holds nothing but its properties and w:t text (no tab, break, field, drawing).
    bool holds_only_text() const;
    // Takes the run out of its paragraph and frees it; this handle and its copies are spent.
    void remove() const;

    std::optional<double> size_pt() const;  // w:sz / 2
    void set_size_pt(double pt) const;      // w:sz = trunc(pt * 2)
    std::optional<std::string> color() const;  // w:color w:val
    void set_color(const std::string& rgb) const;  // replaces the whole w:color (theme attributes go)
    std::optional<std::string> font_name() const;  // w:rFonts w:ascii
    // The East Asian font (w:eastAsia) and the Latin font (w:ascii and w:hAnsi), written in that
    // order. Theme fonts of every slot go (w:eastAsiaTheme, w:asciiTheme, w:hAnsiTheme and both
    // spellings of the complex-script one), since Word shows a theme font in place of a named one;
    // a complex-script font name (w:cs) stays.
    void set_fonts(const std::string& east_asia, const std::string& latin) const;
    // Removes the run's own properties (w:rPr) entirely: the run then looks as its style says.
    void clear_properties() const;
    // Extra space after each character, in twentieths of a point (negative: characters closer).
    std::optional<long> character_spacing_twips() const;

    Toggle bold() const { return toggle("w:b"); }
    Toggle italic() const { return toggle("w:i"); }
    // On writes the bare element (<w:b/>), off writes w:val="0", nullopt removes the element.
    void set_bold(Toggle v) const { set_toggle("w:b", v); }
    void set_italic(Toggle v) const { set_toggle("w:i", v); }
    // Underline: nullopt when the run has no w:u; else its w:val ("single", "double", "none", ...).
    std::optional<std::string> underline() const;
    void set_underline(const std::optional<std::string>& val) const;

    bool operator==(const Run& o) const { return r_ == o.r_; }

private:
    Toggle toggle(const char* qname) const;
    void set_toggle(const char* qname, Toggle v) const;
    // The property element `qname` of the run's own properties, or nullptr.
    xmlNode* property(const char* qname) const;
    xmlNode* r_;
};

}  // namespace docx
