// The tables stage: rows of exact height that hold text become rows of at least that height (always);
// when the profile switches it on, one uniform look for every table of the document; and the pure
// helpers it is made of.
#pragma once

#include <string>
#include <vector>

#include "docx/document.h"
#include "engine/format_context.h"

namespace engine::tables {

void run(FormatContext& ctx);

// Every table row of exact height with visible text becomes a row of at least that height.
void release_exact_row_heights(FormatContext& ctx);

// Column widths in proportion to the widest text of each column, each share kept within
// [min_pct, max_pct] before the last rescale.
void set_col_widths_by_content(const docx::Table& table, double min_pct = 8, double max_pct = 45);
// The width of a text: CJK and other non-ASCII characters count one, ASCII one half.
double text_weight(const std::string& text);
std::vector<double> normalize_pcts(const std::vector<double>& weights, double min_pct, double max_pct);
// A number (with grouping commas, a currency sign, 元/万元/亿元 or a percent sign).
bool is_numeric_text(const std::string& text);
// A text of 1 to max_len characters.
bool is_short_text(const std::string& text, double max_len = 4);

}  // namespace engine::tables
