// A paragraph's own properties (w:pPr): alignment, spacing, indents, tab stops, borders,
// pagination, outline level and the character pitch of its runs.
#include <cmath>
#include <cstdlib>

#include "docx/error.h"
#include "docx/internal.h"
#include "docx/paragraph.h"
#include "docx/xml.h"

namespace docx {

using detail::parse_long;

// w:val is returned as written, unchecked. A w:jc without w:val gives nullopt, and so does a
// paragraph aligned only by its style.
std::optional<std::string> Paragraph::alignment_raw() const {
    xmlNode* jc = property("w:jc");
    return jc ? xml::attr(jc, "w:val") : std::nullopt;
}

// Values align_from_jc does not know come back as nullopt; only alignment_raw shows them.
std::optional<Align> Paragraph::alignment() const {
    auto raw = alignment_raw();
    return raw ? align_from_jc(*raw) : std::nullopt;
}

// Creates w:pPr and w:jc when absent and overwrites any earlier w:val. The string overload passes
// `jc` through unchecked.
void Paragraph::set_jc(std::string_view jc) const { xml::set_attr(xml::get_or_add(pPr(true), "w:jc"), "w:val", jc); }

void Paragraph::set_alignment(Align align) const { set_jc(jc_value(align)); }

void Paragraph::set_alignment(const std::string& jc) const { set_jc(jc); }

// w:hanging wins when both attributes are present: w:hanging="360" with w:firstLine="720" gives
// -360. Character forms are not read, so an indent given only as w:firstLineChars gives nullopt.
std::optional<long> Paragraph::first_line_indent_twips() const {
    xmlNode* ind = property("w:ind");
    if (!ind) return std::nullopt;
    if (auto h = xml::attr(ind, "w:hanging")) return -parse_long(*h);
    if (auto f = xml::attr(ind, "w:firstLine")) return parse_long(*f);
    return std::nullopt;
}

// Only w:before changes; w:after and the line spacing on the same w:spacing stay.
void Paragraph::set_space_before_twips(long twips) const {
    xml::set_attr(xml::get_or_add(pPr(true), "w:spacing"), "w:before", std::to_string(twips));
}

void Paragraph::set_space_after_twips(long twips) const {
    xml::set_attr(xml::get_or_add(pPr(true), "w:spacing"), "w:after", std::to_string(twips));
}

// w:line and w:lineRule are always written together, so an earlier rule never outlives a new
// length.
void Paragraph::set_line(long twips, std::string_view rule) const {
    xmlNode* sp = xml::get_or_add(pPr(true), "w:spacing");
    xml::set_attr(sp, "w:line", std::to_string(twips));
    xml::set_attr(sp, "w:lineRule", rule);
}

void Paragraph::set_line_spacing_twips(long twips, LineRule rule) const { set_line(twips, line_rule_value(rule)); }

void Paragraph::set_line_spacing_twips(long twips, const std::string& rule) const { set_line(twips, rule); }

void Paragraph::set_line_spacing_multiple(double lines) const { set_line(std::lround(lines * 240), "auto"); }

// Writes "0" on both switches and keeps the attributes. clear_spacing_in_lines_and_auto removes
// them instead.
void Paragraph::set_auto_spacing_off() const {
    xmlNode* sp = xml::get_or_add(pPr(true), "w:spacing");
    xml::set_attr(sp, "w:beforeAutospacing", "0");
    xml::set_attr(sp, "w:afterAutospacing", "0");
}

// Does nothing when the paragraph has no w:spacing of its own, so no w:pPr is added.
void Paragraph::clear_spacing_in_lines_and_auto() const {
    if (xmlNode* sp = property("w:spacing"))
        for (const char* a : {"w:beforeLines", "w:afterLines", "w:beforeAutospacing", "w:afterAutospacing"})
            xml::remove_attr(sp, a);
}

void Paragraph::set_left_indent_twips(long twips) const {
    xmlNode* ind = xml::get_or_add(pPr(true), "w:ind");
    xml::set_attr(ind, "w:left", std::to_string(twips));
    xml::remove_attr(ind, "w:leftChars");
}

void Paragraph::set_right_indent_twips(long twips) const {
    xmlNode* ind = xml::get_or_add(pPr(true), "w:ind");
    xml::set_attr(ind, "w:right", std::to_string(twips));
    xml::remove_attr(ind, "w:rightChars");
}

// The two forms are computed separately. For example, 2 characters at 12 pt give w:firstLineChars
// 200 and w:firstLine 2 × 12 × 20 = 480. w:hangingChars goes too, so no hanging form stays beside
// the new indent.
void Paragraph::set_first_line_indent_chars(double chars, double font_pt) const {
    xmlNode* ind = xml::get_or_add(pPr(true), "w:ind");
    for (const char* a : {"w:hanging", "w:hangingChars", "w:firstLine"}) xml::remove_attr(ind, a);
    xml::set_attr(ind, "w:firstLineChars", std::to_string(std::lround(chars * 100)));
    xml::set_attr(ind, "w:firstLine", std::to_string(std::lround(chars * font_pt * 20)));
}

// The sign picks the attribute. -360 removes w:firstLine and writes w:hanging 360. 480 removes
// w:hanging and writes w:firstLine 480. 0 writes w:firstLine 0. Both character forms go for either
// sign.
void Paragraph::set_first_line_indent_twips(long twips) const {
    xmlNode* ind = xml::get_or_add(pPr(true), "w:ind");
    const bool hanging = twips < 0;
    for (const char* a : {hanging ? "w:firstLine" : "w:hanging", "w:hangingChars", "w:firstLineChars"})
        xml::remove_attr(ind, a);
    xml::set_attr(ind, hanging ? "w:hanging" : "w:firstLine", std::to_string(hanging ? -twips : twips));
}

void Paragraph::clear_first_line_indent_twips() const {
    if (xmlNode* ind = property("w:ind")) {
        xml::remove_attr(ind, "w:firstLine");
        xml::remove_attr(ind, "w:hanging");
    }
}

// Every indent attribute is cleared first, the w:start and w:end spellings of the sides included.
// Then w:left, w:right and exactly one of w:firstLine or w:hanging are written: first_line -240
// writes w:hanging 240.
void Paragraph::set_indent_twips(long left, long right, long first_line) const {
    xmlNode* ind = xml::get_or_add(pPr(true), "w:ind");
    for (const char* a : {"w:leftChars", "w:rightChars", "w:startChars", "w:endChars", "w:firstLineChars",
                          "w:hangingChars", "w:start", "w:end", "w:firstLine", "w:hanging"})
        xml::remove_attr(ind, a);
    xml::set_attr(ind, "w:left", std::to_string(left));
    xml::set_attr(ind, "w:right", std::to_string(right));
    if (first_line < 0)
        xml::set_attr(ind, "w:hanging", std::to_string(-first_line));
    else
        xml::set_attr(ind, "w:firstLine", std::to_string(first_line));
}

// An empty `stops` still leaves an empty w:tabs element. Stops are written in the order given, and
// any kind other than Right or Center is written as left.
void Paragraph::set_tab_stops(const std::vector<TabStop>& stops) const {
    xmlNode* tabs = xml::get_or_add(pPr(true), "w:tabs");
    xml::remove_children(tabs);
    for (const TabStop& t : stops) {
        xmlNode* tab = xml::append(tabs, "w:tab");
        xml::set_attr(tab, "w:val", t.kind == TabStop::Right ? "right" : t.kind == TabStop::Center ? "center" : "left");
        xml::set_attr(tab, "w:pos", std::to_string(t.pos_twips));
    }
}

// Only the chosen edge changes, and its style is always single. A width of 0.75 pt gives w:sz 6,
// and a space of 1.4 pt gives w:space 1. Other edges of w:pBdr stay as they were.
void Paragraph::set_border(Edge edge, const BorderLine& line) const {
    xmlNode* bdr = xml::get_or_add(pPr(true), "w:pBdr");
    xmlNode* e = xml::get_or_add(bdr, edge == Edge::Top ? "w:top" : "w:bottom");
    xml::set_attr(e, "w:val", "single");
    // Border widths are eighths of a point; the distance from the text is whole points.
    xml::set_attr(e, "w:sz", std::to_string(std::lround(line.width_pt * 8)));
    xml::set_attr(e, "w:space", std::to_string(std::lround(line.space_pt)));
    xml::set_attr(e, "w:color", line.color);
}

void Paragraph::set_widow_control(bool on) const { detail::set_on_off(pPr(true), "w:widowControl", on); }

void Paragraph::set_keep_with_next(bool on) const { detail::set_on_off(pPr(true), "w:keepNext", on); }

void Paragraph::set_keep_lines_together(bool on) const { detail::set_on_off(pPr(true), "w:keepLines", on); }

void Paragraph::set_page_break_before(bool on) const { detail::set_on_off(pPr(true), "w:pageBreakBefore", on); }

std::optional<std::string> Paragraph::outline_level_raw() const {
    xmlNode* lvl = property("w:outlineLvl");
    return lvl ? xml::attr(lvl, "w:val") : std::nullopt;
}

// The range is checked before w:pPr is created, so a rejected level leaves the paragraph
// untouched. Level 1 writes w:val 0 and level 9 writes 8.
void Paragraph::set_outline_level(int level) const {
    if (level < 1 || level > 9)
        throw DocxError("大纲级别 " + std::to_string(level) + " 超出范围：只能是 1 到 9 级。");
    xml::set_attr(xml::get_or_add(pPr(true), "w:outlineLvl"), "w:val", std::to_string(level - 1));
}

// Runs whose w:sz is missing or does not start with a number keep their spacing. With
// `pitch_twips` 240 and w:sz 21 (10.5 pt, 210 twips) the spacing is 30. With 230.5 and w:sz 24 it
// is floor(-9.5) = -10.
void Paragraph::set_character_pitch_twips(double pitch_twips) const {
    std::vector<Run> runs;
    detail::collect_runs(p_, runs);
    // The runs of a paragraph mostly share one size: the spacing is worked out once a size.
    std::string size_seen, spacing;
    for (const Run& r : runs) {
        xmlNode* rpr = r.rPr(false);
        xmlNode* sz = rpr ? xml::first_child(rpr, "w:sz") : nullptr;
        auto v = sz ? xml::attr(sz, "w:val") : std::nullopt;
        if (!v) continue;
        // An empty `spacing` means no size has been worked out yet, since a computed value is
        // never empty. Sizes are compared as text, so "21" and "21.0" are worked out separately.
        if (spacing.empty() || *v != size_seen) {
            char* end = nullptr;
            double half_points = std::strtod(v->c_str(), &end);
            // A size that does not parse leaves size_seen and spacing as they were, so later runs
            // of the cached size still reuse them.
            if (end == v->c_str()) continue;
            size_seen = *v;
            // w:sz counts half points, so dividing by 2 and multiplying by 20 gives the size in
            // twips before it is subtracted.
            spacing = std::to_string(static_cast<long>(std::floor(pitch_twips - half_points / 2.0 * 20)));
        }
        xml::set_attr(xml::get_or_add(rpr, "w:spacing"), "w:val", spacing);
    }
}

}  // namespace docx
