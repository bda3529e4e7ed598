// The tables stage (when the profile switches it on): one uniform look for every table of the
// document. Width as a percentage, no indent, narrow cell margins, single black borders, column
// widths in proportion to the text each column holds, a minimum row height, the header font on the
// first row and the table font on the others, no spacing and exact line spacing in cells, and
// optionally an alignment chosen by what each cell holds.
#include "engine/stages/tables.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/formatting.h"
#include "text/unicode.h"

namespace engine::tables {

using docx::Align;
using docx::Cell;
using docx::Paragraph;
using docx::Row;
using docx::Run;
using docx::Table;
using docx::TableWidth;

namespace {

// Whole part of a number, safe for any double the profile may hold (NaN reads as 0, huge values are
// capped) so that no conversion is undefined.
long whole(double v) {
    if (std::isnan(v)) return 0;
    constexpr double cap = 1e12;
    return static_cast<long>(std::trunc(std::clamp(v, -cap, cap)));
}

// A cell's text: its paragraphs' texts joined, stripped at both ends.
std::string cell_text(const Cell& cell) {
    std::string joined;
    for (const Paragraph& p : cell.paragraphs()) joined += p.text();
    return text::strip(joined);
}

// The sides of the single lines a table and each of its cells get: the outer edges, and for the
// table also the lines between its rows and columns.
const std::vector<docx::BorderSide> kTableSides{docx::BorderSide::Top,     docx::BorderSide::Left,
                                                docx::BorderSide::Bottom,  docx::BorderSide::Right,
                                                docx::BorderSide::InsideH, docx::BorderSide::InsideV};
const std::vector<docx::BorderSide> kCellSides{docx::BorderSide::Top, docx::BorderSide::Left,
                                               docx::BorderSide::Bottom, docx::BorderSide::Right};
const char* const kBorderColor = "000000";

// Cell margins: none above and below, a narrow one at the sides.
constexpr double kCellSideMarginCm = 0.05;

// First-line indent 0 and no spacing before or after. Character-based and automatic values take
// precedence over twips in word processors, so they go too: otherwise the zero would not show.
void zero_indent_and_spacing(const Paragraph& p) {
    p.set_first_line_indent_twips(0);
    p.set_space_before_twips(0);
    p.set_space_after_twips(0);
    p.clear_spacing_in_lines_and_auto();
}

// The profile values of the pass, read once per call.
struct TableSettings {
    std::string font, header_font;
    double size = 12, line_spacing = 22, row_height_cm = 0.7, border_pt = 0.5, width_pct = 100;
    double col_min_pct = 8, col_max_pct = 45, short_len = 4;
    bool auto_col_width = true, header_bold = true, smart_align = false, unified_borders = true;
};

}  // namespace

double text_weight(const std::string& s) {
    double w = 0;
    for (char32_t c : text::to_u32(s)) w += c < 0x80 ? 0.5 : 1.0;
    return w;
}

std::vector<double> normalize_pcts(const std::vector<double>& weights, double min_pct, double max_pct) {
    auto rescale = [](std::vector<double>& v) {
        double sum = 0;
        for (double x : v) sum += x;
        if (sum == 0) sum = 1.0;
        for (double& x : v) x = x / sum * 100.0;
    };
    std::vector<double> pcts = weights;
    rescale(pcts);
    // The clamp comes before the last rescale, so a final share may lie outside the clamps.
    for (double& x : pcts) {
        if (x < min_pct)
            x = min_pct;
        else if (x > max_pct)
            x = max_pct;
    }
    rescale(pcts);
    return pcts;
}

void set_col_widths_by_content(const Table& table, double min_pct, double max_pct) {
    std::vector<Row> rows = table.rows();
    if (rows.empty()) return;
    std::vector<std::vector<Cell>> cells;
    size_t ncols = 0;
    for (const Row& r : rows) {
        cells.push_back(r.cells());
        ncols = std::max(ncols, cells.back().size());
    }
    if (ncols == 0) return;
    double lo = std::max(1.0, min_pct);
    double hi = std::max(lo, max_pct);

    std::vector<double> weights(ncols, 1.0);
    for (const auto& row : cells)
        for (size_t ci = 0; ci < row.size(); ++ci) {
            std::string t = cell_text(row[ci]);
            if (!t.empty()) weights[ci] = std::max(weights[ci], text_weight(t));
        }
    std::vector<double> shares = normalize_pcts(weights, lo, hi);

    // The grid holds the shares in the cells' unit (fiftieths of a percent): with every cell's width
    // a percentage, only the columns' proportions count.
    std::vector<long> grid;
    grid.reserve(shares.size());
    for (double share : shares) grid.push_back(whole(share * 50));
    table.set_grid_columns(grid);

    for (const auto& row : cells)
        for (size_t ci = 0; ci < row.size(); ++ci) row[ci].set_width(TableWidth::percent(shares[ci]));
}

bool is_numeric_text(const std::string& s) {
    std::string t = text::strip(s);
    if (t.empty()) return false;
    t = text::replace_all(t, ",", "");
    t = text::replace_all(t, "，", "");
    t = text::replace_all(t, "％", "%");
    // RE_CURRENCY_PREFIX ^[¥￥$]: one leading currency sign.
    for (std::string_view sign : {"¥", "￥", "$"})
        if (text::starts_with(t, sign)) {
            t.erase(0, sign.size());
            break;
        }
    // RE_CURRENCY_SUFFIX (元|万元|亿元)$: the match that starts first wins, so 万元 and 亿元 go whole.
    for (std::string_view unit : {"万元", "亿元", "元"})
        if (text::ends_with(t, unit)) {
            t.erase(t.size() - unit.size());
            break;
        }
    // RE_NUMERIC_TABLE_TEXT ^[-+]?(?:\d+(?:\.\d+)?|\.\d+)%?$ as a whole, \d any decimal digit.
    std::u32string u = text::to_u32(t);
    size_t i = 0;
    auto digits = [&] {
        size_t from = i;
        while (i < u.size() && text::is_decimal(u[i])) ++i;
        return i > from;
    };
    if (i < u.size() && (u[i] == U'-' || u[i] == U'+')) ++i;
    if (digits()) {
        if (i + 1 < u.size() && u[i] == U'.' && text::is_decimal(u[i + 1])) {
            ++i;
            digits();
        }
    } else if (i < u.size() && u[i] == U'.') {
        ++i;
        if (!digits()) return false;
    } else {
        return false;
    }
    if (i < u.size() && u[i] == U'%') ++i;
    return i == u.size();
}

bool is_short_text(const std::string& s, double max_len) {
    size_t n = text::length(text::strip(s));
    long limit = whole(max_len);
    return n >= 1 && limit >= 1 && n <= static_cast<size_t>(limit);
}

void release_exact_row_heights(FormatContext& ctx) {
    size_t released = 0;
    for (const Table& table : ctx.doc.tables())
        for (const Row& row : table.rows()) {
            if (row.height_rule() != "exact") continue;
            auto height = row.height_twips();
            if (!height) continue;
            bool has_text = false;
            for (const Cell& cell : row.cells())
                if (!text::is_blank(cell_text(cell))) {
                    has_text = true;
                    break;
                }
            // A row without text keeps its exact height: thin rows that only draw rules stay thin.
            if (!has_text) continue;
            row.set_height(*height, docx::HeightRule::AtLeast);
            ++released;
        }
    if (released)
        ctx.log("  > " + std::to_string(released) + " 个表格行的固定行高改为最小行高，避免文字被裁去。");
}

void run(FormatContext& ctx) {
    // Text set larger than the source's no longer fits a row of exact height, and the print cuts it
    // off; a row of at least that height grows instead and looks the same where the text fits.
    release_exact_row_heights(ctx);
    if (!read_flag_or(ctx.profile, "enable_table_formatting", false)) {
        ctx.log("表格自动调整未启用，跳过表格内容格式化。");
        return;
    }
    std::vector<Table> tables = ctx.doc.tables();
    if (tables.empty()) {
        ctx.log("未发现表格，跳过表格内容格式化。");
        return;
    }

    // A number that is not finite would make no sensible length: it reads as the fallback.
    const Profile& profile = ctx.profile;
    auto number = [&profile](const char* key, double fallback) {
        double v = read_float(profile, key, fallback);
        return std::isfinite(v) ? v : fallback;
    };
    auto font = [&profile](const char* key, const std::string& fallback) {
        return profile.contains(key) && profile[key].is_string() ? profile[key].get<std::string>() : fallback;
    };
    TableSettings s;
    s.font = font("table_font", font("body_font", "仿宋_GB2312"));
    s.header_font = font("table_header_font", s.font);
    s.size = number("table_size", number("body_size", 12));
    s.line_spacing = number("table_line_spacing", 22);
    s.row_height_cm = number("table_row_height_cm", 0.7);
    s.border_pt = number("table_border_size_pt", 0.5);
    s.width_pct = number("table_width_percent", 100);
    s.col_min_pct = number("table_col_min_pct", 8);
    s.col_max_pct = number("table_col_max_pct", 45);
    s.short_len = number("table_short_text_len", 4);
    s.auto_col_width = read_flag_or(profile, "table_auto_col_width", true);
    s.header_bold = read_flag_or(profile, "table_header_bold", true);
    s.smart_align = read_flag_or(profile, "table_smart_align", false);
    s.unified_borders = read_flag_or(profile, "table_unified_borders", true);

    ctx.log("开始格式化表格内容（共 " + std::to_string(tables.size()) + " 个）...");
    size_t index = 0;
    for (const Table& table : tables) {
        ctx.log("  > 表格 " + std::to_string(++index) + ": 调整宽度、行高、字体和单元格格式");
        table.set_autofit(!s.auto_col_width);
        // Width as a whole percentage of the text width, 1 to 100.
        table.set_width(TableWidth::percent(std::clamp(whole(s.width_pct), 1L, 100L)));
        table.set_indent_twips(0);
        const long side_margin = cm_to_twips(kCellSideMarginCm);
        table.set_cell_margins(
            {.top_twips = 0, .bottom_twips = 0, .left_twips = side_margin, .right_twips = side_margin});
        if (s.unified_borders) table.set_borders(kTableSides, s.border_pt, kBorderColor);
        if (s.auto_col_width) set_col_widths_by_content(table, s.col_min_pct, s.col_max_pct);

        std::vector<Row> rows = table.rows();
        // The serial-number column: the first header cell that reads 序 or contains 序号.
        std::optional<size_t> serial_col;
        if (!rows.empty()) {
            std::vector<Cell> header = rows[0].cells();
            for (size_t ci = 0; ci < header.size(); ++ci) {
                std::string t = cell_text(header[ci]);
                if (t == "序" || t.find("序号") != std::string::npos) {
                    serial_col = ci;
                    break;
                }
            }
        }

        for (size_t ri = 0; ri < rows.size(); ++ri) {
            if (s.row_height_cm > 0)
                rows[ri].set_height(cm_to_twips(s.row_height_cm), docx::HeightRule::AtLeast);
            std::vector<Cell> cells = rows[ri].cells();
            for (size_t ci = 0; ci < cells.size(); ++ci) {
                const Cell& cell = cells[ci];
                if (s.unified_borders) cell.set_borders(kCellSides, s.border_pt, kBorderColor);
                std::string ctext = cell_text(cell);

                std::optional<Align> align;
                if (s.smart_align) {
                    if (ri == 0)
                        align = Align::Center;
                    else if (ctext.find("合计") != std::string::npos ||
                             ctext.find("总计") != std::string::npos)
                        align = Align::Center;
                    else if (serial_col && *serial_col == ci)
                        align = Align::Center;
                    else if (is_numeric_text(ctext))
                        align = Align::Right;
                    else if (is_short_text(ctext, s.short_len))
                        align = Align::Center;
                    else
                        align = Align::Left;
                }

                for (const Paragraph& p : cell.paragraphs()) {
                    if (!text::is_blank(p.text())) {
                        const std::string& f = ri == 0 ? s.header_font : s.font;
                        for (const Run& run : p.runs()) {
                            set_run_font(profile, run, f, s.size, ctx.apply_color);
                            if (ri == 0 && s.header_bold) run.set_bold(true);
                        }
                    }
                    zero_indent_and_spacing(p);
                    if (s.line_spacing > 0)
                        p.set_line_spacing_twips(pt_to_twips(s.line_spacing), docx::LineRule::Exact);
                    else
                        p.set_line_spacing_multiple(1.0);
                    if (align) p.set_alignment(*align);
                }
            }
        }
    }
}

}  // namespace engine::tables
