// A paragraph (w:p): its runs and text, fields, and its properties (w:pPr) — alignment, spacing,
// indents, tab stops, borders, pagination and outline level. Content and fields are in
// paragraph.cpp, properties in paragraph_format.cpp.
#pragma once

#include <libxml/tree.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "docx/run.h"
#include "docx/types.h"
#include "docx/xml.h"

namespace docx {

class Paragraph {
public:
    explicit Paragraph(xmlNode* p) : p_(p) {}
    xmlNode* element() const { return p_; }
    xmlNode* pPr(bool create) const;

    // ---- content
    // Runs in document order, including those inside hyperlinks, insertions, smart tags, custom XML,
    // simple fields and inline content controls; runs of deletions are not runs of the paragraph.
    std::vector<Run> runs() const;
    // Exactly the runs' texts joined.
    std::string text() const;
    // The runs' texts joined up to the first run that brings it to `bytes` or more: the whole text
    // when that is shorter.
    std::string text_start(size_t bytes) const;
    // Whether the first character of the text is a page break (w:br w:type="page"): LibreOffice and
    // WPS read such a paragraph as starting a new page.
    bool starts_with_page_break() const;

    // Removes all content but the paragraph properties.
    void clear() const;
    // Appends a run holding `text` (tabs and line feeds become w:tab and w:br).
    Run add_run(const std::string& text = "") const;
    // Appends a field as Word writes it: runs holding its begin mark, its instruction ("PAGE"), the
    // separator, the result `shown` until the field is next updated, and its end mark. Viewers that
    // do not update fields show that result. Returns the runs, for their formatting.
    std::vector<Run> add_field(const std::string& instruction, const std::string& shown) const;
    // Appends a page number: a run holding `before`, a PAGE field showing "1" until the pages are
    // laid out, and a run holding `after` (empty texts give empty runs). Returns the seven runs in
    // order, for their formatting.
    std::vector<Run> add_page_number_field(const std::string& before, const std::string& after) const;

    // ---- what the paragraph holds
    bool has_descendant(std::string_view qname) const { return xml::find_descendant(p_, qname) != nullptr; }
    // A field's marks or instruction (w:fldChar, w:instrText): the text is partly a field's result.
    bool has_field_codes() const;
    // A DrawingML picture or shape (w:drawing) or a VML one (w:pict).
    bool has_drawing_or_picture() const;
    // An embedded OLE object (w:object).
    bool has_embedded_object() const;
    // Whether the paragraph has a border of its own on any edge.
    bool has_border() const;
    // Whether the paragraph closes a section (carries the section's properties).
    bool ends_section() const;

    // ---- alignment
    // The raw w:jc value of the paragraph's own properties.
    std::optional<std::string> alignment_raw() const;
    // The same as an alignment; nullopt without w:jc or for a value outside the schema.
    std::optional<Align> alignment() const;
    void set_alignment(Align align) const;
    void set_alignment(const std::string& jc) const;

    // ---- spacing
    // Spacing in twips (w:spacing w:before / w:after), and the line spacing: a length in twips with
    // its rule, or a multiple of single spacing (rule "auto", 240 per line).
    void set_space_before_twips(long twips) const;
    void set_space_after_twips(long twips) const;
    void set_line_spacing_twips(long twips, LineRule rule) const;
    void set_line_spacing_twips(long twips, const std::string& rule) const;  // "exact", "atLeast"
    void set_line_spacing_multiple(double lines) const;
    // Switches off automatic (HTML-style) spacing before and after, so the lengths given apply.
    void set_auto_spacing_off() const;
    // Removes spacing given in lines (w:beforeLines, w:afterLines) and the automatic-spacing
    // switches, which word processors prefer to the twips: the twips then apply. Creates nothing.
    void clear_spacing_in_lines_and_auto() const;

    // ---- indents
    // Left and right indents in twips. The character-based form of that side (w:leftChars,
    // w:rightChars) goes, since Word would prefer it to the twips.
    void set_left_indent_twips(long twips) const;
    void set_right_indent_twips(long twips) const;
    // The first-line indent in twips: minus w:hanging when present, else w:firstLine; nullopt without either.
    std::optional<long> first_line_indent_twips() const;
    // A first-line indent of `chars` characters of a `font_pt` font: w:firstLineChars in hundredths
    // of a character, which Word reads, and w:firstLine in twips beside it, which LibreOffice and
    // other viewers read (they ignore the character form). A hanging indent goes.
    void set_first_line_indent_chars(double chars, double font_pt) const;
    // A first-line indent in twips (w:firstLine), or for a negative value a hanging indent
    // (w:hanging). The other form and both character forms go, so the twips apply; the left and
    // right indents stay.
    void set_first_line_indent_twips(long twips) const;
    // Removes a first-line or hanging indent given in twips (w:firstLine, w:hanging), leaving the
    // other indents and the character forms as they are. Creates nothing.
    void clear_first_line_indent_twips() const;
    // Indents in twips: left, right, and the first line's offset from the left indent (negative for
    // a hanging first line). Indents given in characters are removed, since Word reads those first.
    void set_indent_twips(long left, long right, long first_line) const;

    // ---- tab stops and borders
    struct TabStop {
        enum Kind { Left, Right, Center } kind;
        long pos_twips;  // from the left edge of the text area
    };
    // Replaces the paragraph's own tab stops.
    void set_tab_stops(const std::vector<TabStop>& stops) const;

    // A single border line: width in points, colour as RGB hex, distance from the text in points.
    // Both round to the nearest whole unit (eighths of a point for the width, points for the distance).
    struct BorderLine {
        double width_pt;
        std::string color;
        double space_pt = 0;
    };
    enum class Edge { Top, Bottom };
    void set_border(Edge edge, const BorderLine& line) const;

    // ---- pagination: on writes the bare element, off writes w:val="0"
    void set_widow_control(bool on) const;          // w:widowControl
    void set_keep_with_next(bool on) const;         // w:keepNext
    void set_keep_lines_together(bool on) const;    // w:keepLines
    void set_page_break_before(bool on) const;      // w:pageBreakBefore

    // ---- outline level (the navigation pane's levels)
    // The raw w:outlineLvl value of the paragraph's own properties (0 is level 1).
    std::optional<std::string> outline_level_raw() const;
    // Level 1 (the top) to 9, written as w:outlineLvl 0 to 8; another level throws DocxError.
    void set_outline_level(int level) const;

    // ---- character grid
    // Every run with a size gets the character spacing that makes each of its characters take
    // `pitch_twips` of the line: the pitch less the size, rounded down to whole twips so that the
    // last character of a full line still fits.
    void set_character_pitch_twips(double pitch_twips) const;

    bool operator==(const Paragraph& o) const { return p_ == o.p_; }

private:
    // The property element `qname` of the paragraph's own properties, or nullptr.
    xmlNode* property(const char* qname) const;
    void set_jc(std::string_view jc) const;
    void set_line(long twips, std::string_view rule) const;
    xmlNode* p_;
};

}  // namespace docx
