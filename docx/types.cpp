/*
 * Turns the typed values declared in types.h into the WordprocessingML attribute strings they
 * stand for, and w:jc strings back into alignments. Each mapping ends with a fixed fallback after
 * its switch or table search, so a value cast outside its enum still yields a usable string. A
 * single table serves both directions for alignment, keeping the pairs in one place.
 */
#include "docx/types.h"

#include <array>

#include "docx/internal.h"

namespace docx {

namespace {

// Shared by jc_value and align_from_jc; each alignment appears once and each string once, so the
// two lookups are exact inverses over these nine pairs.
constexpr std::array<std::pair<Align, std::string_view>, 9> kJc{{
    {Align::Left, "left"},
    {Align::Center, "center"},
    {Align::Right, "right"},
    {Align::Justify, "both"},
    {Align::Distribute, "distribute"},
    {Align::MediumKashida, "mediumKashida"},
    {Align::HighKashida, "highKashida"},
    {Align::LowKashida, "lowKashida"},
    {Align::ThaiDistribute, "thaiDistribute"},
}};

}  // namespace

std::string_view jc_value(Align align) {
    for (const auto& [a, v] : kJc)
        if (a == align) return v;
    // Only reached for a value outside the enum.
    return "left";
}

std::optional<Align> align_from_jc(std::string_view jc) {
    for (const auto& [a, v] : kJc)
        if (v == jc) return a;
    // Checked after the table, so "both" gives Justify from the table, "start" gives Left here,
    // and an unknown string such as "foo" gives nullopt.
    if (jc == "start") return Align::Left;
    if (jc == "end") return Align::Right;
    return std::nullopt;
}

// Anything other than Exact, including an out-of-range value, is written as "atLeast".
std::string_view line_rule_value(LineRule rule) { return rule == LineRule::Exact ? "exact" : "atLeast"; }

std::string_view height_rule_value(HeightRule rule) {
    switch (rule) {
        case HeightRule::AtLeast: return "atLeast";
        case HeightRule::Exact: return "exact";
        case HeightRule::Auto: return "auto";
    }
    return "atLeast";
}

std::string_view border_side_name(BorderSide side) {
    switch (side) {
        case BorderSide::Top: return "w:top";
        case BorderSide::Left: return "w:left";
        case BorderSide::Bottom: return "w:bottom";
        case BorderSide::Right: return "w:right";
        case BorderSide::InsideH: return "w:insideH";
        case BorderSide::InsideV: return "w:insideV";
    }
    return "w:top";
}

// Fiftieths of a percent: 50 % becomes 2500 and 100 % 5000, then detail::whole makes the product a
// whole number.
TableWidth TableWidth::percent(double pct) { return {Unit::Percent, detail::whole(pct * 50)}; }

std::string_view page_margin_name(PageMargin side) {
    switch (side) {
        case PageMargin::Top: return "w:top";
        case PageMargin::Bottom: return "w:bottom";
        case PageMargin::Left: return "w:left";
        case PageMargin::Right: return "w:right";
        case PageMargin::Header: return "w:header";
        case PageMargin::Footer: return "w:footer";
        case PageMargin::Gutter: return "w:gutter";
    }
    return "w:top";
}

std::string_view header_footer_type_value(HeaderFooterType type) {
    switch (type) {
        case HeaderFooterType::Default: return "default";
        case HeaderFooterType::Even: return "even";
        case HeaderFooterType::First: return "first";
    }
    return "default";
}

}  // namespace docx
