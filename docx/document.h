// The document model: a WordprocessingML (.docx) package opened from disk or made new, with the
// body's paragraphs and tables, runs, sections, footers and settings. It knows nothing of official
// documents; the engine decides what to change. Wrappers (Paragraph, Run, Table, ...) are cheap
// handles onto XML nodes owned by their Document and stay valid while that document lives and the
// node stays in the tree.
//
// This header brings in the whole model: each class has a header of its own (run.h, paragraph.h,
// table.h, row.h, cell.h, section.h, footer.h, package.h), the typed values the operations take
// are in types.h, and the Document itself is declared here.
#pragma once

#include <libxml/tree.h>

#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "docx/cell.h"
#include "docx/error.h"
#include "docx/footer.h"
#include "docx/package.h"
#include "docx/paragraph.h"
#include "docx/row.h"
#include "docx/run.h"
#include "docx/section.h"
#include "docx/table.h"
#include "docx/types.h"
#include "docx/xml.h"

namespace docx {

class Part;

using Block = std::variant<Paragraph, Table>;

class Document {
public:
    // Limits of what a package may hold: see Package.
    static constexpr unsigned long long kDefaultMaxPartBytes = Package::kDefaultMaxPartBytes;
    static constexpr size_t kMaxParagraphs = Package::kMaxParagraphs;
    static constexpr size_t kMaxSections = Package::kMaxSections;
    static constexpr size_t kMaxElements = Package::kMaxElements;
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
    // Closes the file the document was opened from (see Package::close_source): what was read
    // stays readable, and the file may then be removed on every system.
    void close_source();

    xmlDoc* xml_doc() const;
    xmlNode* body() const;
    std::vector<Block> blocks() const;         // body's w:p and w:tbl children in order
    std::vector<Paragraph> paragraphs() const;  // body's w:p children
    std::vector<Table> tables() const;          // body's w:tbl children
    std::vector<Section> sections() const;      // w:p/w:pPr/w:sectPr and the body's w:sectPr, in order
    // Appends a paragraph to the body, before the body's final w:sectPr, with a run holding `text`
    // when it is not empty. Only the end of the body is looked at, so appending stays linear.
    Paragraph add_paragraph(const std::string& text = "");

    // Whether odd and even pages have headers and footers of their own (w:evenAndOddHeaders in the
    // settings); switching it on makes a settings part when the package has none.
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
