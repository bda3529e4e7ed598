// The page-setup stage: no document grid, the profile's margins and footer distance for every section, A4
// paper where wanted, and page numbers set between em dashes in the footers, either centred on
// every page or right-aligned on odd pages and left-aligned on even ones, inset from the edge.
#include "engine/stages/page_setup.h"

#include <algorithm>
#include <cmath>

#include "engine/formatting.h"

namespace engine::page_setup {

using docx::Align;
using docx::HeaderFooterType;
using docx::PageMargin;
using docx::Paragraph;
using docx::Run;

namespace {

const char* const kAlignCentred = "居中";
const char* const kAlignOddEven = "奇偶分页";

}  // namespace

void create_page_number(const Profile& profile, const Paragraph& paragraph) {
    const std::string font = read_text(profile, "page_number_font");
    const double size = read_number(profile, "page_number_size");
    // The field shows a number until the word processor lays out the pages and puts each page's own
    // number there, so a viewer that does not update fields still shows one.
    for (const Run& r : paragraph.add_page_number_field("— ", " —"))
        set_run_font(profile, r, font, size, true);
}

void place_page_number(const Profile& profile, const docx::Footer& footer, Align side) {
    Paragraph p = footer.page_number_paragraph();
    p.clear();
    p.set_alignment(side);
    // Odd pages' numbers stand one character in from the right edge, even pages' from the left, a
    // character being one of the page number's own size. Centred numbers need no inset.
    const double size = read_number(profile, "page_number_size");
    double inset_chars = read_float(profile, "page_number_inset_chars", 1.0);
    if (!(inset_chars >= 0)) inset_chars = 0;  // negative or not a number
    inset_chars = std::min(inset_chars, 4.0);
    const long inset = std::lround(inset_chars * pt_to_twips(size));
    p.set_left_indent_twips(side == Align::Left ? inset : 0);
    p.set_right_indent_twips(side == Align::Right ? inset : 0);
    // A first-line indent the footer's style may carry would shift the number off its place.
    p.set_first_line_indent_chars(0, size);
    create_page_number(profile, p);
    footer.remove_trailing_blank_paragraphs();
}

void run(FormatContext& ctx) {
    const Profile& profile = ctx.profile;
    docx::Document& doc = ctx.doc;
    ctx.log("正在应用页面边距和页码设置...");
    const bool want_a4 = ctx.from_text || read_flag_or(profile, "force_a4", false);

    bool grid_removed = false;
    for (const docx::Section& section : doc.sections()) {
        // Lines take the heights the stages gave their paragraphs: a document grid from the source
        // (or the blank document of text input) would snap the 28-point body lines to its own pitch
        // in some viewers and set fewer lines a page.
        grid_removed = section.remove_document_grid() || grid_removed;
        section.set_margin(PageMargin::Top, cm_to_twips(read_number(profile, "margin_top")));
        section.set_margin(PageMargin::Bottom, cm_to_twips(read_number(profile, "margin_bottom")));
        section.set_margin(PageMargin::Left, cm_to_twips(read_number(profile, "margin_left")));
        section.set_margin(PageMargin::Right, cm_to_twips(read_number(profile, "margin_right")));
        section.set_margin(PageMargin::Footer, cm_to_twips(read_number(profile, "footer_distance")));
        // Only width and height change: orientation, header distance and gutter stay as they are.
        if (want_a4) section.set_page_size(cm_to_twips(21.0), cm_to_twips(29.7));

        // The key is required; a value other than the two layouts (of any kind) means no page numbers.
        if (!profile.is_object() || !profile.contains("page_number_align")) read_text(profile, "page_number_align");
        const Profile& align_value = profile["page_number_align"];
        const std::string align = align_value.is_string() ? align_value.get<std::string>() : std::string();

        // A section whose first page has a footer of its own (and, with even and odd footers,
        // its even pages) shows that footer there: it gets the number too, or those pages go without.
        if (align == kAlignCentred) {
            place_page_number(profile, section.footer(HeaderFooterType::Default), Align::Center);
            if (doc.even_and_odd_headers())
                place_page_number(profile, section.footer(HeaderFooterType::Even), Align::Center);
            if (section.has_title_page())
                place_page_number(profile, section.footer(HeaderFooterType::First), Align::Center);
        } else if (align == kAlignOddEven) {
            // The setting is document-wide; every section switches it on again.
            doc.set_even_and_odd_headers(true);
            place_page_number(profile, section.footer(HeaderFooterType::Default), Align::Right);
            place_page_number(profile, section.footer(HeaderFooterType::Even), Align::Left);
            // A section's first page is an odd page as far as the numbers' sides go.
            if (section.has_title_page())
                place_page_number(profile, section.footer(HeaderFooterType::First), Align::Right);
        }
    }
    if (grid_removed) ctx.log("  > 已去除原文档的文档网格，行距以各段设置为准。");
    if (want_a4) ctx.log("  > 已将页面大小设置为 A4。");
}

}  // namespace engine::page_setup
