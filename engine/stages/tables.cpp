// The tables stage (when the profile switches it on): one uniform look for every table of the document. Width as a percentage, no
// indent, narrow cell margins, single black borders, column widths in proportion to the text each
// column holds, a minimum row height, the header font on the first row and the table font on the
// others, no spacing and exact line spacing in cells, and optionally an alignment chosen by what
// each cell holds. Table and cell properties are written as WordprocessingML directly.
#include "engine/stages/tables.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/formatting.h"
#include "text/unicode.h"

namespace engine::tables {

using docx::Cell;
using docx::Paragraph;
using docx::Row;
using docx::Run;
using docx::Table;
namespace xml = docx::xml;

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

// Border w:sz in eighths of a point: at least 1.
long border_eighths(double size_pt) { return std::max(1L, whole(size_pt * 8.0)); }

// Replaces every child of a border container by single lines on the given edges, in order.
void write_borders(xmlNode* container, std::initializer_list<const char*> edges, double size_pt,
                   const std::string& color) {
    xml::remove_children(container);
    std::string sz = std::to_string(border_eighths(size_pt));
    for (const char* edge : edges) {
        xmlNode* e = xml::append(container, edge);
        xml::set_attr(e, "w:val", "single");
        xml::set_attr(e, "w:sz", sz);
        xml::set_attr(e, "w:space", "0");
        xml::set_attr(e, "w:color", color);
    }
}

void set_width(xmlNode* el, const std::string& type, long w) {
    xml::set_attr(el, "w:type", type);
    xml::set_attr(el, "w:w", std::to_string(w));
}

// First-line indent 0 and no spacing before or after. Character-based and automatic values take
// precedence over twips in word processors, so they go too: otherwise the zero would not show.
void zero_indent_and_spacing(const Paragraph& p) {
    xmlNode* ppr = p.pPr(true);
    xmlNode* ind = xml::get_or_add(ppr, "w:ind");
    for (const char* a : {"w:hanging", "w:hangingChars", "w:firstLineChars"}) xml::remove_attr(ind, a);
    xml::set_attr(ind, "w:firstLine", "0");
    p.set_space_before_twips(0);
    p.set_space_after_twips(0);
    xmlNode* sp = xml::first_child(ppr, "w:spacing");
    for (const char* a : {"w:beforeLines", "w:afterLines", "w:beforeAutospacing", "w:afterAutospacing"})
        xml::remove_attr(sp, a);
}

// The profile values of the pass, read once per call.
struct TableSettings {
    std::string font, header_font;
    double size = 12, line_spacing = 22, row_height_cm = 0.7, border_pt = 0.5, width_pct = 100;
    double col_min_pct = 8, col_max_pct = 45, short_len = 4;
    bool auto_col_width = true, header_bold = true, smart_align = false, unified_borders = true;
};

}  // namespace

void set_width_percent(const Table& table, double percent) {
    long p = std::clamp(whole(percent), 1L, 100L);
    set_width(xml::get_or_add(table.tblPr(true), "w:tblW"), "pct", p * 50);
}

void set_indent(const Table& table, long indent_twips) {
    set_width(xml::get_or_add(table.tblPr(true), "w:tblInd"), "dxa", indent_twips);
}

void set_cell_margins(const Table& table, double top_cm, double bottom_cm, double left_cm, double right_cm) {
    xmlNode* mar = xml::get_or_add(table.tblPr(true), "w:tblCellMar");
    const std::pair<const char*, double> sides[] = {
        {"w:top", top_cm}, {"w:bottom", bottom_cm}, {"w:left", left_cm}, {"w:right", right_cm}};
    for (const auto& [side, cm] : sides) set_width(xml::get_or_add(mar, side), "dxa", cm_to_twips(cm));
}

void set_borders(const Table& table, double size_pt, const std::string& color) {
    write_borders(xml::get_or_add(table.tblPr(true), "w:tblBorders"),
                  {"w:top", "w:left", "w:bottom", "w:right", "w:insideH", "w:insideV"}, size_pt, color);
}

void set_cell_borders(const Cell& cell, double size_pt, const std::string& color) {
    xmlNode* tcpr = xml::get_or_add(cell.element(), "w:tcPr");
    write_borders(xml::get_or_add(tcpr, "w:tcBorders"), {"w:top", "w:left", "w:bottom", "w:right"}, size_pt,
                  color);
}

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

    xmlNode* tbl = table.element();
    xmlNode* grid = xml::first_child(tbl, "w:tblGrid");
    if (grid) {
        xml::remove_children(grid);
    } else {
        grid = xml::new_element(tbl->doc, "w:tblGrid");
        xmlAddNextSibling(table.tblPr(true), grid);
    }
    for (double s : shares)
        xml::set_attr(xml::append(grid, "w:gridCol"), "w:w", std::to_string(whole(s * 50)));

    for (const auto& row : cells)
        for (size_t ci = 0; ci < row.size(); ++ci) {
            xmlNode* tcpr = xml::get_or_add(row[ci].element(), "w:tcPr");
            set_width(xml::get_or_add(tcpr, "w:tcW"), "pct", whole(shares[ci] * 50));
        }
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

void run(FormatContext& ctx) {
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
        set_width_percent(table, s.width_pct);
        set_indent(table, 0);
        set_cell_margins(table);
        if (s.unified_borders) set_borders(table, s.border_pt);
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
            if (s.row_height_cm > 0) rows[ri].set_height(cm_to_twips(s.row_height_cm), "atLeast");
            std::vector<Cell> cells = rows[ri].cells();
            for (size_t ci = 0; ci < cells.size(); ++ci) {
                const Cell& cell = cells[ci];
                if (s.unified_borders) set_cell_borders(cell, s.border_pt);
                std::string ctext = cell_text(cell);

                const char* align = nullptr;
                if (s.smart_align) {
                    if (ri == 0)
                        align = "center";
                    else if (ctext.find("合计") != std::string::npos ||
                             ctext.find("总计") != std::string::npos)
                        align = "center";
                    else if (serial_col && *serial_col == ci)
                        align = "center";
                    else if (is_numeric_text(ctext))
                        align = "right";
                    else if (is_short_text(ctext, s.short_len))
                        align = "center";
                    else
                        align = "left";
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
                        p.set_line_spacing_twips(pt_to_twips(s.line_spacing), "exact");
                    else
                        p.set_line_spacing_multiple(1.0);
                    if (align) p.set_alignment(align);
                }
            }
        }
    }
}

}  // namespace engine::tables
