// The numbering definitions and paragraph styles of a document as its parts write them: abstract
// definitions with their levels, lists (w:num) with their overrides, and what each style says of
// numbering and indents. Read for Numbering (numbering.h), which resolves and counts them.
#pragma once

#include <libxml/tree.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "docx/numbering.h"

namespace docx::lists {

constexpr int kLevels = 9;
// Limits on what a hostile document can make the reading do: style chains are followed this far,
// links from a list to a numbering style this many times, start values kept to this range, and a
// level text this long or with more placeholders than levels is not taken for a list number.
constexpr int kMaxStyleDepth = 64;
constexpr int kMaxLinkHops = 8;
constexpr long long kMaxStart = 2'147'483'647;
constexpr size_t kMaxLevelText = 255;
constexpr int kMaxPlaceholders = kLevels;

// A whole number as written ("3", "-1"), or nullopt.
std::optional<long long> number_in(const std::optional<std::string>& s);
// The w:val of a child element, as written.
std::optional<std::string> child_val(const xmlNode* parent, std::string_view qname);
// Whether a level text holds a placeholder (%1 … %9) at byte i.
bool placeholder_at(const std::string& t, size_t i);

// The groups of indent attributes that replace each other: the left (left, start and their
// character forms) 0, the right 1, and the first line (firstLine, hanging and theirs) 2; -1 for
// other attributes.
int indent_group(std::string_view name);
// The groups a w:ind sets, one bit a group.
unsigned indent_groups(const xmlNode* ind);

struct LevelEntry {
    ListLevel level;
    bool bad_text = false;  // a level text too long for a list number
};

struct Abstract {
    std::array<LevelEntry, kLevels> levels;
    std::string num_style_link;  // w:numStyleLink: the definition lives with that numbering style
};

struct Num {
    std::optional<long long> abstract_id;
    std::array<std::optional<long long>, kLevels> start_override;
    std::array<std::optional<LevelEntry>, kLevels> level_override;
};

struct Style {
    std::string name, based_on;
    std::optional<long long> num_id;
    std::optional<long long> ilvl;
    unsigned indents = 0;  // the indent groups the style sets itself
};

struct Definitions {
    std::unordered_map<long long, Abstract> abstracts;
    std::unordered_map<long long, Num> nums;
    std::unordered_map<std::string, Style> styles;
    std::string default_style;   // the default paragraph style
    bool styles_number = false;  // some style names a list

    // The first definition of an id counts, as Word reads a part that repeats one.
    void read_numbering(const xmlNode* root);
    void read_styles(const xmlNode* root);

    // Visits a paragraph style and those it is based on, nearest first, while `visit` returns
    // true; false when the chain runs in a circle or deeper than kMaxStyleDepth.
    template <typename F>
    bool walk_styles(const std::string& start, F&& visit) const {
        std::unordered_set<std::string> seen;
        std::string id = start;
        for (int depth = 0; !id.empty(); ++depth) {
            if (depth >= kMaxStyleDepth || !seen.insert(id).second) return false;
            auto it = styles.find(id);
            if (it == styles.end()) return true;
            if (!visit(id, it->second)) return true;
            id = it->second.based_on;
        }
        return true;
    }
};

}  // namespace docx::lists
