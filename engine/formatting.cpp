// The small operations on one paragraph or run that the stages combine.
#include "engine/formatting.h"

#include <algorithm>
#include <cmath>

#include "engine/error.h"
#include "text/unicode.h"

namespace engine {

using docx::Paragraph;
using docx::Run;
using U32 = std::u32string;

long cm_to_twips(double cm) { return static_cast<long>(std::nearbyint(cm * 1440.0 / 2.54)); }
long pt_to_twips(double pt) { return static_cast<long>(std::nearbyint(pt * 20.0)); }

std::string preview_text(const std::string& s, size_t n) { return text::replace_all(text::left(s, n), "\n", " "); }

Trimmed trim_text(const std::string& s) {
    Trimmed t;
    std::string_view v(s);
    size_t b = 0, e = v.size();
    while (b < e) {
        size_t next = b;
        if (!text::is_space(text::decode_at(v, next))) break;
        b = next;
        ++t.leading;
    }
    while (e > b) {
        size_t prev = e;
        if (!text::is_space(text::decode_before(v, prev, b))) break;
        e = prev;
    }
    t.left = s.substr(b);
    t.stripped = s.substr(b, e - b);
    return t;
}

namespace {

// The run font rule with the Latin font already chosen.
void set_run_font_with(const Run& run, const std::string& font, const std::string& latin, double size_pt,
                       bool set_color) {
    run.set_size_pt(size_pt);
    if (set_color) run.set_color("000000");
    run.set_fonts(font, latin);
}

// The Latin font for a role's font: the profile's English font when it is switched on and not empty.
std::string latin_font(const Profile& profile, const std::string& font) {
    if (!read_flag_or(profile, "use_custom_english_font", false)) return font;
    auto it = profile.find("english_font");
    if (it != profile.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
        return it->get<std::string>();
    return font;
}

}  // namespace

void set_run_font(const Profile& profile, const Run& run, const std::string& font, double size_pt, bool set_color) {
    set_run_font_with(run, font, latin_font(profile, font), size_pt, set_color);
}

void apply_font_to_runs(const Profile& profile, const Paragraph& p, const std::string& font, double size_pt,
                        bool set_color) {
    std::vector<Run> runs = p.runs();
    if (runs.empty()) return;
    const std::string latin = latin_font(profile, font);
    for (const Run& r : runs) set_run_font_with(r, font, latin, size_pt, set_color);
}

FontInfo paragraph_font(const Paragraph& p) {
    for (const Run& r : p.runs()) {
        if (text::is_blank(r.text())) continue;
        return FontInfo{r.font_name(), r.size_pt()};
    }
    return {};
}

void strip_leading_whitespace(const FormatContext& ctx, const Paragraph& p) {
    std::vector<Run> runs = p.runs();
    if (runs.empty()) return;
    size_t i = 0;
    for (; i < runs.size(); ++i) {
        if (!runs[i].holds_only_text() || !text::is_blank(runs[i].text())) break;
        runs[i].remove();
    }
    if (i == runs.size()) return;
    std::string t = runs[i].text();
    // Most runs begin with text: look at the first character before reading the whole run.
    size_t first_end = 0;
    if (t.empty() || !text::is_space(text::decode_at(t, first_end))) return;
    size_t lead = runs[i].leading_whitespace();
    if (lead == 0) return;
    runs[i].remove_leading(lead);
    ctx.log("  > 已移除段落前的多余空格。");
}

void reset_pagination(const Paragraph& p) {
    p.set_widow_control(false);
    p.set_keep_with_next(false);
    p.set_keep_lines_together(false);
    // A paragraph that begins with a page break is read by LibreOffice and WPS as "page break
    // before"; an explicit "off" would cancel the user's page break there, so it is not written.
    if (!p.starts_with_page_break()) p.set_page_break_before(false);
}

std::optional<int> outline_level(const Paragraph& p) {
    std::optional<std::string> v = p.outline_level_raw();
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

std::optional<int> set_outline_level(const FormatContext& ctx, const Paragraph& p, int level) {
    if (level < 1 || level > 9) {
        ctx.log("  > 警告：大纲级别 " + std::to_string(level) + " 超出范围 (1-9)，已跳过设置");
        return std::nullopt;
    }
    std::optional<int> old = outline_level(p);
    p.set_outline_level(level);
    return old;
}

void format_heading(const FormatContext& ctx, const Paragraph& p, int level) {
    if (!read_flag(ctx.profile, "set_outline")) {
        ctx.log("  > 大纲级别设置已禁用，跳过");
        return;
    }
    std::string preview = preview_text(text::strip(p.text()));
    std::optional<int> old = set_outline_level(ctx, p, level);
    if (old)
        ctx.log("  > 大纲级别: Lv" + std::to_string(*old + 1) + " \u2192 Lv" + std::to_string(level) + " (覆盖) - \"" +
             preview + "...\"");
    else
        ctx.log("  > 大纲级别: 无 \u2192 Lv" + std::to_string(level) + " (新设) - \"" + preview + "...\"");
}

void apply_text_indent_and_align(const Profile& profile, const Paragraph& p, double font_pt) {
    p.set_left_indent_twips(cm_to_twips(read_number(profile, "left_indent_cm")));
    p.set_right_indent_twips(cm_to_twips(read_number(profile, "right_indent_cm")));
    // Two characters of the paragraph's own text size.
    p.set_first_line_indent_chars(2, font_pt);
    p.set_alignment(docx::Align::Justify);
}


// ---------------------------------------------------------------------------------------------
// Title and subtitle line styles

namespace {

// Steps shared by the two line styles after the fonts: centred, first-line indent cleared, no space
// before or after, a fixed line spacing, pagination flags off.
void finish_line_style(const Paragraph& p, double line_spacing_pt) {
    p.set_alignment(docx::Align::Center);
    p.clear_first_line_indent_twips();
    p.set_auto_spacing_off();
    p.set_space_before_twips(0);
    p.set_space_after_twips(0);
    // Official documents sit on a fixed grid: a line spacing given as a length is exact.
    p.set_line_spacing_twips(pt_to_twips(line_spacing_pt), docx::LineRule::Exact);
    reset_pagination(p);
}

}  // namespace

void apply_title_line_style(const FormatContext& ctx, const Paragraph& p) {
    strip_leading_whitespace(ctx, p);
    apply_font_to_runs(ctx.profile, p, read_text(ctx.profile, "title_font"), read_number(ctx.profile, "title_size"),
                       ctx.apply_color);
    finish_line_style(p, read_number(ctx.profile, "title_line_spacing"));
}

void apply_subtitle_line_style(const FormatContext& ctx, const Paragraph& p) {
    strip_leading_whitespace(ctx, p);
    apply_font_to_runs(ctx.profile, p, read_text(ctx.profile, "subtitle_font"),
                       read_number(ctx.profile, "subtitle_size"), ctx.apply_color);
    finish_line_style(p, read_number(ctx.profile, "subtitle_line_spacing"));
}

// ---------------------------------------------------------------------------------------------
// Writing a changed text into runs

namespace {

// Characters that a run's text shows for its non-text children (w:tab and w:ptab, w:br and w:cr,
// w:noBreakHyphen). No pass changes them, so old and new text hold the same ones in the same order.
bool stands_for_element(char32_t c) { return c == U'\t' || c == U'\n' || c == U'-'; }

std::vector<U32> split_at_elements(const U32& t) {
    std::vector<U32> parts(1);
    for (char32_t c : t) {
        if (stands_for_element(c))
            parts.emplace_back();
        else
            parts.back().push_back(c);
    }
    return parts;
}

// Writes the new text into a run one stretch between such characters at a time, so that each edit
// lies between two of them and the elements they stand for (a page break, a positioned tab, a
// no-break hyphen) stay as they are instead of being written again as plain text or breaks.
void set_run_text(const Run& run, const U32& old_text, const U32& new_text) {
    if (old_text == new_text) return;
    std::vector<U32> old_parts = split_at_elements(old_text), new_parts = split_at_elements(new_text);
    U32 old_marks, new_marks;
    for (char32_t c : old_text)
        if (stands_for_element(c)) old_marks.push_back(c);
    for (char32_t c : new_text)
        if (stands_for_element(c)) new_marks.push_back(c);
    if (old_parts.size() < 2 || old_marks != new_marks) {
        run.set_text(text::to_u8(new_text));
        return;
    }
    for (size_t i = 0; i < old_parts.size(); ++i) {
        if (old_parts[i] == new_parts[i]) continue;
        U32 step;
        for (size_t k = 0; k < old_parts.size(); ++k) {
            if (k) step.push_back(old_marks[k - 1]);
            step += k <= i ? new_parts[k] : old_parts[k];
        }
        run.set_text(text::to_u8(step));
    }
}

}  // namespace

void redistribute_text_to_runs(const std::vector<Run>& runs, const std::string& new_full_text,
                               const std::vector<size_t>& origins) {
    if (runs.empty()) return;
    std::vector<U32> old;
    size_t total = 0;
    for (const Run& r : runs) {
        old.push_back(text::to_u32(r.text()));
        total += old.back().size();
    }
    U32 neu = text::to_u32(new_full_text);
    std::vector<U32> parts(runs.size());

    if (neu.size() == total) {
        // Same length: each run takes the next slice as long as its own old text.
        size_t pos = 0;
        for (size_t k = 0; k < runs.size(); ++k) {
            parts[k] = neu.substr(pos, old[k].size());
            pos += old[k].size();
        }
    } else if (origins.size() == neu.size() &&
               std::all_of(origins.begin(), origins.end(), [&](size_t o) { return o < total; }) &&
               std::is_sorted(origins.begin(), origins.end())) {
        // Another length with known origins: each character goes to the run that held the character
        // it replaces, so every run keeps its own characters and formatting.
        size_t k = 0, run_end = old[0].size();
        for (size_t j = 0; j < neu.size(); ++j) {
            while (origins[j] >= run_end) run_end += old[++k].size();
            parts[k].push_back(neu[j]);
        }
    } else {
        // Nothing tells where the characters came from: the first run takes the whole text, so that
        // no character is lost or doubled, and the other runs are emptied but stay.
        parts[0] = neu;
    }
    for (size_t k = 0; k < runs.size(); ++k) set_run_text(runs[k], old[k], parts[k]);
}

}  // namespace engine
