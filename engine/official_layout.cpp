// The official-document elements as the national layout standard sets them (recognised by
// official_elements.cpp), and full main-text lines of a fixed number of characters. Lengths of
// "one character" are the character's own size: 16 pt text has 320-twip characters.
#include <algorithm>
#include <cmath>
#include <deque>

#include "engine/dravik_core.h"
#include "engine/official_elements.h"
#include "engine/recognition.h"
#include "text/unicode.h"

namespace engine {

using docx::Paragraph;
using docx::Run;

const char* role_name(Role role) {
    switch (role) {
        case Role::None: return "";
        case Role::Title: return "title";
        case Role::Subtitle: return "subtitle";
        case Role::H1: return "h1";
        case Role::H2: return "h2";
        case Role::H3: return "h3";
        case Role::H4: return "h4";
        case Role::Body: return "body";
        case Role::Caption: return "caption";
        case Role::Attachment: return "attachment";
        case Role::CopyNumber: return "copynumber";
        case Role::Classification: return "classification";
        case Role::Urgency: return "urgency";
        case Role::Letterhead: return "letterhead";
        case Role::DocNumber: return "docnumber";
        case Role::Signatory: return "signatory";
        case Role::Addressee: return "addressee";
        case Role::AttachmentNote: return "attachnote";
        case Role::Signature: return "signature";
        case Role::Date: return "date";
        case Role::Note: return "note";
        case Role::CopyTo: return "copyto";
        case Role::Imprint: return "imprint";
    }
    return "";
}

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
        f.rule = WordProcessor::_has_drawing_or_pict(*p) || p->has_border();
        if (f.kind == BlockFacts::Blank) return f;
        f.centred = WordProcessor::_get_paragraph_alignment(*p) == Align::Center;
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
    const char* jc = "both";
    long left = 0, right = 0, first_line = 0;
    std::optional<double> line_pt;
};

void place(const WordProcessor& wp, const Paragraph& p, const Placement& at) {
    wp._strip_leading_whitespace(p);
    p.set_auto_spacing_off();
    p.set_space_before_twips(0);
    p.set_space_after_twips(0);
    if (at.line_pt)
        p.set_line_spacing_twips(pt_to_twips(*at.line_pt), "exact");
    else
        p.set_line_spacing_multiple(1.0);
    p.set_indent_twips(at.left, at.right, at.first_line);
    p.set_alignment(at.jc);
    WordProcessor::_reset_pagination_properties(p);
}

