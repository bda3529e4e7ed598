// Automatic list numbers (w:numPr) read from the document itself: the numbering definitions
// (word/numbering.xml) and the paragraph styles that carry numbering, the number each numbered
// paragraph shows as Word counts it, and the freezing of those numbers into the text, as Word's
// "convert numbers to text" does. Damaged numbering never stops the work: a paragraph whose
// number cannot be read keeps its text without a number, and a Chinese warning says so.
#pragma once

#include <libxml/tree.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "docx/document.h"

namespace docx {

// The relationship type of the numbering definitions part.
inline constexpr const char* kNumberingPartType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering";

// What follows a list number before the paragraph's text (w:suff).
enum class ListSuffix { tab, space, nothing };

// One level of a list definition (w:lvl), as a paragraph of a given list sees it (a level
// override of the list replaces its abstract definition's level).
struct ListLevel {
    bool defined = false;            // the definition has this level
    long long start = 0;             // w:start (0 when absent)
    std::string format = "decimal";  // w:numFmt
    std::string text;                // w:lvlText with its %1 … %9 placeholders; empty: no number
    // w:lvlRestart: -1 when absent (the level restarts whenever a level above it is used), 0 never
    // restarts, n restarts only when one of the levels 1 … n (counted from 1) is used.
    int restart = -1;
    bool legal = false;  // w:isLgl: every level's number in decimal digits
    ListSuffix suffix = ListSuffix::tab;
    std::string style;             // w:pStyle: the paragraph style linked to this level
    const xmlNode* ppr = nullptr;  // w:pPr (indents, tab stops), in the numbering part
    const xmlNode* rpr = nullptr;  // w:rPr (fonts of the number), in the numbering part
};

// A numbered paragraph's number as Word shows it.
struct ListNumber {
    Paragraph paragraph;
    std::string text;  // "一、", "（二）", "1.2", "●"; empty when the level shows nothing
    ListSuffix suffix;
    int num_id;  // the list (w:numId)
    int level;   // 0 … 8
    const ListLevel* definition;
    bool bullet;      // a bullet level (w:numFmt bullet): its character is the text
    bool from_style;  // the paragraph's style numbers it, not the paragraph itself
};

// The numbering of a document: every numbered paragraph of the body, tables included, in
// document order, with its number counted as Word counts it. Lists that share an abstract
// definition continue each other; a list with a start override restarts that level where it is
// first used; a level restarts when a level above it is used unless w:lvlRestart says otherwise.
// Reading never throws for damaged content: what cannot be read is in unreadable() and warnings().
class Numbering {
  public:
    explicit Numbering(Document& doc);
    ~Numbering();
    Numbering(const Numbering&) = delete;
    Numbering& operator=(const Numbering&) = delete;

    const std::vector<ListNumber>& numbers() const;
    // Paragraphs that ask for a number the document cannot give: the numbering part is missing or
    // damaged, the list or its level is not defined, or style links run in a loop.
    const std::vector<Paragraph>& unreadable() const;
    // Numbered paragraphs that show no number and do not count: an empty paragraph that ends a
    // section only carries the section break (LibreOffice drops it, and the tables of contents of
    // such documents count past it).
    const std::vector<Paragraph>& unshown() const;
    // One Chinese message per problem found, saying what was done and what the user can do.
    const std::vector<std::string>& warnings() const;

    // Whether the paragraph's style (or the default paragraph style) numbers it.
    bool style_numbers(const Paragraph& p) const;
    // The level's indents (w:ind attributes of its w:pPr, as {"left", "420"}) in the groups the
    // paragraph does not set itself, nor, when its style numbers it, its style sets: the left
    // (left, start and their character forms), the right, and the first line (firstLine, hanging
    // and theirs). These are the indents the number gave the paragraph.
    std::vector<std::pair<std::string, std::string>> indents_from_level(const ListNumber& n) const;
    // Whether the numbering part could not be read as XML (it is then best replaced by an empty one).
    bool part_unreadable() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// What freezing did.
struct ListFreeze {
    struct Item {
        Paragraph paragraph;
        std::string number;  // the text now at the paragraph's start, without its suffix
        int level;
        bool bullet;
    };
    std::vector<Item> frozen;           // paragraphs whose number is now text, in document order
    size_t unnumbered = 0;              // numbered paragraphs left without a number (see warnings)
    std::vector<std::string> warnings;  // Chinese, one per problem
};

// Turns every list number of the body (tables included) into text, as Word's "convert numbers to
// text" does: each numbered paragraph starts with a run holding its number and the suffix (a tab,
// a space or nothing), formatted as the number was (the paragraph mark's run properties with the
// level's over them); it gets the level's indents and tab stops directly where it does not set
// them itself (or, for numbering from its style, where the style does not), so it keeps its look;
// and its numbering reference goes: the w:numPr is removed, or reads numId 0 where the style would
// number the paragraph. The paragraph's page or column breaks at its very start stay before the
// number, which begins the text on the new page. Paragraphs whose numbering cannot be read, and
// those that show no number (Numbering::unshown), lose the reference too and keep their text; a
// numbering part that is not XML is replaced by an empty one, so the result opens.
// `joins_text`, when given, picks the numbers (by their text, bullets never) that are joined to the
// paragraph's text without their suffix, as a number typed by hand is ("一、总则", not "一、⇥总则").
using JoinsText = std::function<bool(std::string_view number)>;
ListFreeze freeze_list_numbers(Document& doc, const JoinsText& joins_text = nullptr);

}  // namespace docx
