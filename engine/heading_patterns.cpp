// The heading and attachment patterns. Each is a few lines of matching over code points rather
// than a regular expression: the patterns are small and fixed, and compiling them with a Unicode
// regular-expression engine cost a worker more time than all its matching. \d reads as
// text::is_decimal (any Unicode decimal digit) and \s as text::is_space (any Unicode whitespace);
// the character sets a pattern chains are disjoint, so greedy matching never has to back up.
#include "engine/heading_patterns.h"

#include "text/unicode.h"

namespace engine {

namespace {

bool is_open(char32_t c) { return c == U'（' || c == U'('; }
bool is_close(char32_t c) { return c == U'）' || c == U')'; }

// A cursor over the code points of a UTF-8 text.
class Cursor {
public:
    explicit Cursor(std::string_view s) : s_(s) { load(); }
    bool done() const { return at_ == s_.size(); }
    char32_t peek() const { return cur_; }
    size_t offset() const { return at_; }
    void next() {
        at_ = after_;
        load();
    }
    // Takes the current code point when `pred` holds; tells whether it did.
    template <typename Pred>
    bool take(Pred pred) {
        if (done() || !pred(cur_)) return false;
        next();
        return true;
    }
    // Takes code points while `pred` holds; gives how many.
    template <typename Pred>
    size_t take_all(Pred pred) {
        size_t n = 0;
        while (take(pred)) ++n;
        return n;
    }

private:
    void load() {
        after_ = at_;
        cur_ = done() ? 0 : text::decode_at(s_, after_);
    }
    std::string_view s_;
    size_t at_ = 0, after_ = 0;
    char32_t cur_ = 0;
};

// ^[一…零]+\s*、
bool level1(std::string_view s) {
    Cursor c(s);
    if (!c.take_all(is_chinese_numeral)) return false;
    c.take_all(text::is_space);
    return c.take([](char32_t x) { return x == U'、'; });
}

// ^[（\(][一…零]+[）\)]
bool level2(std::string_view s) {
    Cursor c(s);
    return c.take(is_open) && c.take_all(is_chinese_numeral) && c.take(is_close);
}

// ^\d+\s*[\.．]
bool level3(std::string_view s) {
    Cursor c(s);
    if (!c.take_all(text::is_decimal)) return false;
    c.take_all(text::is_space);
    return c.take([](char32_t x) { return x == U'.' || x == U'．'; });
}

// ^[（\(]\d+[）\)]
bool level4(std::string_view s) {
    Cursor c(s);
    return c.take(is_open) && c.take_all(text::is_decimal) && c.take(is_close);
}

// ^附件\s*(\d+|[一…零]+)?\s*[:：]?$  where $ is the end or a final line feed.
bool attachment(std::string_view s) {
    if (!text::starts_with(s, "附件")) return false;
    Cursor c(s.substr(std::string_view("附件").size()));
    c.take_all(text::is_space);
    if (!c.take_all(text::is_decimal)) c.take_all(is_chinese_numeral);
    c.take_all(text::is_space);
    c.take([](char32_t x) { return x == U':' || x == U'：'; });
    return c.done() || (c.peek() == U'\n' && (c.next(), c.done()));
}

bool inline_title(std::string_view s) { return match_h2_inline_title(s).has_value(); }

}  // namespace

bool is_chinese_numeral(char32_t c) {
    return std::u32string_view(U"一二三四五六七八九十百千万零").find(c) != std::u32string_view::npos;
}

const StartPattern kTitleH1(level1);
const StartPattern kTitleH2(level2);
const StartPattern kHeadingH1(level1);
const StartPattern kHeadingH2(level2);
const StartPattern kHeadingH3(level3);
const StartPattern kHeadingH4(level4);
const StartPattern kAttachmentMarker(attachment);
const StartPattern kH2InlineTitle(inline_title);

// ^[（\(](.+?)[）\)](.*) with "." matching line feeds: the first closing parenthesis that leaves
// at least one character between itself and the opening one.
std::optional<InlineTitle> match_h2_inline_title(std::string_view s) {
    Cursor c(s);
    if (!c.take(is_open)) return std::nullopt;
    size_t inner = c.offset();
    if (c.done()) return std::nullopt;
    c.next();  // the first inner character, whatever it is
    while (!c.done() && !is_close(c.peek())) c.next();
    if (c.done()) return std::nullopt;
    size_t close = c.offset();
    c.next();
    return InlineTitle{std::string(s.substr(inner, close - inner)), std::string(s.substr(c.offset()))};
}

}  // namespace engine