// Gives the characters from `from` on (in characters of the paragraph's text) the font, cutting
// the run that holds the boundary.
void font_from(const WordProcessor& wp, const Paragraph& p, size_t from, const std::string& font, double size,
               bool color) {
    size_t c = 0;
    for (const Run& r : p.runs()) {
        size_t len = text::length(r.text());
        if (c + len > from) {
            if (c < from) {
                Run rest = r.split(from - c);
                wp._set_run_font(rest, font, size, color);
            } else {
                wp._set_run_font(r, font, size, color);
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
    WordProcessor::_redistribute_text_to_runs(p.runs(), text::to_u8(neu), origins);
}

}  // namespace

void WordProcessor::_format_official_elements(PassState& st) const {
    if (!cfg_flag_or("recognize_official_elements", true)) return;
    DocumentFacts facts(st.all_blocks);
    OfficialElements found = recognise_official_elements(facts, st.is_from_txt);
    if (found.empty()) return;
    _log("正在识别公文要素（版头、主送机关、署名、成文日期、版记）...");

    const std::string body_font = cfg_text("body_font");
    const double body_size = cfg_number("body_size");
    const double line_spacing = cfg_number("line_spacing");
    const long ch = pt_to_twips(body_size);             // one character of body text
    const long ch_end = pt_to_twips(kEndBlockSizePt);  // one character of the end block
    // The text width the page setup will give: the profile's margins on the section's paper.
    long width = cm_to_twips(21.0 - cfg_number("margin_left") - cfg_number("margin_right"));
    if (!st.is_from_txt && !cfg_flag_or("force_a4", false)) {
        auto sections = st.doc->sections();
        if (!sections.empty())
            if (auto w = sections.front().page_width())
                width = *w - cm_to_twips(cfg_number("margin_left")) - cm_to_twips(cfg_number("margin_right"));
    }
    const double width_pt = width / 20.0;

    // Signature lines are centred over the date: the widest of them and the date share a centre.
    double date_chars = 0, signature_chars = 0;
    for (auto [i, e] : found.elements) {
        const std::string t = trim_text(std::get<Paragraph>(st.all_blocks[i]).text()).stripped;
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
        const Paragraph& p = std::get<Paragraph>(st.all_blocks[i]);
        _log("段落 " + num(i) + ": " + label_of(e) + " - \"" + preview_text(trim_text(p.text()).stripped) + "...\"");
        st.processed_indices.insert(i);
        st.official_indices.insert(i);
        st.set_role(i, role_of(e));
        switch (e) {
            case Element::CopyNumber:
                _apply_font_to_runs(p, body_font, body_size, st.apply_color);
                place(*this, p, {"left", 0, 0, 0, line_spacing});
                break;
            case Element::Classification:
            case Element::Urgency:
                _apply_font_to_runs(p, cfg_text("h1_font"), body_size, st.apply_color);
                place(*this, p, {"left", 0, 0, 0, line_spacing});
                break;
            case Element::Letterhead: {
                place(*this, p, {"center", 0, 0, 0, std::nullopt});
                const std::string font = cfg_text("title_font");
                const double title_size = cfg_number("title_size");
                const double own_default = cfg_float("letterhead_size", 36);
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
                    _set_run_font(runs[k], font, size, false);
                    runs[k].set_color(red);
                }
                break;
            }
            case Element::DocNumber: {
                _apply_font_to_runs(p, body_font, body_size, st.apply_color);
                std::string t = trim_text(p.text()).left;
                auto d = match_doc_number(t);
                if (d) {
                    std::u32string u = text::to_u32(t);
                    if (u[d->open] != U'〔' || u[d->close] != U'〕') {
                        u[d->open] = U'〔';
                        u[d->close] = U'〕';
                        _strip_leading_whitespace(p);
                        _redistribute_text_to_runs(p.runs(), text::to_u8(u));
                        _log("  > 发文字号年份的括号已改为六角括号〔〕。");
                    }
                }
                if (found.upward) {
                    // At the left with one character of space; the signatory on the same line sits
                    // at the right with one character of space.
                    place(*this, p, {"left", 0, 0, ch, line_spacing});
                    if (d && d->signatory) {
                        tab_between(p, d->end, *d->signatory);
                        p.set_tab_stops({{Paragraph::TabStop::Right, width - ch}});
                        font_from(*this, p, d->end + 1 + 4, cfg_text("h2_font"), body_size, st.apply_color);
                    }
                } else if (found.letter_format) {
                    place(*this, p, {"right", 0, 0, 0, line_spacing});
                } else {
                    place(*this, p, {"center", 0, 0, 0, line_spacing});
                }
                break;
            }
            case Element::Signatory:
                _apply_font_to_runs(p, body_font, body_size, st.apply_color);
                place(*this, p, {"right", 0, ch, 0, line_spacing});
                font_from(*this, p, 4, cfg_text("h2_font"), body_size, st.apply_color);  // the names
                break;
            case Element::Title:
                // Formatted with the title lines, by the title stage.
                st.processed_indices.erase(i);
                st.official_indices.erase(i);
                st.flush_left_title = i;
                break;
            case Element::Addressee:
                _apply_font_to_runs(p, body_font, body_size, st.apply_color);
                place(*this, p, {"both", 0, 0, 0, line_spacing});
                break;
            case Element::AttachmentNote:
            case Element::AttachmentItem: {
                _apply_font_to_runs(p, body_font, body_size, st.apply_color);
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
                place(*this, p, {"both", at, 0, -prefix, line_spacing});
                break;
            }
            case Element::Signature: {
                _apply_font_to_runs(p, body_font, body_size, st.apply_color);
                // Centred on the date's centre, which lies four characters and half the date
                // from the right edge.
                double centre = width - 4.0 * ch - date_chars * ch / 2.0;
                double half = std::max(signature_chars, date_chars) * ch / 2.0 + ch;
                long right = std::max(0L, std::lround(width - centre - half));
                long left = std::max(0L, std::lround(centre - half));
                place(*this, p, {"center", left, right, 0, line_spacing});
                break;
            }
            case Element::Date:
                _apply_font_to_runs(p, body_font, body_size, st.apply_color);
                place(*this, p, {"right", 0, 4 * ch, 0, line_spacing});
                break;
            case Element::Note:
                _apply_font_to_runs(p, body_font, body_size, st.apply_color);
                place(*this, p, {"both", 0, 0, 2 * ch, line_spacing});
                break;
            case Element::CopyTo: {
                _apply_font_to_runs(p, body_font, kEndBlockSizePt, st.apply_color);
                // Continuation lines under the text after the colon.
                std::u32string u = text::to_u32(trim_text(p.text()).stripped);
                size_t colon = u.find_first_of(U"：:");
                long label = std::lround(text_width_chars(text::to_u8(u.substr(0, colon + 1))) * ch_end);
                place(*this, p, {"both", ch_end + label, ch_end, -label, line_spacing});
                break;
            }
            case Element::Imprint: {
                _apply_font_to_runs(p, body_font, kEndBlockSizePt, st.apply_color);
                place(*this, p, {"left", ch_end, 0, 0, line_spacing});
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
            const Paragraph& p = std::get<Paragraph>(st.all_blocks[end_block[k]]);
            if (k == 0) p.set_border(Paragraph::Edge::Top, kThickRule);
            p.set_border(Paragraph::Edge::Bottom, k + 1 == end_block.size() ? kThickRule : kThinRule);
        }
    }
    if (found.rule_below) {
        std::get<Paragraph>(st.all_blocks[*found.rule_below]).set_border(Paragraph::Edge::Bottom, kRedRule);
        _log("  > 版头下方加红色分隔线。");
    }
    st.title_search_start = found.heading_end;
}

void WordProcessor::_settle_titles(const PassState& st, std::vector<size_t>& titles,
                                   std::vector<size_t>& subtitles) const {
    auto claimed = [&](size_t i) { return st.official_indices.count(i) > 0; };
    if (!titles.empty() && claimed(titles.front())) titles.clear();
    std::erase_if(titles, claimed);
    std::erase_if(subtitles, claimed);
    if (titles.empty()) subtitles.clear();
    if (titles.empty() && st.flush_left_title) {
        _log("  > 在块 " + num(*st.flush_left_title) + " 发现顶格书写的公文标题。");
        titles.push_back(*st.flush_left_title);
    }
}

void WordProcessor::_apply_chars_per_line(PassState& st) const {
    const double per_line = cfg_float("chars_per_line", 28);
    if (per_line <= 0) return;
    std::vector<docx::Section> sections = st.doc->sections();
    for (const docx::Section& s : sections)
        if (s.drop_character_grid()) _log("  > 已去除原文档的字符网格，改为每行 " + std::to_string(std::lround(per_line)) + " 字。");
    if (st.roles.empty()) return;
    std::vector<std::optional<long>> widths;
    for (const docx::Section& s : sections) widths.push_back(s.text_width());
    // Each block's section: a paragraph that carries section properties ends its section.
    size_t section = 0;
    for (size_t i = 0; i < st.all_blocks.size() && i < st.roles.size(); ++i) {
        const auto* p = std::get_if<Paragraph>(&st.all_blocks[i]);
        if (!p) continue;
        const size_t here = std::min(section, sections.empty() ? 0 : sections.size() - 1);
        if (p->ends_section()) ++section;
        switch (st.roles[i]) {
            case Role::Body: case Role::H1: case Role::H2: case Role::H3: case Role::H4: case Role::Addressee:
            case Role::AttachmentNote: case Role::Signature: case Role::Date: case Role::Note: break;
            default: continue;
        }
        if (sections.empty()) continue;
        const auto& width = widths[here];
        if (!width || *width <= 0) continue;
        // Each character takes one pitch of the line: its own size plus the spacing.
        p->set_character_pitch_twips(*width / per_line);
    }
}

}  // namespace engine
