// The document model: a WordprocessingML (.docx) package opened from disk or made new, with the
// body's paragraphs and tables, runs, sections, footers and settings. It knows nothing of official
// documents; the engine decides what to change. Wrappers (Paragraph, Run, Table, ...) are cheap
// handles onto XML nodes owned by their Document and stay valid while that document lives and the
// node stays in the tree.
#pragma once

#include <libxml/tree.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "docx/xml.h"

namespace docx {

// A package that cannot be opened, read or written; the message is Chinese and names the file.
class DocxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Document;
class Part;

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

    std::optional<double> size_pt() const;  // w:sz / 2
    void set_size_pt(double pt) const;      // w:sz = trunc(pt * 2)
    std::optional<std::string> color() const;  // w:color w:val
    void set_color(const std::string& rgb) const;  // replaces the whole w:color (theme attributes go)
    std::optional<std::string> font_name() const;  // w:rFonts w:ascii
    // Extra space after each character, in twentieths of a point (negative: characters closer).
    std::optional<long> character_spacing_twips() const;

    Toggle bold() const { return toggle("w:b"); }
    Toggle italic() const { return toggle("w:i"); }
    void set_bold(Toggle v) const { set_toggle("w:b", v); }
    void set_italic(Toggle v) const { set_toggle("w:i", v); }
    // Underline: nullopt when the run has no w:u; else its w:val ("single", "double", "none", ...).
    std::optional<std::string> underline() const;
    void set_underline(const std::optional<std::string>& val) const;

    bool operator==(const Run& o) const { return r_ == o.r_; }

private:
    Toggle toggle(const char* qname) const;
    void set_toggle(const char* qname, Toggle v) const;
    xmlNode* r_;
};

class Paragraph {
public:
    explicit Paragraph(xmlNode* p) : p_(p) {}
    xmlNode* element() const { return p_; }
    xmlNode* pPr(bool create) const;

    // Runs in document order, including those inside hyperlinks, insertions, smart tags, custom XML,
    // simple fields and inline content controls; runs of deletions are not runs of the paragraph.
    std::vector<Run> runs() const;
    // Exactly the runs' texts joined.
    std::string text() const;
    // The runs' texts joined up to the first run that brings it to `bytes` or more: the whole text
    // when that is shorter.
    std::string text_start(size_t bytes) const;
    // Every run with a size gets the character spacing that makes each of its characters take
    // `pitch_twips` of the line: the pitch less the size, rounded down to whole twips so that the
    // last character of a full line still fits.
    void set_character_pitch_twips(double pitch_twips) const;

    // The raw w:jc value of the paragraph's own properties.
    std::optional<std::string> alignment_raw() const;
    void set_alignment(const std::string& jc) const;
    // The first-line indent in twips: minus w:hanging when present, else w:firstLine; nullopt without either.
    std::optional<long> first_line_indent_twips() const;

    // Spacing in twips (w:spacing w:before / w:after), and the line spacing: a length in twips with
    // its rule ("exact" or "atLeast"), or a multiple of single spacing (rule "auto", 240 per line).
    void set_space_before_twips(long twips) const;
    void set_space_after_twips(long twips) const;
    void set_line_spacing_twips(long twips, const std::string& rule) const;
    void set_line_spacing_multiple(double lines) const;

    // Left and right indents in twips. The character-based form of that side (w:leftChars,
    // w:rightChars) goes, since Word would prefer it to the twips.
    void set_left_indent_twips(long twips) const;
    void set_right_indent_twips(long twips) const;
    // A first-line indent of `chars` characters of a `font_pt` font: w:firstLineChars in hundredths
    // of a character, which Word reads, and w:firstLine in twips beside it, which LibreOffice and
    // other viewers read (they ignore the character form). A hanging indent goes.
    void set_first_line_indent_chars(double chars, double font_pt) const;

    // Indents in twips: left, right, and the first line's offset from the left indent (negative for
    // a hanging first line). Indents given in characters are removed, since Word reads those first.
    void set_indent_twips(long left, long right, long first_line) const;
    // Switches off automatic (HTML-style) spacing before and after, so the lengths given apply.
    void set_auto_spacing_off() const;

