// Punctuation normalisation: in paragraphs that hold Chinese, half-width and look-alike punctuation
// becomes the forms of Chinese typography (full-width brackets, the Chinese ellipsis, curly quotes,
// full-width commas, stops, semicolons, colons, question and exclamation marks). Punctuation that
// follows a digit or a Latin letter belongs to a number or to Latin text and stays. Characters are
// changed inside the existing runs, so every character keeps the formatting of its run.
#include "engine/stages/punctuation.h"

#include <algorithm>

#include "engine/formatting.h"
#include "text/unicode.h"

namespace engine::punctuation {

using docx::Paragraph;
using docx::Run;

namespace {

using U32 = std::u32string;

constexpr char32_t kNone = U'\0';

bool is_chinese(char32_t c) { return c >= 0x4E00 && c <= 0x9FFF; }
bool is_dot(char32_t c) { return c == U'。' || c == U'．' || c == U'.'; }

// Prefix counts of Chinese characters, so that "does [a, b) hold Chinese" is one subtraction.
struct ChineseCounts {
    std::vector<uint32_t> prefix;
    explicit ChineseCounts(const U32& t) : prefix(t.size() + 1, 0) {
        for (size_t i = 0; i < t.size(); ++i) prefix[i + 1] = prefix[i] + (is_chinese(t[i]) ? 1 : 0);
    }
    bool any(size_t a, size_t b) const { return b > a && prefix[b] > prefix[a]; }
};

struct BracketSet {
    U32 opening;
    char32_t full_open;
    U32 closing;
    char32_t full_close;
};

const BracketSet kBracketSets[] = {
    {U"(（", U'（', U")）", U'）'},
    {U"[［", U'［', U"]］", U'］'},
};

const U32 kDoubleQuotes = U"\u201E\u201F\u300C\u300D\u201C\u201D\"";
const U32 kSingleQuotes = U"\u201A\u201B\u2018\u2019'";

char32_t simple_form(char32_t c) {
    switch (c) {
        case U',':
            return U'，';
        case U'.':
            return U'。';
        case U'．':
            return U'。';
        case U';':
            return U'；';
        case U':':
            return U'：';
        case U'?':
            return U'？';
        case U'!':
            return U'！';
        default:
            return kNone;
    }
}

bool after_dl(const U32& t, size_t i) { return is_after_digit_or_latin(t, i); }
bool before_dl(const U32& t, size_t i) { return is_before_digit_or_latin(t, i); }

// Each pass reads its neighbours in the text as it was when the pass (for brackets: the pair set)
// began, and writes into a copy.
U32 bracket_pass(U32 t) {
    for (const BracketSet& set : kBracketSets) {
        const U32 src = t;
        std::optional<ChineseCounts> zh;
        std::vector<size_t> stack;
        for (size_t i = 0; i < src.size(); ++i) {
            char32_t c = src[i];
            if (set.opening.find(c) != U32::npos) {
                stack.push_back(i);
            } else if (set.closing.find(c) != U32::npos && !stack.empty()) {
                size_t o = stack.back();
                stack.pop_back();
                if (!zh) zh.emplace(src);
                if (zh->any(o + 1, i) && !after_dl(src, o) && !before_dl(src, i)) {
                    t[o] = set.full_open;
                    t[i] = set.full_close;
                }
            }
        }
    }
    return t;
}

// The only pass that changes the length. `origins` receives, for each output character, the input
// position it comes from; both characters of an ellipsis come from the first dot they replace.
U32 ellipsis_pass(const U32& t, std::vector<size_t>& origins) {
    U32 out;
    out.reserve(t.size());
    origins.clear();
    origins.reserve(t.size());
    size_t i = 0;
    while (i < t.size()) {
        if (!is_dot(t[i])) {
            out.push_back(t[i]);
            origins.push_back(i);
            ++i;
            continue;
        }
        size_t j = i;
        while (j < t.size() && is_dot(t[j])) ++j;
        if (j - i >= 3 && !after_dl(t, i)) {
            out += U"……";
            origins.push_back(i);
            origins.push_back(i);
        } else {
            for (size_t k = i; k < j; ++k) {
                out.push_back(t[k]);
                origins.push_back(k);
            }
        }
        i = j;
    }
    return out;
}

U32 quote_pass(const U32& src, std::u32string_view quotes, char32_t left, char32_t right,
               bool skip_inner_latin) {
    U32 t = src;
    std::optional<ChineseCounts> zh;
    constexpr size_t kNoQuote = static_cast<size_t>(-1);
    size_t pending = kNoQuote;
    for (size_t i = 0; i < src.size(); ++i) {
        if (quotes.find(src[i]) == std::u32string_view::npos) continue;
        bool after = after_dl(src, i);
        bool before = before_dl(src, i);
        if (skip_inner_latin && after && before) continue;  // an apostrophe inside a Latin word
        if (pending == kNoQuote) {
            if (!after) pending = i;
            continue;
        }
        size_t o = pending;
        pending = kNoQuote;
        if (!zh) zh.emplace(src);
        // The pending quote was never after a digit or Latin letter, or it would not be pending.
        if (zh->any(o + 1, i) && !before) {
            t[o] = left;
            t[i] = right;
        }
    }
    return t;
}

U32 simple_pass(const U32& src) {
    U32 t = src;
    for (size_t i = 0; i < src.size(); ++i) {
        char32_t full = simple_form(src[i]);
        if (full == kNone) continue;
        if ((src[i] == U'.' || src[i] == U'．') &&
            ((i > 0 && is_dot(src[i - 1])) || (i + 1 < src.size() && is_dot(src[i + 1]))))
            continue;
        if (after_dl(src, i)) continue;
        t[i] = full;
    }
    return t;
}

bool any_chinese(const U32& t) { return std::any_of(t.begin(), t.end(), is_chinese); }

// Whether any pass can change the text at all: it holds a character that one of them rewrites
// (ASCII brackets, quotes and punctuation, the full-width stop, the other quote forms), or three
// dots in a row, which may all be "。". Most paragraphs of a Chinese document hold none, and the
// passes, each of which copies the text, are skipped for them.
bool has_candidates(const U32& t) {
    static const std::u32string_view kRewritten = U"()[].,;:?!\"'．\u201E\u201F\u300C\u300D\u201C\u201D\u201A\u201B\u2018\u2019";
    for (size_t i = 0; i < t.size(); ++i) {
        if (kRewritten.find(t[i]) != std::u32string_view::npos) return true;
        if (t[i] == U'。' && i + 2 < t.size() && is_dot(t[i + 1]) && is_dot(t[i + 2])) return true;
    }
    return false;
}

// All passes, with the origin of every output character in the input.
U32 normalize(const U32& in, std::vector<size_t>& origins) {
    origins.clear();
    if (in.empty() || !has_candidates(in) || !any_chinese(in)) {
        for (size_t i = 0; i < in.size(); ++i) origins.push_back(i);
        return in;
    }
    U32 t = bracket_pass(in);
    t = ellipsis_pass(t, origins);
    t = quote_pass(t, kDoubleQuotes, U'“', U'”', false);
    t = quote_pass(t, kSingleQuotes, U'‘', U'’', true);
    return simple_pass(t);
}

}  // namespace

bool has_chinese(const std::string& s) { return any_chinese(text::to_u32(s)); }

bool is_digit_or_latin(char32_t c) {
    if (c == kNone) return false;
    return text::is_digit_numeric_type(c) || text::is_ascii_alpha(c) || (c >= 0xFF10 && c <= 0xFF19) ||
           (c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A);
}

char32_t prev_non_space(const U32& t, size_t index) {
    for (size_t i = std::min(index, t.size()); i-- > 0;)
        if (!text::is_space(t[i])) return t[i];
    return kNone;
}

char32_t next_non_space(const U32& t, size_t index) {
    for (size_t i = index + 1; i < t.size(); ++i)
        if (!text::is_space(t[i])) return t[i];
    return kNone;
}

bool is_after_digit_or_latin(const U32& t, size_t index) {
    return is_digit_or_latin(prev_non_space(t, index));
}

bool is_before_digit_or_latin(const U32& t, size_t index) {
    return is_digit_or_latin(next_non_space(t, index));
}

std::string normalize_bracket_pairs(const std::string& s) {
    return text::to_u8(bracket_pass(text::to_u32(s)));
}

std::string normalize_ellipsis(const std::string& s) {
    std::vector<size_t> origins;
    return text::to_u8(ellipsis_pass(text::to_u32(s), origins));
}

std::string normalize_quote_pairs(const std::string& s, std::u32string_view quote_chars, char32_t left_quote,
                                  char32_t right_quote, bool skip_inner_latin) {
    return text::to_u8(quote_pass(text::to_u32(s), quote_chars, left_quote, right_quote, skip_inner_latin));
}

std::string normalize_simple_punctuation(const std::string& s) {
    return text::to_u8(simple_pass(text::to_u32(s)));
}

std::string normalize_symbols_in_text(const std::string& s) {
    std::vector<size_t> origins;
    return text::to_u8(normalize(text::to_u32(s), origins));
}

bool normalize_paragraph(const Paragraph& para) {
    std::vector<Run> runs = para.runs();
    if (runs.empty()) return false;
    std::string joined;
    for (const Run& r : runs) joined += r.text();
    if (text::is_blank(joined)) return false;
    // Fields (a table-of-contents entry with its page reference, a date) keep their text as it is.
    if (para.has_field_codes()) return false;
    U32 before = text::to_u32(joined);
    std::vector<size_t> origins;
    U32 after = normalize(before, origins);
    if (after == before) return false;
    redistribute_text_to_runs(runs, text::to_u8(after), origins);
    return true;
}

int normalize_document(docx::Document& doc) {
    int changed = 0;
    for (const Paragraph& p : doc.paragraphs())
        if (normalize_paragraph(p)) ++changed;
    for (const docx::Table& table : doc.tables())
        for (const docx::Row& row : table.rows())
            for (const docx::Cell& cell : row.cells())
                for (const Paragraph& p : cell.paragraphs())
                    if (normalize_paragraph(p)) ++changed;
    return changed;
}

void run(FormatContext& ctx) {
    if (!read_flag_or(ctx.profile, "normalize_punctuation", false)) return;
    int changed = normalize_document(ctx.doc);
    ctx.log("符号标准化完成，共修复 " + std::to_string(changed) + " 个段落/表格单元格。");
}

}  // namespace engine::punctuation
