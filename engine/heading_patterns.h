// The heading and attachment patterns that recognition, the title finder and the paragraph pass
// share: each matched at the start of a text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace engine {

// A pattern of the recognition rules, matched at the start of a text (heading_patterns.cpp gives
// each one's regular expression and how it is matched).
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
extern const StartPattern kTitleH1;           // 一、  (the same as kHeadingH1)
extern const StartPattern kTitleH2;           // （一） (the same as kHeadingH2)
extern const StartPattern kHeadingH1;         // 一、 十二、 一 、
extern const StartPattern kHeadingH2;         // （一） (一) （一)
extern const StartPattern kHeadingH3;         // 1. １． 2024.3
extern const StartPattern kHeadingH4;         // （1） (1)
extern const StartPattern kAttachmentMarker;  // 附件 附件1 附件 2： 附件三:  (the whole text)
extern const StartPattern kH2InlineTitle;     // （...）rest, "." matching line feeds too

// The two groups of kH2InlineTitle: what stands between the parentheses, and what follows.
struct InlineTitle {
    std::string inner;
    std::string rest;
};
std::optional<InlineTitle> match_h2_inline_title(std::string_view text);

}  // namespace engine
