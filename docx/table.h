// A table (w:tbl): its rows, and its properties (w:tblPr) and grid — layout, width, indent, cell
// margins, borders and column widths.
#pragma once

#include <libxml/tree.h>

#include <string>
#include <vector>

#include "docx/cell.h"
#include "docx/row.h"
#include "docx/types.h"

namespace docx {

// Default margins of a table's cells, in twips (w:tblCellMar).
struct CellMargins {
    long top_twips = 0, bottom_twips = 0, left_twips = 0, right_twips = 0;
};

class Table {
public:
    explicit Table(xmlNode* tbl) : tbl_(tbl) {}
    xmlNode* element() const { return tbl_; }
    xmlNode* tblPr(bool create) const;
    // Rows of the table, looking through content controls and custom XML.
    std::vector<Row> rows() const;
    // Autofit is on unless w:tblLayout says "fixed".
    bool autofit() const;
    void set_autofit(bool on) const;

    // The preferred width (w:tblW), type first.
    void set_width(TableWidth width) const;
    // The indent from the leading margin (w:tblInd), in twips.
    void set_indent_twips(long twips) const;
    // Default margins of every cell (w:tblCellMar: top, left, bottom, right as the schema orders them).
    void set_cell_margins(const CellMargins& margins) const;
    // Replaces the table's borders (w:tblBorders) by single lines on the given sides, in the
    // schema's order, `width_pt` wide and of colour `color` (RGB hex), touching the text (w:space 0).
    // The width is written in eighths of a point cut down to a whole eighth and at least one eighth:
    // a table rule never vanishes. (Paragraph::set_border rounds to the nearest eighth instead.)
    void set_borders(const std::vector<BorderSide>& sides, double width_pt, const std::string& color) const;
    // Replaces the grid (w:tblGrid) by one column per width, in the units of w:gridCol (twips); a
    // new grid goes right after the table properties.
    void set_grid_columns(const std::vector<long>& widths) const;

private:
    xmlNode* tbl_;
};

}  // namespace docx
