// The official-elements stage: the elements of an official document that engine/official_elements.cpp
// recognises, laid out as the national layout standard sets them. Lengths of "one character" are
// the character's own size: 16 pt text has 320-twip characters.
#include "engine/stages/official_elements.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "engine/formatting.h"
#include "engine/official_elements.h"
#include "text/unicode.h"

namespace engine::official_elements {

using docx::Align;
using docx::Paragraph;
using docx::Run;

namespace {

std::string num(size_t index) { return std::to_string(index + 1); }

// The size of the end block's text (4号).
constexpr double kEndBlockSizePt = 14;
// The thick and thin rules of the end block, and the red rule below the document number.
const Paragraph::BorderLine kThickRule{1.0, "000000", 1};
const Paragraph::BorderLine kThinRule{0.75, "000000", 1};
const Paragraph::BorderLine kRedRule{1.5, "FF0000", 11};  // about 4 mm below the number
const char* const kRed = "FF0000";

// Longer texts are no heading-block line (80 Latin letters or 60 CJK characters).
constexpr size_t kFactBytes = 180;

// Block facts read from the document on demand.
class DocumentFacts : public FactSource {
public:
    explicit DocumentFacts(const std::vector<docx::Block>& blocks) : blocks_(blocks), facts_(blocks.size()) {}
    size_t size() const override { return blocks_.size(); }
    const BlockFacts& at(size_t i) override {
        if (!facts_[i]) {
            BlockFacts f = read(blocks_[i]);
            // Plain blank paragraphs, which a scan may pass by the thousand, share one record.
            static const BlockFacts kPlainBlank;
            if (f.kind == BlockFacts::Blank && !f.rule && !f.centred && !f.red && f.text.empty()) {
                facts_[i] = &kPlainBlank;
            } else {
                owned_.push_back(std::move(f));
                facts_[i] = &owned_.back();
            }
        }
        return *facts_[i];
    }
    bool starts_with(size_t i, std::string_view prefix) override {
        const auto* p = std::get_if<Paragraph>(&blocks_[i]);
        if (facts_[i] || !p) return FactSource::starts_with(i, prefix);
        // The start of a long paragraph tells: the rest of its text is not read.
        constexpr size_t kStart = 64;
        const std::string start = p->text_start(kStart);
        const std::string left = trim_text(start).left;
        if (left.size() < prefix.size() && start.size() >= kStart) return FactSource::starts_with(i, prefix);
        return left.compare(0, prefix.size(), prefix) == 0;
    }

private:
    static BlockFacts read(const docx::Block& b) {
        BlockFacts f;
        const auto* p = std::get_if<Paragraph>(&b);
        if (!p) {
            f.kind = BlockFacts::Table;
            return f;
        }
        f.text = trim_text(p->text()).stripped;
        f.kind = f.text.empty() ? BlockFacts::Blank : BlockFacts::Text;
        // Rules and colour matter only for the short lines of a heading block; a body paragraph is
        // not searched for them (most of a long document's paragraphs are read only for their text).
        if (f.text.size() > kFactBytes) return f;
        f.rule = p->has_drawing_or_picture() || p->has_border();
        if (f.kind == BlockFacts::Blank) return f;
        f.centred = p->alignment() == Align::Center;
        for (const Run& r : p->runs()) {
            if (text::is_blank(r.text())) continue;
            auto c = r.color();
            f.red = c && is_red(*c);
            break;
        }
        return f;
    }
    const std::vector<docx::Block>& blocks_;
    // Most blocks of a long document are never asked about (the heading block and the last lines
    // are): a pointer each until they are.
    std::vector<const BlockFacts*> facts_;
    std::deque<BlockFacts> owned_;  // the records read, at addresses that stay
};

Role role_of(Element e) {
    switch (e) {
        case Element::CopyNumber: return Role::CopyNumber;
        case Element::Classification: return Role::Classification;
        case Element::Urgency: return Role::Urgency;
        case Element::Letterhead: return Role::Letterhead;
        case Element::DocNumber: return Role::DocNumber;
        case Element::Signatory: return Role::Signatory;
        case Element::Title: return Role::Title;
        case Element::Addressee: return Role::Addressee;
        case Element::AttachmentNote:
        case Element::AttachmentItem: return Role::AttachmentNote;
        case Element::Signature: return Role::Signature;
        case Element::Date: return Role::Date;
        case Element::Note: return Role::Note;
        case Element::CopyTo: return Role::CopyTo;
        case Element::Imprint: return Role::Imprint;
    }
    return Role::None;
}

const char* label_of(Element e) {
    switch (e) {
        case Element::CopyNumber: return "份号";
        case Element::Classification: return "密级和保密期限";
        case Element::Urgency: return "紧急程度";
        case Element::Letterhead: return "发文机关标志";
        case Element::DocNumber: return "发文字号";
        case Element::Signatory: return "签发人";
        case Element::Title: return "标题（顶格书写）";
        case Element::Addressee: return "主送机关";
        case Element::AttachmentNote: return "附件说明";
        case Element::AttachmentItem: return "附件说明（续）";
        case Element::Signature: return "发文机关署名";
        case Element::Date: return "成文日期";
        case Element::Note: return "附注";
        case Element::CopyTo: return "抄送机关";
        case Element::Imprint: return "印发机关和印发日期";
    }
    return "";
}

// One paragraph's place on the page: alignment, indents in twips, and a fixed line spacing (none:
// single spacing, for type larger than the grid).
struct Placement {
    Align align = Align::Justify;
    long left = 0, right = 0, first_line = 0;
    std::optional<double> line_pt;
};

void place(const FormatContext& ctx, const Paragraph& p, const Placement& at) {
    strip_leading_whitespace(ctx, p);
    p.set_auto_spacing_off();
    p.set_space_before_twips(0);
    p.set_space_after_twips(0);
    if (at.line_pt)
        p.set_line_spacing_twips(pt_to_twips(*at.line_pt), docx::LineRule::Exact);
    else
        p.set_line_spacing_multiple(1.0);
    p.set_indent_twips(at.left, at.right, at.first_line);
    p.set_alignment(at.align);
    reset_pagination(p);
}

// Gives the characters from `from` on (in characters of the paragraph's text) the font, cutting
// the run that holds the boundary.
void font_from(const Profile& profile, const Paragraph& p, size_t from, const std::string& font, double size,
               bool color) {
    size_t c = 0;
    for (const Run& r : p.runs()) {
        size_t len = text::length(r.text());
        if (c + len > from) {
            if (c < from) {
                Run rest = r.split(from - c);
                set_run_font(profile, rest, font, size, color);
            } else {
                set_run_font(profile, r, font, size, color);
            }
        }
        c += len;
    }
}

// The paragraph's text as code points, with its leading whitespace gone (placement strips it).
std::u32string u32_text(const Paragraph& p) { return text::to_u32(p.text()); }

// Puts a tab in place of the blank space at [from, to) of the text (or before `to` when there is
// none), keeping every other character in its run.
void tab_between(const Paragraph& p, size_t from, size_t to) {
    std::u32string old = u32_text(p);
    if (to > old.size() || from > to) return;
    std::u32string neu = old.substr(0, from) + U"\t" + old.substr(to);
    std::vector<size_t> origins;
    for (size_t i = 0; i < from; ++i) origins.push_back(i);
    origins.push_back(from < to ? from : std::min(to, old.size() - 1));
    for (size_t i = to; i < old.size(); ++i) origins.push_back(i);
    redistribute_text_to_runs(p.runs(), text::to_u8(neu), origins);
}

}  // namespace

void run(FormatContext& ctx) {
    if (!read_flag_or(ctx.profile, "recognize_official_elements", true)) return;
    DocumentFacts facts(ctx.blocks);
    OfficialElements recognised = recognise_official_elements(facts, ctx.from_text);
    if (recognised.empty()) return;
    ctx.official = std::move(recognised);
    const OfficialElements& found = ctx.official;
    ctx.log("正在识别公文要素（版头、主送机关、署名、成文日期、版记）...");

    const std::string body_font = read_text(ctx.profile, "body_font");
    const double body_size = read_number(ctx.profile, "body_size");
    const double line_spacing = read_number(ctx.profile, "line_spacing");
    const long ch = pt_to_twips(body_size);             // one character of body text
    const long ch_end = pt_to_twips(kEndBlockSizePt);  // one character of the end block
    // The text width the page setup will give: the profile's margins on the section's paper.
    long width = cm_to_twips(21.0 - read_number(ctx.profile, "margin_left") - read_number(ctx.profile, "margin_right"));
    if (!ctx.from_text && !read_flag_or(ctx.profile, "force_a4", false)) {
        auto sections = ctx.doc.sections();
        if (!sections.empty())
            if (auto w = sections.front().page_width())
                width = *w - cm_to_twips(read_number(ctx.profile, "margin_left")) - cm_to_twips(read_number(ctx.profile, "margin_right"));
    }
    const double width_pt = width / 20.0;

    // Signature lines are centred over the date: the widest of them and the date share a centre.
    double date_chars = 0, signature_chars = 0;
    for (auto [i, e] : found.elements) {
        const std::string t = trim_text(std::get<Paragraph>(ctx.blocks[i]).text()).stripped;
        if (e == Element::Date) date_chars = text_width_chars(t);
        if (e == Element::Signature) signature_chars = std::max(signature_chars, text_width_chars(t));
    }
    // The end block's rules: thick above its first element and below its last, thin between.
    std::vector<size_t> end_block;
    for (auto [i, e] : found.elements)
        if (e == Element::CopyTo || e == Element::Imprint) end_block.push_back(i);
    // Where the names begin in the attachment note: its items' names line up under the first one's.
    long note_name_at = 0;

    for (auto [i, e] : found.elements) {
        const Paragraph& p = std::get<Paragraph>(ctx.blocks[i]);
        ctx.log("段落 " + num(i) + ": " + label_of(e) + " - \"" + preview_text(trim_text(p.text()).stripped) + "...\"");
        // A title typed flush left is left to the title stages, which format it with the title lines.
        if (e != Element::Title) ctx.set_role(i, role_of(e));
        switch (e) {
            case Element::CopyNumber:
                apply_font_to_runs(ctx.profile, p, body_font, body_size, ctx.apply_color);
                place(ctx, p, {Align::Left, 0, 0, 0, line_spacing});
                break;
            case Element::Classification:
            case Element::Urgency:
                apply_font_to_runs(ctx.profile, p, read_text(ctx.profile, "h1_font"), body_size, ctx.apply_color);
                place(ctx, p, {Align::Left, 0, 0, 0, line_spacing});
                break;
            case Element::Letterhead: {
                place(ctx, p, {Align::Center, 0, 0, 0, std::nullopt});
                const std::string font = read_text(ctx.profile, "title_font");
                const double title_size = read_number(ctx.profile, "title_size");
                const double own_default = read_float(ctx.profile, "letterhead_size", 36);
                std::vector<Run> runs = p.runs();
                // The document's own red, else pure red.
                std::string red = kRed;
                for (const Run& r : runs)
                    if (auto c = r.color(); c && is_red(*c)) {
                        red = *c;
                        break;
                    }
                double largest = 0;
                std::vector<double> sizes;
                for (const Run& r : runs) {
                    sizes.push_back(r.size_pt().value_or(own_default));
                    if (!text::is_blank(r.text())) largest = std::max(largest, sizes.back());
                }
                // Shrunk until the line fits the text area, never below the title's size.
                double chars = text_width_chars(trim_text(p.text()).stripped);
                double scale = chars * largest > width_pt && largest > 0 ? width_pt / (chars * largest) : 1.0;
                for (size_t k = 0; k < runs.size(); ++k) {
                    double size = sizes[k];
                    if (scale < 1.0) size = std::max(title_size, std::floor(size * scale * 2) / 2);
                    set_run_font(ctx.profile, runs[k], font, size, false);
                    runs[k].set_color(red);
                }
                break;
            }
            case Element::DocNumber: {
                apply_font_to_runs(ctx.profile, p, body_font, body_size, ctx.apply_color);
                std::string t = trim_text(p.text()).left;
                auto d = match_doc_number(t);
                if (d) {
                    std::u32string u = text::to_u32(t);
                    if (u[d->open] != U'〔' || u[d->close] != U'〕') {
                        u[d->open] = U'〔';
                        u[d->close] = U'〕';
                        strip_leading_whitespace(ctx, p);
                        redistribute_text_to_runs(p.runs(), text::to_u8(u));
                        ctx.log("  > 发文字号年份的括号已改为六角括号〔〕。");
                    }
                }
                if (found.upward) {
                    // At the left with one character of space; the signatory on the same line sits
                    // at the right with one character of space.
                    place(ctx, p, {Align::Left, 0, 0, ch, line_spacing});
                    if (d && d->signatory) {
                        tab_between(p, d->end, *d->signatory);
                        p.set_tab_stops({{Paragraph::TabStop::Right, width - ch}});
                        font_from(ctx.profile, p, d->end + 1 + 4, read_text(ctx.profile, "h2_font"), body_size, ctx.apply_color);
                    }
                } else if (found.letter_format) {
                    place(ctx, p, {Align::Right, 0, 0, 0, line_spacing});
                } else {
                    place(ctx, p, {Align::Center, 0, 0, 0, line_spacing});
                }
                break;
            }
            case Element::Signatory:
                apply_font_to_runs(ctx.profile, p, body_font, body_size, ctx.apply_color);
                place(ctx, p, {Align::Right, 0, ch, 0, line_spacing});
                font_from(ctx.profile, p, 4, read_text(ctx.profile, "h2_font"), body_size, ctx.apply_color);  // the names
                break;
            case Element::Title:
                break;
            case Element::Addressee:
                apply_font_to_runs(ctx.profile, p, body_font, body_size, ctx.apply_color);
                place(ctx, p, {Align::Justify, 0, 0, 0, line_spacing});
                break;
            case Element::AttachmentNote:
            case Element::AttachmentItem: {
                apply_font_to_runs(ctx.profile, p, body_font, body_size, ctx.apply_color);
                std::string t = trim_text(p.text()).stripped;
                std::u32string u = text::to_u32(t);
                // The label (附件：) and the item's number with its dot and blanks.
                size_t name = 0;
                if (e == Element::AttachmentNote) name = u.find_first_of(U"：:") + 1;
                while (name < u.size() && text::is_space(u[name])) ++name;
                size_t after_number = name;
                while (after_number < u.size() && text::is_decimal(u[after_number])) ++after_number;
                if (after_number > name && after_number < u.size() && (u[after_number] == U'.' || u[after_number] == U'．' || u[after_number] == U'、')) {
                    ++after_number;
                    while (after_number < u.size() && text::is_space(u[after_number])) ++after_number;
                    name = after_number;
                }
                long prefix = std::lround(text_width_chars(text::to_u8(u.substr(0, name))) * ch);
                if (e == Element::AttachmentNote) note_name_at = 2 * ch + prefix;
                long at = note_name_at ? note_name_at : 2 * ch + prefix;
                place(ctx, p, {Align::Justify, at, 0, -prefix, line_spacing});
                break;
            }
            case Element::Signature: {
                apply_font_to_runs(ctx.profile, p, body_font, body_size, ctx.apply_color);
                // Centred on the date's centre, which lies four characters and half the date
                // from the right edge.
                double centre = width - 4.0 * ch - date_chars * ch / 2.0;
                double half = std::max(signature_chars, date_chars) * ch / 2.0 + ch;
                long right = std::max(0L, std::lround(width - centre - half));
                long left = std::max(0L, std::lround(centre - half));
                place(ctx, p, {Align::Center, left, right, 0, line_spacing});
                break;
            }
            case Element::Date:
                apply_font_to_runs(ctx.profile, p, body_font, body_size, ctx.apply_color);
                place(ctx, p, {Align::Right, 0, 4 * ch, 0, line_spacing});
                break;
            case Element::Note:
                apply_font_to_runs(ctx.profile, p, body_font, body_size, ctx.apply_color);
                place(ctx, p, {Align::Justify, 0, 0, 2 * ch, line_spacing});
                break;
            case Element::CopyTo: {
                apply_font_to_runs(ctx.profile, p, body_font, kEndBlockSizePt, ctx.apply_color);
                // Continuation lines under the text after the colon.
                std::u32string u = text::to_u32(trim_text(p.text()).stripped);
                size_t colon = u.find_first_of(U"：:");
                long label = std::lround(text_width_chars(text::to_u8(u.substr(0, colon + 1))) * ch_end);
                place(ctx, p, {Align::Justify, ch_end + label, ch_end, -label, line_spacing});
                break;
            }
            case Element::Imprint: {
                apply_font_to_runs(ctx.profile, p, body_font, kEndBlockSizePt, ctx.apply_color);
                place(ctx, p, {Align::Left, ch_end, 0, 0, line_spacing});
                // The office at the left, the date at the right, set apart by a right tab stop
                // one character from the right edge.
                std::u32string u = u32_text(p);
                size_t date = u.size();
                for (size_t k = 0; k < u.size(); ++k) {
                    if (!text::is_decimal(u[k]) && std::u32string_view(U"〇○零一二三四五六七八九十").find(u[k]) == std::u32string_view::npos)
                        continue;
                    if (is_imprint(text::to_u8(u.substr(k))) && is_date_line(text::to_u8(u.substr(k, u.size() - k - 2)))) {
                        date = k;
                        break;
                    }
                }
                size_t office_end = date;
                while (office_end > 0 && text::is_space(u[office_end - 1])) --office_end;
                if (office_end > 0 && date < u.size()) {
                    tab_between(p, office_end, date);
                    p.set_tab_stops({{Paragraph::TabStop::Right, width - ch_end}});
                }
                break;
            }
        }
    }
    if (!end_block.empty()) {
        for (size_t k = 0; k < end_block.size(); ++k) {
            const Paragraph& p = std::get<Paragraph>(ctx.blocks[end_block[k]]);
            if (k == 0) p.set_border(Paragraph::Edge::Top, kThickRule);
            p.set_border(Paragraph::Edge::Bottom, k + 1 == end_block.size() ? kThickRule : kThinRule);
        }
    }
    if (found.rule_below) {
        std::get<Paragraph>(ctx.blocks[*found.rule_below]).set_border(Paragraph::Edge::Bottom, kRedRule);
        ctx.log("  > 版头下方加红色分隔线。");
    }
}

}  // namespace engine::official_elements
