// Formatting primitives: the small operations on one paragraph or run that the stages combine.
#include "engine/dravik_core.h"
#include "text/unicode.h"

namespace engine {

using docx::Paragraph;
using docx::Run;
namespace xml = docx::xml;

bool WordProcessor::_paragraph_has_ooxml(const Paragraph& p, const std::string& qname) {
    return xml::find_descendant(p.element(), qname) != nullptr;
}

bool WordProcessor::_has_field_codes(const Paragraph& p) {
    return _paragraph_has_ooxml(p, "w:fldChar") || _paragraph_has_ooxml(p, "w:instrText");
}

bool WordProcessor::_has_drawing_or_pict(const Paragraph& p) {
    return _paragraph_has_ooxml(p, "w:drawing") || _paragraph_has_ooxml(p, "w:pict");
}

bool WordProcessor::_has_embedded_object(const Paragraph& p) { return _paragraph_has_ooxml(p, "w:object"); }

namespace {

// The run font rule with the Latin font already chosen.
void set_run_font_with(const Run& run, const std::string& font, const std::string& latin, double size_pt,
                       bool set_color) {
    run.set_size_pt(size_pt);
    if (set_color) run.set_color("000000");
    xmlNode* fonts = xml::get_or_add(run.rPr(true), "w:rFonts");
    for (const char* a : {"w:eastAsiaTheme", "w:asciiTheme", "w:hAnsiTheme", "w:cstheme", "w:csTheme"})
        xml::remove_attr(fonts, a);
    xml::set_attr(fonts, "w:eastAsia", font);
    xml::set_attr(fonts, "w:ascii", latin);
    xml::set_attr(fonts, "w:hAnsi", latin);
}

// The Latin font for a role's font: the profile's English font when it is switched on and not empty.
std::string latin_font(const WordProcessor& wp, const std::string& font) {
    if (!wp.cfg_flag_or("use_custom_english_font", false)) return font;
    auto it = wp.config.find("english_font");
    if (it != wp.config.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
        return it->get<std::string>();
    return font;
}

}  // namespace

namespace {

// The number of whitespace characters at the start of a run's text, as the model reads the text
// (tabs and breaks are characters). A page or column break reads as a line feed but is layout, not
// blank space: it ends the count, so removing leading whitespace never removes a page break.
size_t leading_whitespace(const Run& run) {
    size_t n = 0;
    for (xmlNode* c = run.element()->children; c; c = c->next) {
        docx::RunChild k = docx::run_child(c);
        if (k.kind == docx::RunChild::text) {
            std::u32string u = text::to_u32(xml::content(c));
            for (char32_t ch : u) {
                if (!text::is_space(ch)) return n;
                ++n;
            }
        } else if (k.kind == docx::RunChild::character) {
            if (!text::is_space(k.ch)) return n;  // a hyphen
            if (xml::w_name(c) == "br") {
                auto type = xml::attr(c, "w:type");
                if (type && (*type == "page" || *type == "column")) return n;
            }
            ++n;
        }
    }
    return n;
}

}  // namespace

void WordProcessor::_set_run_font(const Run& run, const std::string& font, double size_pt, bool set_color) const {
    set_run_font_with(run, font, latin_font(*this, font), size_pt, set_color);
}

void WordProcessor::_apply_font_to_runs(const Paragraph& p, const std::string& font, double size_pt,
                                        bool set_color) const {
    std::vector<Run> runs = p.runs();
    if (runs.empty()) return;
    const std::string latin = latin_font(*this, font);
    for (const Run& r : runs) set_run_font_with(r, font, latin, size_pt, set_color);
}

FontInfo WordProcessor::_get_paragraph_font_info(const Paragraph& p) {
    for (const Run& r : p.runs()) {
        if (text::is_blank(r.text())) continue;
        return FontInfo{r.font_name(), r.size_pt()};
    }
    return {};
}

std::optional<Align> WordProcessor::_get_paragraph_alignment(const Paragraph& p) {
    auto raw = p.alignment_raw();
    if (!raw) return std::nullopt;
    static const std::pair<const char*, Align> known[] = {
        {"left", Align::Left},
        {"center", Align::Center},
        {"right", Align::Right},
        {"both", Align::Justify},
        {"distribute", Align::Distribute},
        {"mediumKashida", Align::MediumKashida},
        {"highKashida", Align::HighKashida},
        {"lowKashida", Align::LowKashida},
        {"thaiDistribute", Align::ThaiDistribute},
    };
    for (const auto& [name, a] : known)
        if (*raw == name) return a;
    // Values the model does not know: the start and end of the line read as left and right.
    if (*raw == "start") return Align::Left;
    if (*raw == "end") return Align::Right;
    return std::nullopt;
}

void WordProcessor::_strip_leading_whitespace(const Paragraph& p) const {
    std::vector<Run> runs = p.runs();
    if (runs.empty()) return;
    size_t i = 0;
    for (; i < runs.size(); ++i) {
        bool only_text = true;
        for (xmlNode* c = runs[i].element()->children; c; c = c->next) {
            if (c->type != XML_ELEMENT_NODE) continue;
            std::string_view w = xml::w_name(c);
            if (w != "rPr" && w != "t") only_text = false;
        }
        if (!only_text || !text::is_blank(runs[i].text())) break;
        xml::remove(runs[i].element());
    }
    if (i == runs.size()) return;
    std::string t = runs[i].text();
    // Most runs begin with text: look at the first character before reading the whole run.
    size_t first_end = 0;
    if (t.empty() || !text::is_space(text::decode_at(t, first_end))) return;
    size_t lead = leading_whitespace(runs[i]);
    if (lead == 0) return;
    runs[i].remove_leading(lead);
    _log("  > 已移除段落前的多余空格。");
}

namespace {

// Whether the first character of the paragraph's text is a page break (w:br w:type="page").
bool starts_with_page_break(const Paragraph& p) {
    for (const Run& r : p.runs()) {
        for (xmlNode* c = r.element()->children; c; c = c->next) {
            if (xml::w_name(c) == "br") return xml::attr(c, "w:type") == std::string("page");
            docx::RunChild k = docx::run_child(c);
            if (k.kind == docx::RunChild::character) return false;
            if (k.kind == docx::RunChild::text && !xml::content(c).empty()) return false;
        }
    }
    return false;
}

}  // namespace

void WordProcessor::_reset_pagination_properties(const Paragraph& p) {
    xmlNode* ppr = p.pPr(true);
    for (const char* name : {"w:widowControl", "w:keepNext", "w:keepLines"})
        xml::set_attr(xml::get_or_add(ppr, name), "w:val", "0");
    // A paragraph that begins with a page break is read by LibreOffice and WPS as "page break
    // before"; an explicit "off" would cancel the user's page break there, so it is not written.
    if (!starts_with_page_break(p)) xml::set_attr(xml::get_or_add(ppr, "w:pageBreakBefore"), "w:val", "0");
}

std::optional<int> WordProcessor::_get_outline_level(const Paragraph& p) {
    xmlNode* lvl = xml::first_child(p.pPr(true), "w:outlineLvl");
    auto v = lvl ? xml::attr(lvl, "w:val") : std::nullopt;
    if (!v) return std::nullopt;
    std::string s = text::strip(*v);
    size_t pos = 0;
    bool ok = !s.empty();
    int value = 0;
    try {
        value = std::stoi(s, &pos);
    } catch (...) {
        ok = false;
    }
    if (!ok || pos != s.size()) {
        throw EngineError("段落“" + preview_text(text::strip(p.text())) + "...”的大纲级别值“" + *v +
                          "”不是整数，文档可能已损坏。请在 Word 中重新设置该段落的大纲级别后再试。");
    }
    return value;
}

std::optional<int> WordProcessor::_set_outline_level(const Paragraph& p, int level) const {
    if (level < 1 || level > 9) {
        _log("  > 警告：大纲级别 " + std::to_string(level) + " 超出范围 (1-9)，已跳过设置");
        return std::nullopt;
    }
    std::optional<int> old = _get_outline_level(p);
    xml::set_attr(xml::get_or_add(p.pPr(true), "w:outlineLvl"), "w:val", std::to_string(level - 1));
    return old;
}

void WordProcessor::_format_heading(const Paragraph& p, int level) const {
    if (!cfg_flag("set_outline")) {
        _log("  > 大纲级别设置已禁用，跳过");
        return;
    }
    std::string preview = preview_text(text::strip(p.text()));
    std::optional<int> old = _set_outline_level(p, level);
    if (old)
        _log("  > 大纲级别: Lv" + std::to_string(*old + 1) + " \u2192 Lv" + std::to_string(level) + " (覆盖) - \"" +
             preview + "...\"");
    else
        _log("  > 大纲级别: 无 \u2192 Lv" + std::to_string(level) + " (新设) - \"" + preview + "...\"");
}

void WordProcessor::_apply_text_indent_and_align(const Paragraph& p, double font_pt) const {
    p.set_left_indent_twips(cm_to_twips(cfg_number("left_indent_cm")));
    p.set_right_indent_twips(cm_to_twips(cfg_number("right_indent_cm")));
    // Two characters of the paragraph's own text size.
    p.set_first_line_indent_chars(2, font_pt);
    p.set_alignment("both");
}

}  // namespace engine
