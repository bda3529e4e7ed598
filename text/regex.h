// Regular expressions with Unicode semantics (ICU): \d is any Unicode decimal digit, \s any
// Unicode whitespace, lazy repetition and look-behind work. Offsets are in code points.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace text {

class Regex {
public:
    enum Flags : unsigned { NONE = 0, DOTALL = 1, MULTILINE = 2, IGNORECASE = 4 };

    struct Match {
        std::vector<std::optional<std::string>> groups;  // groups[0] is the whole match
        size_t start = 0;                                // code points
        size_t end = 0;
        std::string group(size_t i = 0) const { return i < groups.size() && groups[i] ? *groups[i] : ""; }
        bool has_group(size_t i) const { return i < groups.size() && groups[i].has_value(); }
    };

    explicit Regex(std::string_view pattern, unsigned flags = NONE);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // Match anchored at the start of the text (like Python's re.match).
    std::optional<Match> match(std::string_view text) const;
    // First match anywhere.
    std::optional<Match> search(std::string_view text) const;
    // Whole text must match.
    bool fullmatch(std::string_view text) const;
    bool matches_start(std::string_view text) const { return match(text).has_value(); }
    // All non-overlapping matches.
    std::vector<Match> find_all(std::string_view text) const;
    size_t count(std::string_view text) const;
    // Replaces every match (or the first `limit` when limit > 0) by what `repl` returns.
    std::string sub(std::string_view text, const std::function<std::string(const Match&)>& repl,
                    size_t limit = 0) const;
    // Replacement with a template in which $1..$9 stand for groups (an unmatched group is empty).
    std::string sub(std::string_view text, std::string_view templ, size_t limit = 0) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace text