    struct TabStop {
        enum Kind { Left, Right, Center } kind;
        long pos_twips;  // from the left edge of the text area
    };
    // Replaces the paragraph's own tab stops.
    void set_tab_stops(const std::vector<TabStop>& stops) const;

    // A single border line: width in points, colour as RGB hex, distance from the text in points.
    struct BorderLine {
        double width_pt;
        std::string color;
        double space_pt = 0;
    };
    enum class Edge { Top, Bottom };
    void set_border(Edge edge, const BorderLine& line) const;
    // Whether the paragraph has a border of its own on any edge.
    bool has_border() const;
    // Whether the paragraph closes a section (carries the section's properties).
    bool ends_section() const;

    // Removes all content but the paragraph properties.
    void clear() const;
    // Appends a run holding `text` (tabs and line feeds become w:tab and w:br).
    Run add_run(const std::string& text = "") const;
    // Appends a field as Word writes it: runs holding its begin mark, its instruction ("PAGE"), the
    // separator, the result `shown` until the field is next updated, and its end mark. Viewers that
    // do not update fields show that result. Returns the runs, for their formatting.
    std::vector<Run> add_field(const std::string& instruction, const std::string& shown) const;

    bool has_descendant(std::string_view qname) const { return xml::find_descendant(p_, qname) != nullptr; }
    bool operator==(const Paragraph& o) const { return p_ == o.p_; }

private:
    xmlNode* p_;
};

class Table;

class Cell {
public:
    explicit Cell(xmlNode* tc) : tc_(tc) {}
    xmlNode* element() const { return tc_; }
    std::vector<Paragraph> paragraphs() const;
    std::vector<Table> tables() const;

private:
    xmlNode* tc_;
};

class Row {
public:
    explicit Row(xmlNode* tr) : tr_(tr) {}
    xmlNode* element() const { return tr_; }
    std::vector<Cell> cells() const;
    std::optional<long> height_twips() const;
    std::optional<std::string> height_rule() const;  // "atLeast", "exact", "auto"
    void set_height(long twips, const std::string& rule) const;

private:
    xmlNode* tr_;
};

class Table {
public:
    explicit Table(xmlNode* tbl) : tbl_(tbl) {}
    xmlNode* element() const { return tbl_; }
    xmlNode* tblPr(bool create) const;
    std::vector<Row> rows() const;
    // Autofit is on unless w:tblLayout says "fixed".
    bool autofit() const;
    void set_autofit(bool on) const;

private:
    xmlNode* tbl_;
};

using Block = std::variant<Paragraph, Table>;

// A header or footer part: its paragraphs are the root's paragraphs.
class Footer {
public:
    Footer(Document* doc, Part* part) : doc_(doc), part_(part) {}
    std::vector<Paragraph> paragraphs() const;
    Paragraph add_paragraph() const;
    // The paragraph that is to hold the page number. A page-number content control (a block-level
    // w:sdt marked as a page-number gallery block or holding a PAGE field; Word's page-number
    // gallery writes one) gives way to a plain paragraph at its place with the properties of its
    // first paragraph: LibreOffice shows a field inside such a control by its code ("PAGE"). Further
    // page-number controls go, so the footer shows one number. Without any, the footer's first
    // paragraph, or a new one when it has none.
    Paragraph page_number_paragraph() const;
    xmlNode* element() const;

private:
    Document* doc_;
    Part* part_;
};

class Section {
public:
    Section(Document* doc, xmlNode* sectPr, size_t index) : doc_(doc), sectPr_(sectPr), index_(index) {}
    xmlNode* element() const { return sectPr_; }

    // Lengths in twips, read from w:pgMar and w:pgSz; set_* create the elements when missing.
    std::optional<long> margin(const char* side) const;  // "top", "bottom", "left", "right", "footer", "header"
    void set_margin(const char* side, long twips) const;
    std::optional<long> page_width() const;
    std::optional<long> page_height() const;
    void set_page_size(long width, long height) const;

