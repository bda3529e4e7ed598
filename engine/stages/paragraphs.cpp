// The paragraphs stage: every block that no earlier stage claimed gets the formatting of its class
// (attachment marker with its own title and subtitle, four heading levels, body text) and its role;
// paragraphs that hold a picture or an embedded object only get fonts.
#include "engine/stages/paragraphs.h"

#include <algorithm>
#include <optional>
#include <string>

#include "engine/formatting.h"
#include "engine/heading_patterns.h"
#include "engine/title_finder.h"
#include "text/unicode.h"

namespace engine::paragraphs {

using docx::Align;
using docx::Paragraph;
using docx::Run;
using docx::Table;

namespace {

std::string num(size_t index) { return std::to_string(index + 1); }

// What the pass reads from a paragraph once, before changing it.
struct Texts {
    std::string text;
    std::string left;      // leading whitespace removed
    std::string stripped;  // whitespace removed at both ends
    size_t leading = 0;    // number of leading whitespace characters
    std::string preview;   // first 30 characters of `left`, line feeds as blanks
};

char32_t first_char(const std::string& s) {
    size_t i = 0;
    return s.empty() ? 0 : text::decode_at(s, i);
}

// The heading level (1 to 4) of a left-stripped text, or 0. The first character tells which
// pattern can match at all, so body text, by far the most, costs no pattern match.
int heading_level(const std::string& left) {
    char32_t c = first_char(left);
    if (is_chinese_numeral(c)) return kHeadingH1.matches_start(left) ? 1 : 0;
    if (c == U'（' || c == U'(') {
        if (kHeadingH2.matches_start(left)) return 2;
        return kHeadingH4.matches_start(left) ? 4 : 0;
    }
    if (text::is_decimal(c)) return kHeadingH3.matches_start(left) ? 3 : 0;
    return 0;
}

bool is_attachment_marker(const std::string& stripped) {
    return text::starts_with(stripped, "附件") && kAttachmentMarker.matches_start(stripped);
}

Texts read_texts(const Paragraph& p) {
    Texts t;
    t.text = p.text();
    Trimmed trimmed = trim_text(t.text);
    t.left = std::move(trimmed.left);
    t.stripped = std::move(trimmed.stripped);
    t.leading = trimmed.leading;
    t.preview = preview_text(t.left, 30);
    return t;
}

// One run's formatting as the level-2 split carries it over.
struct RunLook {
    docx::Toggle bold, italic;
    std::optional<std::string> underline;
    std::optional<std::string> color;  // an RGB value; "auto" counts as none
};

RunLook look_of(const Run& r) {
    RunLook l{r.bold(), r.italic(), r.underline(), r.color()};
    if (l.color && *l.color == "auto") l.color.reset();
    return l;
}

void format_level2_heading(const FormatContext& ctx, const Paragraph& p, const std::string& left,
                           const std::string& stripped);

// The last paragraph no earlier stage claimed whose text ends a sentence (closing quotes and
// brackets after the mark allowed).
std::optional<size_t> last_sentence_end(const FormatContext& ctx) {
    static const std::u32string closers = U"”’」』）)\"'";
    static const std::u32string enders = U"。！？；：…!?;:";
    for (size_t i = std::min(ctx.blocks.size(), ctx.roles.size()); i-- > 0;) {
        if (ctx.claimed(i)) continue;
        const auto* p = std::get_if<Paragraph>(&ctx.blocks[i]);
        if (!p) continue;
        const std::string stripped = trim_text(p->text()).stripped;
        size_t end = stripped.size();
        char32_t c = 0;
        while (end > 0) {
            c = text::decode_before(stripped, end);
            if (closers.find(c) == std::u32string::npos) break;
        }
        if (c && enders.find(c) != std::u32string::npos) return i;
    }
    return std::nullopt;
}

}  // namespace

void run(FormatContext& ctx) {
    const auto& blocks = ctx.blocks;
    const size_t n = blocks.size();
    std::optional<TitleScanner> scanner;  // made at the first attachment marker, shared by all of them

    auto quoted = [](const std::string& preview) { return " - \"" + preview + "...\""; };
    // Profile values needed for nearly every paragraph, read when first needed (a missing key still
    // fails at the first paragraph that needs it) and then kept.
    std::optional<std::string> body_font;
    std::optional<double> body_size, line_spacing;
    std::optional<bool> attachments_on;
    auto body_fonts = [&](const Paragraph& p) {
        if (!body_font) body_font = read_text(ctx.profile, "body_font");
        if (!body_size) body_size = read_number(ctx.profile, "body_size");
        apply_font_to_runs(ctx.profile, p, *body_font, *body_size, ctx.apply_color);
    };

    // Body paragraphs typed flush left get the standard indent too when the profile says so, up to
    // the last one that ends a sentence: lines after it that no stage recognised stay as they are.
    const bool indent_flush = read_flag_or(ctx.profile, "indent_flush_body", true);
    const std::optional<size_t> last_sentence = indent_flush ? last_sentence_end(ctx) : std::nullopt;

    size_t i = 0;
    while (i < n) {
        const std::string nb = num(i);
        // 1. Claimed by the official elements, the caption scan or the title finder.
        if (ctx.claimed(i)) {
            if (ctx.roles[i] != Role::Title && ctx.roles[i] != Role::Subtitle)
                ctx.log("块 " + nb + ": 已作为图表/附件标题处理 - 跳过");
            ++i;
            continue;
        }
        // 2. Tables are the table stage's business.
        if (std::holds_alternative<Table>(blocks[i])) {
            ctx.log("块 " + nb + ": 表格 - 跳过");
            ctx.set_role(i, Role::Table);
            ++i;
            continue;
        }
        const Paragraph& p = std::get<Paragraph>(blocks[i]);
        const Texts t = read_texts(p);
        // 3. Blank, a lone picture included.
        if (t.stripped.empty()) {
            ctx.log("段落 " + nb + ": 空白 - 跳过");
            ctx.set_role(i, Role::Blank);
            ++i;
            continue;
        }
        // 4. Pictures and objects: fonts only, by what the text looks like.
        bool picture = p.has_drawing_or_picture();
        if (picture || p.has_embedded_object()) {
            ctx.log("段落 " + nb + ": " + (picture ? "图片" : "嵌入对象") + " - 仅格式化文字");
            std::string font_key = "body_font", size_key = "body_size";
            std::string what = "正文";
            switch (heading_level(t.left)) {
                case 1: what = "一级标题", font_key = "h1_font", size_key = "h1_size"; break;
                case 2: what = "二级标题", font_key = "h2_font", size_key = "h2_size"; break;
                case 3: what = "三级标题"; break;
                case 4: what = "四级标题"; break;
                default: break;
            }
            ctx.log("  > 文字识别为" + what + ": \"" + t.preview + "...\"");
            ctx.set_role(i, font_key == "h1_font" ? Role::H1 : font_key == "h2_font" ? Role::H2 : Role::Body);
            apply_font_to_runs(ctx.profile, p, read_text(ctx.profile, font_key), read_number(ctx.profile, size_key), ctx.apply_color);
            ++i;
            continue;
        }
        // 5. Common spacing: no space before or after, a fixed line spacing.
        {
            p.set_auto_spacing_off();
            p.set_space_before_twips(0);
            p.set_space_after_twips(0);
            // Official documents sit on a fixed grid: a line spacing given as a length is exact.
            if (!line_spacing) line_spacing = read_number(ctx.profile, "line_spacing");
            p.set_line_spacing_twips(pt_to_twips(*line_spacing), docx::LineRule::Exact);
        }
        // 6. Attachment marker, with the attachment's own title and subtitle.
        if (!attachments_on) attachments_on = read_flag_or(ctx.profile, "enable_attachment_formatting", false);
        if (*attachments_on && is_attachment_marker(t.stripped)) {
            bool candidate = ctx.from_text;
            if (!candidate) {
                auto align = p.alignment();
                candidate = !align || *align == Align::Left || *align == Align::Justify;
            }
            if (candidate) {
                ctx.log("段落 " + nb + ": 附件标识" + quoted(t.preview));
                strip_leading_whitespace(ctx, p);
                apply_font_to_runs(ctx.profile, p, read_text(ctx.profile, "attachment_font"), read_number(ctx.profile, "attachment_size"), ctx.apply_color);
                reset_pagination(p);
                p.set_page_break_before(true);
                p.set_left_indent_twips(0);
                p.set_first_line_indent_chars(0, read_number(ctx.profile, "attachment_size"));
                p.set_alignment(Align::Left);
                format_heading(ctx, p, 1);
                ctx.set_role(i, Role::Attachment);

                if (!scanner) scanner.emplace(ctx, blocks);
                auto [titles, subtitles] = scanner->find(ctx.from_text, i + 1);
                auto line_preview = [&](size_t k) {
                    return text::left(text::strip(std::get<Paragraph>(blocks[k]).text()), 30);
                };
                if (!titles.empty()) {
                    ctx.log("  > 识别到附件标题（共 " + std::to_string(titles.size()) + " 行）");
                    for (size_t k : titles) {
                        const Paragraph& tp = std::get<Paragraph>(blocks[k]);
                        ctx.log("    段落 " + num(k) + ": 附件标题行" + quoted(line_preview(k)));
                        apply_title_line_style(ctx, tp);
                        ctx.set_role(k, Role::Title);
                        format_heading(ctx, tp, 1);
                    }
                }
                if (!subtitles.empty()) {
                    ctx.log("  > 识别到附件副标题（共 " + std::to_string(subtitles.size()) + " 行）");
                    for (size_t k : subtitles) {
                        ctx.log("    段落 " + num(k) + ": 附件副标题行" + quoted(line_preview(k)));
                        apply_subtitle_line_style(ctx, std::get<Paragraph>(blocks[k]));
                        ctx.set_role(k, Role::Subtitle);
                    }
                }
                size_t last = i;
                for (size_t k : titles) last = std::max(last, k);
                for (size_t k : subtitles) last = std::max(last, k);
                i = last + 1;
                continue;
            }
        }
        // 7.–10. The four heading levels.
        const int level = heading_level(t.left);
        ctx.set_role(i, level == 1 ? Role::H1 : level == 2 ? Role::H2 : level == 3 ? Role::H3 : level == 4 ? Role::H4 : Role::Body);
        if (level == 1) {
            ctx.log("段落 " + nb + ": 一级标题" + quoted(t.preview));
            strip_leading_whitespace(ctx, p);
            format_heading(ctx, p, 1);
            apply_font_to_runs(ctx.profile, p, read_text(ctx.profile, "h1_font"), read_number(ctx.profile, "h1_size"), ctx.apply_color);
            apply_text_indent_and_align(ctx.profile, p, read_number(ctx.profile, "h1_size"));
            reset_pagination(p);
        } else if (level == 2) {
            ctx.log("段落 " + nb + ": 二级标题" + quoted(t.preview));
            strip_leading_whitespace(ctx, p);
            format_level2_heading(ctx, p, t.left, t.stripped);
        } else if (level == 3 || level == 4) {
            bool level3 = level == 3;
            ctx.log("段落 " + nb + ": " + (level3 ? "三级标题" : "四级标题") + quoted(t.preview));
            strip_leading_whitespace(ctx, p);
            format_heading(ctx, p, level3 ? 3 : 4);
            body_fonts(p);
            apply_text_indent_and_align(ctx.profile, p, read_number(ctx.profile, "body_size"));
            reset_pagination(p);
        } else if (ctx.from_text) {
            // 11. Body text of text input always gets the standard indent.
            ctx.log("段落 " + nb + ": 正文 (源自TXT，强制缩进)" + quoted(t.preview));
            strip_leading_whitespace(ctx, p);
            body_fonts(p);
            apply_text_indent_and_align(ctx.profile, p, read_number(ctx.profile, "body_size"));
            reset_pagination(p);
        } else if (ctx.list_item(i) != FormatContext::ListItem::None) {
            // 11. An item of an automatic list that is no heading keeps the list's look: its number
            // (now text) and indents stay; a bullet keeps its symbol font.
            ctx.log("段落 " + nb + ": 列表项 (保留编号与缩进)" + quoted(t.preview));
            if (!body_font) body_font = read_text(ctx.profile, "body_font");
            if (!body_size) body_size = read_number(ctx.profile, "body_size");
            bool bullet = ctx.list_item(i) == FormatContext::ListItem::Bullet;
            for (const Run& r : p.runs()) {
                if (bullet) {
                    bullet = false;
                    continue;
                }
                set_run_font(ctx.profile, r, *body_font, *body_size, ctx.apply_color);
            }
            reset_pagination(p);
        } else {
            // 11. Body text of a document keeps a deliberate layout.
            auto align = p.alignment();
            auto first_line = p.first_line_indent_twips();
            if (align == Align::Center || align == Align::Right) {
                ctx.log("段落 " + nb + ": " + (align == Align::Center ? "居中" : "右对齐") + "正文 - 保留原对齐");
                body_fonts(p);
                reset_pagination(p);
            } else if (t.leading > 5) {
                ctx.log("段落 " + nb + ": 正文 (保留前导空格)" + quoted(t.preview));
                body_fonts(p);
                p.set_alignment(Align::Justify);
                reset_pagination(p);
            } else if ((!first_line || *first_line == 0) && t.leading == 0 &&
                       !(indent_flush && last_sentence && i <= *last_sentence)) {
                ctx.log("段落 " + nb + ": 正文 (保留0缩进)" + quoted(t.preview));
                body_fonts(p);
                p.set_alignment(Align::Justify);
                reset_pagination(p);
            } else {
                ctx.log("段落 " + nb + ": 正文 (应用标准缩进)" + quoted(t.preview));
                strip_leading_whitespace(ctx, p);
                body_fonts(p);
                apply_text_indent_and_align(ctx.profile, p, read_number(ctx.profile, "body_size"));
                reset_pagination(p);
            }
        }
        ++i;
    }
}

namespace {

// A level-2 heading after its leading whitespace went: split at the first "。" when body text
// follows, else brackets made full-width; then outline level 2, standard indent, pagination reset.
void format_level2_heading(const FormatContext& ctx, const Paragraph& p, const std::string& left,
                           const std::string& stripped) {
    const bool apply_color = ctx.apply_color;
    // The text after the leading whitespace went: it is what the runs now hold, so offsets agree.
    const std::u32string now = text::to_u32(p.text());
    const size_t stop = now.find(U'。');
    if (stop == std::u32string::npos || text::is_blank(text::to_u8(now.substr(stop + 1)))) {
        // A heading on its own: ASCII parentheses become full-width ones.
        if (!(text::starts_with(left, "（") && text::ends_with(stripped, "）"))) {
            ctx.log("  > 已将二级标题的括号统一为中文括号。");
            for (const Run& r : p.runs()) {
                std::string s = r.text();
                size_t open = s.find('(');
                if (open != std::string::npos) s.replace(open, 1, "（");
                size_t close = s.find(')');
                if (close != std::string::npos) s.replace(close, 1, "）");
                r.set_text(s);
            }
        }
        format_heading(ctx, p, 2);
        apply_font_to_runs(ctx.profile, p, read_text(ctx.profile, "h2_font"), read_number(ctx.profile, "h2_size"), apply_color);
        apply_text_indent_and_align(ctx.profile, p, read_number(ctx.profile, "h2_size"));
        reset_pagination(p);
        return;
    }

    // The heading runs on into body text: the part up to and including the first "。" keeps the
    // heading font and the rest gets the body font. Runs are cut where needed and restyled where
    // they stand, so hyperlinks, fields, tracked insertions, bookmarks and non-text run content stay
    // in place and no text is lost. Each run keeps only its text, the fonts, bold, italic,
    // underline and its own colour.
    ctx.log("  > 检测到二级标题与正文在同一段落，执行段内格式拆分。");
    const size_t title_len = stop + 1;
    const std::string h2_font = read_text(ctx.profile, "h2_font"), body_font = read_text(ctx.profile, "body_font");
    const double h2_size = read_number(ctx.profile, "h2_size"), body_size = read_number(ctx.profile, "body_size");
    auto restyle = [&](const Run& r, const RunLook& look, bool heading) {
        r.clear_properties();
        set_run_font(ctx.profile, r, heading ? h2_font : body_font, heading ? h2_size : body_size, apply_color);
        r.set_bold(look.bold);
        r.set_italic(look.italic);
        r.set_underline(look.underline);
        if (look.color) r.set_color(*look.color);
    };
    size_t c = 0;
    for (const Run& r : p.runs()) {
        const RunLook look = look_of(r);
        const size_t len = text::length(r.text());
        const size_t e = c + len;
        if (e <= title_len) {
            restyle(r, look, true);
        } else if (c >= title_len) {
            restyle(r, look, false);
        } else {
            Run rest = r.split(title_len - c);
            restyle(r, look, true);
            restyle(rest, look, false);
        }
        c = e;
    }
    format_heading(ctx, p, 2);
    apply_text_indent_and_align(ctx.profile, p, h2_size);  // the line starts with the heading's text
    reset_pagination(p);
}

}  // namespace
}  // namespace engine::paragraphs
