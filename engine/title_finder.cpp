/*
 * Finds the title and subtitle lines of a block list. TitleScanner classifies each block once, on
 * first request: table, blank or text, and for text, whether it opens with a level-one or
 * level-two heading number and whether it is centred. find asks first_stop, memoised per rule,
 * where a title may begin. It grows the title over the following centred lines of the same font,
 * skips blanks, and takes a centred non-heading line in another font as the subtitle, grown the
 * same way.
 */
#include "engine/title_finder.h"

#include <limits>
#include <string>

#include "engine/heading_patterns.h"
#include "text/unicode.h"

namespace engine {

using docx::Align;
using docx::Paragraph;

namespace {

// Marks a memo slot not yet worked out; real stops run from 0 to the block count.
constexpr size_t kUnknown = std::numeric_limits<size_t>::max();

std::string num(size_t index) { return std::to_string(index + 1); }

}  // namespace

TitleScanner::TitleScanner(const FormatContext& ctx, const std::vector<docx::Block>& blocks)
    : ctx_(ctx), blocks_(blocks), info_(blocks.size()) {}

// The reference points into info_, which is sized once in the constructor, so later calls leave it
// valid.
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
    // For any other first character the heading test is skipped.
    if (is_chinese_numeral(c))
        in.heading = kTitleH1.matches_start(left);
    else if (c == U'（' || c == U'(')
        in.heading = kTitleH2.matches_start(left);
    in.centred = p.alignment() == Align::Center;
    return in;
}

size_t TitleScanner::first_stop(size_t k, bool from_text) {
    const size_t n = blocks_.size();
    std::vector<size_t>& memo = stop_[from_text ? 1 : 0];
    // The two rules stop at different blocks, so each keeps its own memo, allocated on first use.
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
        bool stop = in.kind == IsText && (from_text || in.heading || in.centred);
        if (stop) {
            result = j;
            break;
        }
    }
    // For example, if block 3 is the first centred one, first_stop(0) walks blocks 0 to 2 and
    // stores 3 for blocks 0 to 3. first_stop(1) then answers from memo[1] at once. With no stop,
    // every walked block stores n.
    for (size_t w = k; w < j; ++w) memo[w] = result;  // every block walked past has the same stop
    if (j < n && memo[j] == kUnknown) memo[j] = result;
    return result;
}

// Takes consecutive centred text blocks in the given font; a table, blank, uncentred or
// different-font block ends the run. Returns the first block not taken, or n.
size_t TitleScanner::extend(std::vector<size_t>& lines, size_t k, const FontInfo& font, const char* blank_line,
                            const char* also_line) {
    const size_t n = blocks_.size();
    for (; k < n; ++k) {
        const Info& in = info(k);
        if (in.kind == IsTable) break;
        if (in.kind == IsBlank) {
            ctx_.log("  > 在块 " + num(k) + " " + blank_line);
            break;
        }
        if (!in.centred) break;
        if (!(paragraph_font(paragraph(k)) == font)) break;
        ctx_.log("  > 块 " + num(k) + " " + also_line);
        lines.push_back(k);
    }
    return k;
}

std::pair<std::vector<size_t>, std::vector<size_t>> TitleScanner::find(bool from_text, size_t start_index) {
    const size_t n = blocks_.size();
    ctx_.log(from_text ? "文档源自 TXT，采用智能规则查找题目..." : "正在预扫描以确定居中题目位置...");
    size_t first = start_index < n ? first_stop(start_index, from_text) : n;
    if (first >= n) {
        ctx_.log("  > 扫描结束，未能找到题目。");
        return {};
    }
    // A heading number at the first stop means the body starts there, so no title and no subtitle
    // are returned.
    if (info(first).heading) {
        if (from_text)
            ctx_.log("  > 首个非空行 (块 " + num(first) + ") 符合标题格式，认定本文档无独立题目。");
        else
            ctx_.log("  > 发现一级/二级标题，在此之前未找到居中题目。");
        return {};
    }
    if (from_text)
        ctx_.log("  > 在块 " + num(first) + " 发现首个非空段落，认定为题目首行。");
    else
        ctx_.log("  > 在块 " + num(first) + " 发现潜在题目首行。");

    std::vector<size_t> titles{first};
    FontInfo title_font = paragraph_font(paragraph(first));
    size_t k = extend(titles, first + 1, title_font, "遇到空行，标题识别结束。", "也是标题行（居中且字体字号相同）。");
    ctx_.log("  > 共识别到 " + std::to_string(titles.size()) + " 行标题。");

    // For example, take a title at block 2, block 3 centred in the same font, block 4 blank and
    // block 5 centred in another font. The title is {2, 3}, k skips block 4, and block 5 becomes
    // the subtitle.
    std::vector<size_t> subtitles;
    while (k < n && info(k).kind == IsBlank) ++k;
    // A centred heading (一、 or （一）) under the title opens the body; it is no subtitle.
    if (k < n && info(k).kind == IsText && info(k).centred && !info(k).heading) {
        FontInfo sub_font = paragraph_font(paragraph(k));
        // A centred line in the title's font that comes after a blank is neither title nor
        // subtitle.
        if (!(sub_font == title_font)) {
            ctx_.log("  > 在块 " + num(k) + " 发现副标题首行（居中且字体字号与标题不同）。");
            subtitles.push_back(k);
            extend(subtitles, k + 1, sub_font, "遇到空行，副标题识别结束。", "也是副标题行（居中且字体字号相同）。");
            ctx_.log("  > 共识别到 " + std::to_string(subtitles.size()) + " 行副标题。");
        }
    }
    return {std::move(titles), std::move(subtitles)};
}

std::pair<std::vector<size_t>, std::vector<size_t>> find_titles(const FormatContext& ctx,
                                                                const std::vector<docx::Block>& blocks,
                                                                bool from_text, size_t start_index) {
    // A fresh scanner is built for each call, so its caches never outlive the block list they
    // index.
    TitleScanner scanner(ctx, blocks);
    return scanner.find(from_text, start_index);
}

}  // namespace engine