    // The width of the text area: page width less the left and right margins; nullopt when the
    // section gives no page width.
    std::optional<long> text_width() const;
    // A grid that places characters ("linesAndChars", "snapToChars") becomes a line grid with its
    // line pitch kept; tells whether there was one.
    bool drop_character_grid() const;

    // The footer that serves this section's pages of the given kind ("default" or "even"): its own,
    // else the one it inherits from the nearest earlier section, else a new one made for it.
    Footer footer(const std::string& kind) const;
    // Whether the section has a footer reference of that kind of its own.
    bool has_own_footer(const std::string& kind) const;

private:
    Document* doc_;
    xmlNode* sectPr_;
    size_t index_;
};

class Document {
public:
    // A part may not decompress to more than this many bytes (a ZIP bomb ends in an error).
    static constexpr unsigned long long kDefaultMaxPartBytes = 256ull * 1024 * 1024;
    // What the main part may hold, counted before it is parsed; a larger document is refused with a
    // message beginning "文档过大". A thousand pages of text with 200 tables hold 11,628 paragraphs,
    // one section and 201,603 elements; each limit is more than ten times that (sections: documents
    // of many short sections are common, and the stages are linear in them).
    static constexpr size_t kMaxParagraphs = 150'000;
    static constexpr size_t kMaxSections = 20'000;
    static constexpr size_t kMaxElements = 2'500'000;
    // Opens a package; throws DocxError naming the file when it is no Word document. Messages name
    // `display_name` when given (the user's file rather than a working copy of it).
    // `large_text`: the package is a working copy this program wrote itself, whose text nodes may
    // pass libxml2's limit of 10 MB (a plain text of one very long paragraph).
    static std::unique_ptr<Document> open(const std::filesystem::path& path,
                                          unsigned long long max_part_bytes = kDefaultMaxPartBytes,
                                          const std::string& display_name = "", bool large_text = false);
    // A new empty document (A4, styles with document defaults, settings).
    static std::unique_ptr<Document> create_new();
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Writes the whole package to `path` through a temporary file in the same folder and a rename.
    // Parts that were never touched are copied as they are, without recompression.
    void save(const std::filesystem::path& path);

    xmlDoc* xml_doc() const;
    xmlNode* body() const;
    std::vector<Block> blocks() const;         // body's w:p and w:tbl children in order
    std::vector<Paragraph> paragraphs() const;  // body's w:p children
    std::vector<Table> tables() const;          // body's w:tbl children
    std::vector<Section> sections() const;      // w:p/w:pPr/w:sectPr and the body's w:sectPr, in order
    // Appends a paragraph to the body, before the body's final w:sectPr.
    Paragraph add_paragraph(const std::string& text = "");

    bool even_and_odd_headers();
    void set_even_and_odd_headers(bool on);

    const std::filesystem::path& source() const { return source_; }

    // Package internals used by sections and footers.
    Part* footer_part_for(xmlNode* footer_reference);
    // The footer reference of that kind serving the section that `sectPr` ends: its own, else the
    // nearest earlier section's; nullptr when none has one.
    xmlNode* footer_reference(xmlNode* sectPr, const std::string& kind);
    // Called when a section gets a footer reference of its own: what sections inherit changes.
    void forget_inherited_footers();
    std::string add_footer_part();  // creates the part, relationship and content type; returns the r:id

    // The root element of the part the main part refers to by its first relationship of type
    // `rel_type` (the numbering definitions, the styles), parsed on first use; nullptr when the
    // document has no such part. A part that is not well-formed XML throws DocxError naming it.
    xmlNode* related_part_root(const std::string& rel_type);
    // Replaces the content of that part by `xml`, written out on save (a part that cannot be read,
    // by an empty one); nothing happens when the document has no such part.
    void replace_related_part(const std::string& rel_type, const std::string& xml);

private:
    Document();
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::filesystem::path source_;
};

}  // namespace docx
