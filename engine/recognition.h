// What the caption/title stage and the paragraph pass share: the heading and attachment patterns,
// and the title scanner that finds a title and a subtitle from a start block.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/dravik_core.h"

namespace engine {

// A pattern of the recognition rules, matched at the start of a text (recognition.cpp gives each
// one's regular expression and how it is matched).
class StartPattern {
public:
    using Matcher = bool (*)(std::string_view text);
    constexpr explicit StartPattern(Matcher m) : m_(m) {}
    bool matches_start(std::string_view text) const { return m_(text); }

private:
    Matcher m_;
};

// A numeral of Chinese headings: 一 to 十, 百, 千, 万 and 零.
bool is_chinese_numeral(char32_t c);

// All patterns are matched at the start of a text; \d is any Unicode decimal digit, \s any
// Unicode whitespace (the ideographic space included).
extern const StartPattern RE_TITLE_H1;         // 一、  (the same as RE_HEADING_H1)
extern const StartPattern RE_TITLE_H2;         // （一） (the same as RE_HEADING_H2)
extern const StartPattern RE_HEADING_H1;       // 一、 十二、 一 、
extern const StartPattern RE_HEADING_H2;       // （一） (一) （一)
extern const StartPattern RE_HEADING_H3;       // 1. １． 2024.3
extern const StartPattern RE_HEADING_H4;       // （1） (1)
extern const StartPattern RE_ATTACHMENT;       // 附件 附件1 附件 2： 附件三:  (the whole text)
extern const StartPattern RE_H2_INLINE_TITLE;  // （...）rest, "." matching line feeds too

// The two groups of RE_H2_INLINE_TITLE: what stands between the parentheses, and what follows.
struct InlineTitle {
    std::string inner;
    std::string rest;
};
std::optional<InlineTitle> match_h2_inline_title(std::string_view text);

// A text with its leading whitespace and with whitespace at both ends removed. Most paragraphs
// neither begin nor end with whitespace; those are recognised from their first and last character
// without converting the whole text.
struct Trimmed {
    std::string left;
    std::string stripped;
    size_t leading = 0;  // number of leading whitespace characters
};
Trimmed trim_text(const std::string& text);

// Finds title and subtitle lines in a block list. Facts about each block (kind, centred, begins with
// a level-1/2 heading number) are read once and kept, and so are the links from a block to the next
// block that can decide the first title line. A scanner is therefore meant for one list whose blocks
// at and after each start index have not changed since the scanner first looked at them: true for a
// single call, and for the paragraph pass, which asks from ever later start indices and changes only
// blocks before them. This keeps the attachment title search linear however many markers there are.
class TitleScanner {
public:
    TitleScanner(const WordProcessor& wp, const std::vector<docx::Block>& blocks);
    // The title lines and the subtitle lines found from `start_index`, with the finder's log lines.
    std::pair<std::vector<size_t>, std::vector<size_t>> find(bool is_from_txt, size_t start_index);

private:
    enum Kind : uint8_t { Unknown, IsTable, IsBlank, IsText };
    struct Info {
        Kind kind = Unknown;
        bool centred = false;
        bool heading = false;
    };
    const Info& info(size_t k);
    // The first index >= k whose block decides the first title line, or the number of blocks.
    size_t first_stop(size_t k, bool is_from_txt);
    // Further lines from block k on in the font of the first line, appended to `lines`; gives the
    // index at which they ended.
    size_t extend(std::vector<size_t>& lines, size_t k, const FontInfo& font, const char* blank_line,
                  const char* also_line);
    docx::Paragraph paragraph(size_t k) const { return std::get<docx::Paragraph>(blocks_[k]); }

    const WordProcessor& wp_;
    const std::vector<docx::Block>& blocks_;
    std::vector<Info> info_;
    std::vector<size_t> stop_[2];  // memo of first_stop, per mode; kUnknown when not yet known
};

}  // namespace engine
