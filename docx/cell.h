// A table cell (w:tc): its paragraphs and nested tables, its width and borders (w:tcPr).
#pragma once

#include <libxml/tree.h>

#include <string>
#include <vector>

#include "docx/paragraph.h"
#include "docx/types.h"

namespace docx {

class Table;  // complete in table.h, which includes this header

class Cell {
public:
    explicit Cell(xmlNode* tc) : tc_(tc) {}
    xmlNode* element() const { return tc_; }
    xmlNode* tcPr(bool create) const;
    // Paragraphs and tables of the cell, looking through content controls and custom XML.
    std::vector<Paragraph> paragraphs() const;
    std::vector<Table> tables() const;

    // The cell's preferred width (w:tcW), type first.
    void set_width(TableWidth width) const;
    // Replaces the cell's own borders (w:tcBorders) by single lines on the given sides, as
    // Table::set_borders writes them.
    void set_borders(const std::vector<BorderSide>& sides, double width_pt, const std::string& color) const;

private:
    xmlNode* tc_;
};

}  // namespace docx
