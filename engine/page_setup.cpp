// Page setup and page numbers: the profile's margins and footer distance for every section, A4
// paper where wanted, and page numbers set between em dashes in the footers, either centred on
// every page or right-aligned on odd pages and left-aligned on even ones.
#include "engine/dravik_core.h"

namespace engine {

using docx::Paragraph;
using docx::Run;
namespace xml = docx::xml;

namespace {

const char* const ALIGN_CENTRED = "居中";
const char* const ALIGN_ODD_EVEN = "奇偶分页";

// The footer's first paragraph, or a new one when the footer has none.
Paragraph first_paragraph(const docx::Footer& footer) {
    std::vector<Paragraph> ps = footer.paragraphs();
    return ps.empty() ? footer.add_paragraph() : ps.front();
}

}  // namespace

void WordProcessor::_create_page_number(const Paragraph& paragraph, const std::string& instruction) const {
    const std::string font = cfg_text("page_number_font");
    const double size = cfg_number("page_number_size");

    Run lead = paragraph.add_run("— ");
    _set_run_font(lead, font, size, true);

    // The field: begin, instruction, end. No separator and no stored result: the word processor
    // computes the number when it lays out each page.
    Run field = paragraph.add_run();
    _set_run_font(field, font, size, true);
    xmlNode* r = field.element();
    xml::set_attr(xml::append(r, "w:fldChar"), "w:fldCharType", "begin");
    xmlNode* instr = xml::append(r, "w:instrText");
    xml::set_attr(instr, "xml:space", "preserve");
    xml::set_content(instr, instruction);
    xml::set_attr(xml::append(r, "w:fldChar"), "w:fldCharType", "end");

    Run tail = paragraph.add_run(" —");
    _set_run_font(tail, font, size, true);
}

void WordProcessor::_apply_page_setup(docx::Document& doc, bool is_from_txt) const {
    _log("正在应用页面边距和页码设置...");
    const bool want_a4 = is_from_txt || cfg_flag_or("force_a4", false);

    for (const docx::Section& section : doc.sections()) {
        section.set_margin("top", cm_to_twips(cfg_number("margin_top")));
        section.set_margin("bottom", cm_to_twips(cfg_number("margin_bottom")));
        section.set_margin("left", cm_to_twips(cfg_number("margin_left")));
        section.set_margin("right", cm_to_twips(cfg_number("margin_right")));
        section.set_margin("footer", cm_to_twips(cfg_number("footer_distance")));
        // Only width and height change: orientation, header distance and gutter stay as they are.
        if (want_a4) section.set_page_size(cm_to_twips(21.0), cm_to_twips(29.7));

        // The key is required; a value other than the two layouts (of any kind) means no page numbers.
        if (!config.is_object() || !config.contains("page_number_align")) cfg_text("page_number_align");
        const Config& align_value = config["page_number_align"];
        const std::string align = align_value.is_string() ? align_value.get<std::string>() : std::string();

        if (align == ALIGN_CENTRED) {
            Paragraph p = first_paragraph(section.footer("default"));
            p.clear();
            p.set_alignment("center");
            _create_page_number(p, "PAGE");
        } else if (align == ALIGN_ODD_EVEN) {
            // The setting is document-wide; every section switches it on again.
            doc.set_even_and_odd_headers(true);
            Paragraph odd = first_paragraph(section.footer("default"));
            odd.clear();
            odd.set_alignment("right");
            _create_page_number(odd, "PAGE");
            Paragraph even = first_paragraph(section.footer("even"));
            even.clear();
            even.set_alignment("left");
            _create_page_number(even, "PAGE");
        }
    }
    if (want_a4) _log("  > 已将页面大小设置为 A4。");
}

}  // namespace engine
