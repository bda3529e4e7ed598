/*
 * Wraps an ICU regular expression in UTF-8 strings with Python-like calls. The pattern is compiled
 * once in the constructor. Each call converts the text to UTF-16 and makes its own matcher.
 * make_match copies groups back to UTF-8 and turns UTF-16 offsets into code points through a
 * Cursor that a scan carries from match to match.
 */
#include "text/regex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <stdexcept>

namespace text {

// Keeps ICU types out of the header; the compiled pattern is only read by the const methods.
struct Regex::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

std::string to_utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// Where the previous match of a scan ended, in UTF-16 units and in code points, so that the offsets
// of the next match are counted from there rather than from the start of the input (which made a
// scan over a long text quadratic).
struct Cursor {
    int32_t u16 = 0;
    size_t cp = 0;
};

size_t cp_offset(const icu::UnicodeString& input, int32_t u16, Cursor& at) {
    // An offset before the last one restarts the count from the start of the input. Example: in
    // "a😀b" the emoji takes two UTF-16 units, so unit offset 3 is code point 2.
    if (u16 < at.u16) at = Cursor{};
    at.cp += static_cast<size_t>(input.countChar32(at.u16, u16 - at.u16));
    at.u16 = u16;
    return at.cp;
}

Regex::Match make_match(const icu::RegexMatcher& m, const icu::UnicodeString& input, Cursor& at) {
    UErrorCode st = U_ZERO_ERROR;
    Regex::Match r;
    int32_t n = m.groupCount();
    r.groups.reserve(n + 1);
    for (int32_t g = 0; g <= n; ++g) {
        int32_t s = m.start(g, st);
        int32_t e = m.end(g, st);
        // A group that did not take part in the match has start -1 and becomes nullopt. The status
        // is reset because ICU calls do nothing once it holds a failure.
        if (U_FAILURE(st) || s < 0) {
            r.groups.emplace_back(std::nullopt);
            st = U_ZERO_ERROR;
        } else {
            r.groups.emplace_back(to_utf8(input.tempSubStringBetween(s, e)));
        }
    }
    int32_t s = m.start(st), e = m.end(st);
    r.start = cp_offset(input, s, at);
    r.end = cp_offset(input, e, at);
    return r;
}

}  // namespace

Regex::Regex(std::string_view pattern, unsigned flags) {
    uint32_t f = 0;
    if (flags & DOTALL) f |= UREGEX_DOTALL;
    if (flags & MULTILINE) f |= UREGEX_MULTILINE;
    if (flags & IGNORECASE) f |= UREGEX_CASE_INSENSITIVE;
    UErrorCode st = U_ZERO_ERROR;
    UParseError pe;
    impl_ = std::make_unique<Impl>();
    impl_->pattern.reset(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))), f,
        pe, st));
    // A pattern that fails to compile throws std::logic_error naming the pattern, so every
    // constructed Regex holds a compiled pattern.
    if (U_FAILURE(st)) throw std::logic_error("invalid regular expression: " + std::string(pattern));
}

// Defined here, where Impl is complete, as unique_ptr needs. A moved-from Regex has a null impl_
// and must not be used for matching.
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;

namespace {
icu::UnicodeString u16(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}
}  // namespace

std::optional<Regex::Match> Regex::match(std::string_view text) const {
    icu::UnicodeString in = u16(text);
    UErrorCode st = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(in, st));
    if (U_FAILURE(st)) return std::nullopt;
    // lookingAt anchors the match at the start but lets it end anywhere, unlike matches in
    // fullmatch.
    if (!m->lookingAt(st) || U_FAILURE(st)) return std::nullopt;
    Cursor at;
    return make_match(*m, in, at);
}

std::optional<Regex::Match> Regex::search(std::string_view text) const {
    icu::UnicodeString in = u16(text);
    UErrorCode st = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(in, st));
    if (U_FAILURE(st)) return std::nullopt;
    if (!m->find(st) || U_FAILURE(st)) return std::nullopt;
    Cursor at;
    return make_match(*m, in, at);
}

bool Regex::fullmatch(std::string_view text) const {
    icu::UnicodeString in = u16(text);
    UErrorCode st = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(in, st));
    if (U_FAILURE(st)) return false;
    return m->matches(st) && U_SUCCESS(st);
}

std::vector<Regex::Match> Regex::find_all(std::string_view text) const {
    std::vector<Match> out;
    icu::UnicodeString in = u16(text);
    UErrorCode st = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(in, st));
    if (U_FAILURE(st)) return out;
    // One cursor serves the whole scan, so converting offsets costs time linear in the text
    // overall.
    Cursor at;
    while (m->find(st) && U_SUCCESS(st)) out.push_back(make_match(*m, in, at));
    return out;
}

size_t Regex::count(std::string_view text) const {
    icu::UnicodeString in = u16(text);
    UErrorCode st = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(in, st));
    if (U_FAILURE(st)) return 0;
    size_t n = 0;
    while (m->find(st) && U_SUCCESS(st)) ++n;
    return n;
}

std::string Regex::sub(std::string_view text, const std::function<std::string(const Match&)>& repl,
                       size_t limit) const {
    icu::UnicodeString in = u16(text);
    UErrorCode st = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(in, st));
    if (U_FAILURE(st)) return std::string(text);
    std::string out;
    int32_t last = 0;
    size_t n = 0;
    Cursor at;
    // limit 0 means no limit. last is where the previous match ended, in UTF-16 units, so the text
    // between matches is copied as it was.
    while ((limit == 0 || n < limit) && m->find(st) && U_SUCCESS(st)) {
        int32_t s = m->start(st), e = m->end(st);
        out += to_utf8(in.tempSubStringBetween(last, s));
        out += repl(make_match(*m, in, at));
        last = e;
        ++n;
    }
    // With no match the input bytes are returned exactly as given; otherwise the whole output has
    // passed through UTF-16.
    if (n == 0) return std::string(text);
    out += to_utf8(in.tempSubStringBetween(last, in.length()));
    return out;
}

std::string Regex::sub(std::string_view text, std::string_view templ, size_t limit) const {
    std::string t(templ);
    return sub(
        text,
        [&](const Match& mt) {
            std::string r;
            for (size_t i = 0; i < t.size(); ++i) {
                // A $ with one digit names a group, and $0 is the whole match, so "$12" is group 1
                // followed by "2". A $ before anything else is literal. Example: with groups "a"
                // and "b", "$2-$1" gives "b-a".
                if (t[i] == '$' && i + 1 < t.size() && t[i + 1] >= '0' && t[i + 1] <= '9') {
                    r += mt.group(static_cast<size_t>(t[i + 1] - '0'));
                    ++i;
                } else {
                    r.push_back(t[i]);
                }
            }
            return r;
        },
        limit);
}

}  // namespace text
