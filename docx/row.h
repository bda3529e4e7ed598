// A table row (w:tr): its cells and its height (w:trPr).
#pragma once

#include <libxml/tree.h>

#include <optional>
#include <string>
#include <vector>

#include "docx/cell.h"
#include "docx/types.h"

namespace docx {

class Row {
public:
    explicit Row(xmlNode* tr) : tr_(tr) {}
    xmlNode* element() const { return tr_; }
    // Cells of the row, looking through content controls and custom XML.
    std::vector<Cell> cells() const;
    std::optional<long> height_twips() const;
    std::optional<std::string> height_rule() const;  // "atLeast", "exact", "auto"
    // The row height (w:trHeight w:val, then w:hRule).
    void set_height(long twips, HeightRule rule) const;
    void set_height(long twips, const std::string& rule) const;

private:
    void set_height_rule(long twips, std::string_view rule) const;
    xmlNode* tr_;
};

}  // namespace docx
