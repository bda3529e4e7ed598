// Captions, title and subtitle: the caption scan next to pictures and tables, the title finder, and
// the title and subtitle line styles (also used for attachment titles by the paragraph pass).
#include <limits>
#include <string>

#include "engine/dravik_core.h"
#include "engine/recognition.h"
#include "text/unicode.h"

namespace engine {

using docx::Paragraph;
using docx::Table;
namespace xml = docx::xml;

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

constexpr size_t kUnknown = std::numeric_limits<size_t>::max();

std::string num(size_t index) { return std::to_string(index + 1); }

// "Nearest block that is not passed over" in one direction, for the caption scan. Passed-over blocks
// (blank paragraphs and claimed captions) are linked to their neighbour, with path compression, so
// that each search is close to constant time however many blank picture paragraphs lie between.
class SkipLinks {
public:
    // Slots 1..n stand for blocks 0..n-1; slot 0 (left) and slot n+1 (right) are the ends.
    explicit SkipLinks(size_t n) : left_(n + 2), right_(n + 2) {
        for (size_t s = 0; s < n + 2; ++s) left_[s] = right_[s] = s;
    }
    void skip(size_t block) {
        left_[block + 1] = block;
        right_[block + 1] = block + 2;
    }
    // The nearest block at or before `block` that is not skipped; kUnknown when none.
    size_t left_of(size_t block) {
        size_t s = root(left_, block + 1);
        return s == 0 ? kUnknown : s - 1;
    }
    // The nearest block at or after `block` that is not skipped; kUnknown when none.
    size_t right_of(size_t block) {
        size_t s = root(right_, block + 1);
        return s == right_.size() - 1 ? kUnknown : s - 1;
    }

private:
    static size_t root(std::vector<size_t>& link, size_t s) {
        size_t r = s;
        while (link[r] != r) r = link[r];
        while (link[s] != r) {
            size_t next = link[s];
            link[s] = r;
            s = next;
        }
        return r;
    }
    std::vector<size_t> left_, right_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Caption scan

void WordProcessor::_scan_captions(PassState& st) const {
    _log("正在扫描图表标题...");
    const auto& blocks = st.all_blocks;
    const size_t n = blocks.size();
    // What a caption needs of each paragraph's stripped text, read once: a byte a block, where
    // the texts themselves would be the whole document again.
    enum Start : unsigned char { Other, Empty, Figure, Tabular };
    std::vector<Start> start(n, Other);
    SkipLinks links(n);
    for (size_t i = 0; i < n; ++i) {
        if (const auto* p = std::get_if<Paragraph>(&blocks[i])) {
            std::string s = trim_text(p->text()).stripped;
            start[i] = s.empty() ? Empty : text::starts_with(s, "图") ? Figure : text::starts_with(s, "表") ? Tabular : Other;
            if (start[i] == Empty) links.skip(i);
        }
        if (st.processed_indices.count(i)) links.skip(i);
    }
    // The paragraph that decides a direction: a caption when centred and beginning with 图 or 表.
    auto is_caption = [&](size_t i) {
        if (i == kUnknown || std::holds_alternative<Table>(blocks[i])) return false;
        if (start[i] != Figure && start[i] != Tabular) return false;
        return _get_paragraph_alignment(std::get<Paragraph>(blocks[i])) == Align::Center;
    };
    for (size_t a = 0; a < n; ++a) {
        bool anchor = std::holds_alternative<Table>(blocks[a]) ||
                      _has_drawing_or_pict(std::get<Paragraph>(blocks[a]));
        if (!anchor) continue;
        size_t found = kUnknown;
        if (a > 0 && is_caption(links.left_of(a - 1))) found = links.left_of(a - 1);
        if (found == kUnknown && a + 1 < n && is_caption(links.right_of(a + 1))) found = links.right_of(a + 1);
        if (found == kUnknown) continue;
        bool figure = start[found] == Figure;
        std::string kind = figure ? "图" : "表";
        std::string caption = trim_text(std::get<Paragraph>(blocks[found]).text()).stripped;
        _log("  > 发现 " + kind + " 的标题: \"" + text::left(caption, 30) + "...\" (在段落 " + num(found) + ")");
        _apply_font_to_runs(std::get<Paragraph>(blocks[found]),
                            cfg_text(figure ? "figure_caption_font" : "table_caption_font"),
                            cfg_number(figure ? "figure_caption_size" : "table_caption_size"), st.apply_color);
        st.processed_indices.insert(found);
        st.set_role(found, Role::Caption);
        links.skip(found);
    }
}

// ---------------------------------------------------------------------------------------------
// Title finder

TitleScanner::TitleScanner(const WordProcessor& wp, const std::vector<docx::Block>& blocks)
    : wp_(wp), blocks_(blocks), info_(blocks.size()) {}

const TitleScanner::Info& TitleScanner::info(size_t k) {
    Info& in = info_[k];
    if (in.kind != Unknown) return in;
    if (std::holds_alternative<docx::Table>(blocks_[k])) {
        in.kind = IsTable;
        return in;
    }
    Paragraph p = paragraph(k);
    std::string left = trim_text(p.text()).left;
    if (left.empty()) {
        in.kind = IsBlank;
        return in;
    }
    in.kind = IsText;
    // A start-anchored heading number reads the same on the left-stripped and the stripped text.
    // Only a Chinese numeral or an opening parenthesis can begin one.
    size_t at = 0;
    char32_t c = text::decode_at(left, at);
    if (is_chinese_numeral(c))
        in.heading = RE_TITLE_H1.matches_start(left);
    else if (c == U'（' || c == U'(')
        in.heading = RE_TITLE_H2.matches_start(left);
    in.centred = WordProcessor::_get_paragraph_alignment(p) == Align::Center;
    return in;
}

size_t TitleScanner::first_stop(size_t k, bool is_from_txt) {
    const size_t n = blocks_.size();
    std::vector<size_t>& memo = stop_[is_from_txt ? 1 : 0];
    if (memo.empty()) memo.assign(n, kUnknown);  // a pass asks with one of the two rules only
    size_t j = k;
    size_t result = n;
    for (; j < n; ++j) {
        if (memo[j] != kUnknown) {
            result = memo[j];
            break;
        }
        const Info& in = info(j);
        // Text input: the first non-blank paragraph; documents: the first heading or centred one.
        bool stop = in.kind == IsText && (is_from_txt || in.heading || in.centred);
        if (stop) {
            result = j;
            break;
        }
    }
    for (size_t w = k; w < j; ++w) memo[w] = result;  // every block walked past has the same stop
    if (j < n && memo[j] == kUnknown) memo[j] = result;
    return result;
}

size_t TitleScanner::extend(std::vector<size_t>& lines, size_t k, const FontInfo& font, const char* blank_line,
                            const char* also_line) {
    const size_t n = blocks_.size();
    for (; k < n; ++k) {
        const Info& in = info(k);
        if (in.kind == IsTable) break;
        if (in.kind == IsBlank) {
            wp_._log("  > 在块 " + num(k) + " " + blank_line);
            break;
        }
        if (!in.centred) break;
        if (!(WordProcessor::_get_paragraph_font_info(paragraph(k)) == font)) break;
        wp_._log("  > 块 " + num(k) + " " + also_line);
        lines.push_back(k);
    }
    return k;
}

std::pair<std::vector<size_t>, std::vector<size_t>> TitleScanner::find(bool is_from_txt, size_t start_index) {
    const size_t n = blocks_.size();
    wp_._log(is_from_txt ? "文档源自 TXT，采用智能规则查找题目..." : "正在预扫描以确定居中题目位置...");
    size_t first = start_index < n ? first_stop(start_index, is_from_txt) : n;
    if (first >= n) {
        wp_._log("  > 扫描结束，未能找到题目。");
        return {};
    }
    if (info(first).heading) {
        if (is_from_txt)
            wp_._log("  > 首个非空行 (块 " + num(first) + ") 符合标题格式，认定本文档无独立题目。");
        else
            wp_._log("  > 发现一级/二级标题，在此之前未找到居中题目。");
        return {};
    }
    if (is_from_txt)
        wp_._log("  > 在块 " + num(first) + " 发现首个非空段落，认定为题目首行。");
    else
        wp_._log("  > 在块 " + num(first) + " 发现潜在题目首行。");

    std::vector<size_t> titles{first};
    FontInfo title_font = WordProcessor::_get_paragraph_font_info(paragraph(first));
    size_t k = extend(titles, first + 1, title_font, "遇到空行，标题识别结束。", "也是标题行（居中且字体字号相同）。");
    wp_._log("  > 共识别到 " + std::to_string(titles.size()) + " 行标题。");

    std::vector<size_t> subtitles;
    while (k < n && info(k).kind == IsBlank) ++k;
    if (k < n && info(k).kind == IsText && info(k).centred) {
        FontInfo sub_font = WordProcessor::_get_paragraph_font_info(paragraph(k));
        if (!(sub_font == title_font)) {
            wp_._log("  > 在块 " + num(k) + " 发现副标题首行（居中且字体字号与标题不同）。");
            subtitles.push_back(k);
            extend(subtitles, k + 1, sub_font, "遇到空行，副标题识别结束。", "也是副标题行（居中且字体字号相同）。");
            wp_._log("  > 共识别到 " + std::to_string(subtitles.size()) + " 行副标题。");
        }
    }
    return {std::move(titles), std::move(subtitles)};
}

std::pair<std::vector<size_t>, std::vector<size_t>> WordProcessor::_find_title_and_subtitle_paragraphs(
    const docx::Document& doc, bool is_from_txt, size_t start_index) const {
    return _find_title_and_subtitle_paragraphs(_iter_block_items(doc), is_from_txt, start_index);
}

std::pair<std::vector<size_t>, std::vector<size_t>> WordProcessor::_find_title_and_subtitle_paragraphs(
    const std::vector<docx::Block>& blocks, bool is_from_txt, size_t start_index) const {
    TitleScanner scanner(*this, blocks);
    return scanner.find(is_from_txt, start_index);
}

// ---------------------------------------------------------------------------------------------
// Title and subtitle line styles

namespace {

// Steps shared by the two line styles after the fonts: centred, first-line indent cleared, no space
// before or after, a fixed line spacing, pagination flags off.
void finish_line_style(const Paragraph& p, double line_spacing_pt) {
    p.set_alignment("center");
    if (xmlNode* ind = xml::first_child(p.pPr(true), "w:ind")) {
        xml::remove_attr(ind, "w:firstLine");
        xml::remove_attr(ind, "w:hanging");
    }
    xmlNode* spacing = xml::get_or_add(p.pPr(true), "w:spacing");
    xml::set_attr(spacing, "w:beforeAutospacing", "0");
    xml::set_attr(spacing, "w:afterAutospacing", "0");
    p.set_space_before_twips(0);
    p.set_space_after_twips(0);
    // Official documents sit on a fixed grid: a line spacing given as a length is exact.
    p.set_line_spacing_twips(pt_to_twips(line_spacing_pt), "exact");
    WordProcessor::_reset_pagination_properties(p);
}

}  // namespace

void WordProcessor::_apply_title_line_style(const Paragraph& p, bool apply_color) const {
    _strip_leading_whitespace(p);
    _apply_font_to_runs(p, cfg_text("title_font"), cfg_number("title_size"), apply_color);
    finish_line_style(p, cfg_number("title_line_spacing"));
}

void WordProcessor::_apply_subtitle_line_style(const Paragraph& p, bool apply_color) const {
    _strip_leading_whitespace(p);
    _apply_font_to_runs(p, cfg_text("subtitle_font"), cfg_number("subtitle_size"), apply_color);
    finish_line_style(p, cfg_number("subtitle_line_spacing"));
}

void WordProcessor::_format_title_lines(PassState& st, const std::vector<size_t>& titles,
                                        const std::vector<size_t>& subtitles) const {
    auto style = [&](const std::vector<size_t>& lines, const char* header, const char* label, bool title) {
        if (lines.empty()) return;
        _log(std::string("\n") + header + std::to_string(lines.size()) + " 行）...");
        for (size_t i : lines) {
            if (i >= st.all_blocks.size()) continue;
            const auto* p = std::get_if<Paragraph>(&st.all_blocks[i]);
            if (!p) continue;
            _log("段落 " + num(i) + ": " + label + " - \"" + text::left(p->text(), 30) + "...\"");
            if (title)
                _apply_title_line_style(*p, st.apply_color);
            else
                _apply_subtitle_line_style(*p, st.apply_color);
            st.set_role(i, title ? Role::Title : Role::Subtitle);
        }
    };
    style(titles, "开始格式化主标题（共 ", "主标题行", true);
    style(subtitles, "开始格式化副标题（共 ", "副标题行", false);
}

}  // namespace engine
