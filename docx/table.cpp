// Tables, rows and cells: their parts, and the table, row and cell properties.
#include "docx/table.h"

#include <algorithm>
#include <array>

#include "docx/internal.h"
#include "docx/xml.h"

namespace docx {

namespace {

// A width element's type ("dxa" or "pct") and value, the type first.
void write_width(xmlNode* el, TableWidth width) {
    // The type is set before the value, so TableWidth::twips(1440) writes w:type "dxa", then w:w
    // "1440".
    xml::set_attr(el, "w:type", width.unit == TableWidth::Unit::Twips ? "dxa" : "pct");
    xml::set_attr(el, "w:w", std::to_string(width.value));
}

// Replaces every child of a border container by single lines on the given sides, in schema order.
void write_borders(xmlNode* container, const std::vector<BorderSide>& sides, double width_pt,
                   const std::string& color) {
    // Every existing child is dropped first, so sides left out of the list lose their borders, and
    // an empty list leaves the container empty.
    xml::remove_children(container);
    // Eighths of a point: 0.5 pt gives 4. The max keeps the size at least 1, so a width of 0.05 pt
    // (0.4 eighths) still writes 1.
    const std::string sz = std::to_string(std::max(1L, detail::whole(width_pt * 8.0)));
    // The loop runs over this fixed order, not over `sides`, so the output order never depends on
    // the caller's order, and a side listed twice is still written once.
    constexpr std::array<BorderSide, 6> kOrder{BorderSide::Top,    BorderSide::Left,    BorderSide::Bottom,
                                               BorderSide::Right,  BorderSide::InsideH, BorderSide::InsideV};
    for (BorderSide side : kOrder) {
        if (std::find(sides.begin(), sides.end(), side) == sides.end()) continue;
        xmlNode* e = xml::append(container, border_side_name(side));
        xml::set_attr(e, "w:val", "single");
        xml::set_attr(e, "w:sz", sz);
        xml::set_attr(e, "w:space", "0");
        xml::set_attr(e, "w:color", color);
    }
}

}  // namespace

// ---- cells

xmlNode* Cell::tcPr(bool create) const { return detail::own_properties(tc_, "w:tcPr", create); }

std::vector<Paragraph> Cell::paragraphs() const { return detail::w_children_as<Paragraph>(tc_, "p"); }

std::vector<Table> Cell::tables() const { return detail::w_children_as<Table>(tc_, "tbl"); }

// tcPr(true) creates the cell properties when they are missing, and get_or_add creates w:tcW on
// first use.
void Cell::set_width(TableWidth width) const { write_width(xml::get_or_add(tcPr(true), "w:tcW"), width); }

void Cell::set_borders(const std::vector<BorderSide>& sides, double width_pt, const std::string& color) const {
    write_borders(xml::get_or_add(tcPr(true), "w:tcBorders"), sides, width_pt, color);
}

// ---- rows

std::vector<Cell> Row::cells() const { return detail::w_children_as<Cell>(tr_, "tc"); }

// Gives nullopt when w:trPr, w:trHeight or its w:val is missing.
std::optional<long> Row::height_twips() const {
    xmlNode* trpr = xml::first_child(tr_, "w:trPr");
    xmlNode* h = trpr ? xml::first_child(trpr, "w:trHeight") : nullptr;
    auto v = h ? xml::attr(h, "w:val") : std::nullopt;
    return v ? std::optional<long>(detail::parse_long(*v)) : std::nullopt;
}

// Returns the hRule text as written, unparsed, or nullopt when the attribute is absent.
std::optional<std::string> Row::height_rule() const {
    xmlNode* trpr = xml::first_child(tr_, "w:trPr");
    xmlNode* h = trpr ? xml::first_child(trpr, "w:trHeight") : nullptr;
    return h ? xml::attr(h, "w:hRule") : std::nullopt;
}

// Creates w:trPr and w:trHeight as needed and overwrites both attributes; the string overload
// passes its rule through unchecked.
void Row::set_height_rule(long twips, std::string_view rule) const {
    xmlNode* h = xml::get_or_add(xml::get_or_add(tr_, "w:trPr"), "w:trHeight");
    xml::set_attr(h, "w:val", std::to_string(twips));
    xml::set_attr(h, "w:hRule", rule);
}

void Row::set_height(long twips, HeightRule rule) const { set_height_rule(twips, height_rule_value(rule)); }

void Row::set_height(long twips, const std::string& rule) const { set_height_rule(twips, rule); }

// ---- tables

xmlNode* Table::tblPr(bool create) const { return detail::own_properties(tbl_, "w:tblPr", create); }

std::vector<Row> Table::rows() const { return detail::w_children_as<Row>(tbl_, "tr"); }

// Autofit is reported as on when there is no tblPr, no w:tblLayout or no w:type; an absent type
// compares unequal to "fixed".
bool Table::autofit() const {
    xmlNode* pr = tblPr(false);
    xmlNode* l = pr ? xml::first_child(pr, "w:tblLayout") : nullptr;
    return !(l && xml::attr(l, "w:type") == std::string("fixed"));
}

// Turning autofit on writes "autofit" explicitly rather than removing w:tblLayout.
void Table::set_autofit(bool on) const {
    xml::set_attr(xml::get_or_add(tblPr(true), "w:tblLayout"), "w:type", on ? "autofit" : "fixed");
}

void Table::set_width(TableWidth width) const { write_width(xml::get_or_add(tblPr(true), "w:tblW"), width); }

void Table::set_indent_twips(long twips) const {
    write_width(xml::get_or_add(tblPr(true), "w:tblInd"), TableWidth::twips(twips));
}

// All four sides are always written, each as dxa, so a 0 in CellMargins writes "0" instead of
// leaving the side out.
void Table::set_cell_margins(const CellMargins& m) const {
    xmlNode* mar = xml::get_or_add(tblPr(true), "w:tblCellMar");
    const std::pair<const char*, long> sides[] = {
        {"w:top", m.top_twips}, {"w:bottom", m.bottom_twips}, {"w:left", m.left_twips}, {"w:right", m.right_twips}};
    for (const auto& [side, twips] : sides) write_width(xml::get_or_add(mar, side), TableWidth::twips(twips));
}

void Table::set_borders(const std::vector<BorderSide>& sides, double width_pt, const std::string& color) const {
    write_borders(xml::get_or_add(tblPr(true), "w:tblBorders"), sides, width_pt, color);
}

// An existing grid is emptied and reused in place. A new one is placed right after tblPr, which
// tblPr(true) creates if needed, so there is always an anchor. An empty list of widths leaves an
// empty grid.
void Table::set_grid_columns(const std::vector<long>& widths) const {
    xmlNode* grid = xml::first_child(tbl_, "w:tblGrid");
    if (grid) {
        xml::remove_children(grid);
    } else {
        grid = xml::new_element(tbl_->doc, "w:tblGrid");
        xmlAddNextSibling(tblPr(true), grid);
    }
    for (long w : widths) xml::set_attr(xml::append(grid, "w:gridCol"), "w:w", std::to_string(w));
}

}  // namespace docx
