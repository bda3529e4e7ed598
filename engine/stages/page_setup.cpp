// The page-setup stage: the profile's margins and footer distance for every section, A4
// paper where wanted, and page numbers set between em dashes in the footers, either centred on
// every page or right-aligned on odd pages and left-aligned on even ones, inset from the edge.
#include "engine/stages/page_setup.h"

#include <algorithm>
#include <cmath>

#include "engine/formatting.h"

namespace engine::page_setup {

using docx::Paragraph;
using docx::Run;
namespace xml = docx::xml;

namespace {

const char* const kAlignCentred = "居中";
const char* const kAlignOddEven = "奇偶分页";

}  // namespace

void create_page_number(const Profile& profile, const Paragraph& paragraph, const std::string& instruction) {
    const std::string font = read_text(profile, "page_number_font");
    const double size = read_number(profile, "page_number_size");

    Run lead = paragraph.add_run("— ");
    set_run_font(profile, lead, font, size, true);

    // The field carries a number as its result, so a viewer that does not update fields still shows
    // one; the word processor puts each page's own number there when it lays out the pages.
    for (const Run& r : paragraph.add_field(instruction, "1")) set_run_font(profile, r, font, size, true);

    Run tail = paragraph.add_run(" —");
    set_run_font(profile, tail, font, size, true);
}

void place_page_number(const Profile& profile, const docx::Footer& footer, const std::string& side) {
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
    p.set_left_indent_twips(side == "left" ? inset : 0);
    p.set_right_indent_twips(side == "right" ? inset : 0);
    // A first-line indent the footer's style may carry would shift the number off its place.
    p.set_first_line_indent_chars(0, size);
    create_page_number(profile, p, "PAGE");
}

void run(FormatContext& ctx) {
    const Profile& profile = ctx.profile;
    docx::Document& doc = ctx.doc;
    ctx.log("正在应用页面边距和页码设置...");
    const bool want_a4 = ctx.from_text || read_flag_or(profile, "force_a4", false);

    for (const docx::Section& section : doc.sections()) {
        section.set_margin("top", cm_to_twips(read_number(profile, "margin_top")));
        section.set_margin("bottom", cm_to_twips(read_number(profile, "margin_bottom")));
        section.set_margin("left", cm_to_twips(read_number(profile, "margin_left")));
        section.set_margin("right", cm_to_twips(read_number(profile, "margin_right")));
        section.set_margin("footer", cm_to_twips(read_number(profile, "footer_distance")));
        // Only width and height change: orientation, header distance and gutter stay as they are.
        if (want_a4) section.set_page_size(cm_to_twips(21.0), cm_to_twips(29.7));

        // The key is required; a value other than the two layouts (of any kind) means no page numbers.
        if (!profile.is_object() || !profile.contains("page_number_align")) read_text(profile, "page_number_align");
        const Profile& align_value = profile["page_number_align"];
        const std::string align = align_value.is_string() ? align_value.get<std::string>() : std::string();

        if (align == kAlignCentred) {
            place_page_number(profile, section.footer("default"), "center");
        } else if (align == kAlignOddEven) {
            // The setting is document-wide; every section switches it on again.
            doc.set_even_and_odd_headers(true);
            place_page_number(profile, section.footer("default"), "right");
            place_page_number(profile, section.footer("even"), "left");
        }
    }
    if (want_a4) ctx.log("  > 已将页面大小设置为 A4。");
}

}  // namespace engine::page_setup
