// The typed values the document operations take in place of WordprocessingML's strings: paragraph
// alignment, line and row-height rules, border sides, table widths, page margins and the kinds of
// header and footer. Each knows the attribute value it stands for.
#pragma once

#include <optional>
#include <string_view>

namespace docx {

// Paragraph alignment (w:jc). Justify is "both"; the kashida and Thai forms are justification as
// Arabic and Thai script do it.
enum class Align { Left, Center, Right, Justify, Distribute, MediumKashida, HighKashida, LowKashida, ThaiDistribute };
// The w:jc value: "left", "center", "right", "both", "distribute", "mediumKashida", ...
std::string_view jc_value(Align align);
// The alignment a w:jc value gives; "start" and "end" (the writing direction's forms) read as left
// and right. nullopt for a value outside the schema.
std::optional<Align> align_from_jc(std::string_view jc);

// How a line spacing given as a length applies (w:spacing w:lineRule): exactly that, or at least that.
enum class LineRule { Exact, AtLeast };
std::string_view line_rule_value(LineRule rule);  // "exact", "atLeast"

// How a row's height applies (w:trHeight w:hRule).
enum class HeightRule { AtLeast, Exact, Auto };
std::string_view height_rule_value(HeightRule rule);  // "atLeast", "exact", "auto"

// A side of a table's or a cell's borders; InsideH and InsideV are the lines between rows and
// between columns. Borders are written in this order, the schema's, whatever order they are given in.
enum class BorderSide { Top, Left, Bottom, Right, InsideH, InsideV };
std::string_view border_side_name(BorderSide side);  // "w:top", "w:left", ..., "w:insideV"

// A table width, table indent, cell margin or cell width (w:w with its w:type): twips ("dxa") or
// fiftieths of a percent ("pct", 5000 for the full width).
struct TableWidth {
    enum class Unit { Twips, Percent };
    Unit unit;
    long value;  // twips, or fiftieths of a percent

    static TableWidth twips(long twips) { return {Unit::Twips, twips}; }
    // `pct` percent in fiftieths, cut down to a whole fiftieth (a share of 33.339 % is 1666); a
    // value that is not a number is 0 and larger ones are capped, so no conversion overflows.
    static TableWidth percent(double pct);
    bool operator==(const TableWidth&) const = default;
};

// A page margin of a section (w:pgMar): the four sides, the header's and the footer's distance
// from the page edge, and the gutter.
enum class PageMargin { Top, Bottom, Left, Right, Header, Footer, Gutter };
std::string_view page_margin_name(PageMargin side);  // "w:top", ..., "w:footer", "w:gutter"

// Which pages a header or footer serves (w:type of its reference): all, or with even and odd pages
// told apart the odd ones ("default"); the even ones; the section's first page.
enum class HeaderFooterType { Default, Even, First };
std::string_view header_footer_type_value(HeaderFooterType type);  // "default", "even", "first"

}  // namespace docx
