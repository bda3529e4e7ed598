/*
 * Reads the numbering and styles parts into the maps of Definitions, keyed by the ids the parts
 * write, for Numbering to resolve. Each pass walks the root's direct children once and keeps the
 * first definition of a repeated id; levels go through read_level, which clamps starts and drops
 * overlong level texts.
 */
#include "docx/list_definitions.h"

#include <algorithm>
#include <cstdlib>

#include "docx/xml.h"
#include "text/unicode.h"

namespace docx::lists {

std::optional<long long> number_in(const std::optional<std::string>& s) {
    if (!s) return std::nullopt;
    const char* begin = s->c_str();
    char* end = nullptr;
    // "3" and "3x" give 3 and "-1" gives -1; when nothing is read ("", "x"), the result is
    // nullopt.
    long long v = std::strtoll(begin, &end, 10);
    if (end == begin) return std::nullopt;
    return v;
}

std::optional<std::string> child_val(const xmlNode* parent, std::string_view qname) {
    const xmlNode* c = parent ? xml::first_child(parent, qname) : nullptr;
    return c ? xml::attr(c, "w:val") : std::nullopt;
}

bool placeholder_at(const std::string& t, size_t i) {
    // i must be below t.size(); "%1.%2" has placeholders at bytes 0 and 3, while a trailing "%" or
    // "%0" has none.
    return t[i] == '%' && i + 1 < t.size() && t[i + 1] >= '1' && t[i + 1] <= '9';
}

int indent_group(std::string_view name) {
    if (name == "left" || name == "start" || name == "leftChars" || name == "startChars") return 0;
    if (name == "right" || name == "end" || name == "rightChars" || name == "endChars") return 1;
    if (name == "firstLine" || name == "hanging" || name == "firstLineChars" || name == "hangingChars")
        return 2;
    return -1;
}

unsigned indent_groups(const xmlNode* ind) {
    unsigned g = 0;
    // Attribute names are local: w:left="720" w:hanging="360" sets groups 0 and 2, giving 5; a
    // null w:ind gives 0.
    for (const xmlAttr* a = ind ? ind->properties : nullptr; a; a = a->next) {
        int i = indent_group(reinterpret_cast<const char*>(a->name));
        if (i >= 0) g |= 1u << i;
    }
    return g;
}

namespace {

// An on/off value as written: "1", "true", "on" (and an absent w:val on a toggle element) are on.
bool on_value(const std::optional<std::string>& v) { return v && (*v == "1" || *v == "true" || *v == "on"); }
bool on(const xmlNode* e) {
    if (!e) return false;
    // Unlike detail::is_on, only the three on words count: w:val="yes" is off here, and a null
    // element is off.
    auto v = xml::attr(e, "w:val");
    return !v || on_value(v);
}

LevelEntry read_level(const xmlNode* lvl) {
    LevelEntry e;
    ListLevel& l = e.level;
    l.defined = true;
    // A missing or unreadable w:start gives 0.
    l.start = std::clamp(number_in(child_val(lvl, "w:start")).value_or(0), 0LL, kMaxStart);
    l.format = child_val(lvl, "w:numFmt").value_or("decimal");
    const xmlNode* t = xml::first_child(lvl, "w:lvlText");
    if (t && !on_value(xml::attr(t, "w:null"))) l.text = xml::attr(t, "w:val").value_or("");
    int placeholders = 0;
    // Placeholders count by byte: "%1.%2.%3" gives 3. Too long a text or too many placeholders
    // marks the level bad and clears its text, so it is never taken for a number.
    for (size_t i = 0; i < l.text.size(); ++i) placeholders += placeholder_at(l.text, i);
    if (text::length(l.text) > kMaxLevelText || placeholders > kMaxPlaceholders) {
        e.bad_text = true;
        l.text.clear();
    }
    if (auto r = number_in(child_val(lvl, "w:lvlRestart")))
        l.restart = static_cast<int>(std::clamp(*r, 0LL, 9LL));
    l.legal = on(xml::first_child(lvl, "w:isLgl"));
    std::string suff = child_val(lvl, "w:suff").value_or("tab");
    // Any other value, or none, gives a tab.
    l.suffix = suff == "space"     ? ListSuffix::space
               : suff == "nothing" ? ListSuffix::nothing
                                   : ListSuffix::tab;
    l.style = child_val(lvl, "w:pStyle").value_or("");
    l.ppr = xml::first_child(lvl, "w:pPr");
    l.rpr = xml::first_child(lvl, "w:rPr");
    return e;
}

// The level index of a w:lvl (w:ilvl), or -1.
int level_index(const xmlNode* lvl) {
    auto i = number_in(xml::attr(lvl, "w:ilvl"));
    // No w:ilvl, or one outside 0..8, gives -1 and the level is skipped.
    return i && *i >= 0 && *i < kLevels ? static_cast<int>(*i) : -1;
}

}  // namespace

void Definitions::read_numbering(const xmlNode* root) {
    for (const xmlNode* c = root->children; c; c = c->next) {
        std::string_view w = xml::w_name(c);
        if (w == "abstractNum") {
            auto id = number_in(xml::attr(c, "w:abstractNumId"));
            if (!id || abstracts.count(*id)) continue;  // the first definition of an id counts
            Abstract& a = abstracts[*id];
            a.num_style_link = child_val(c, "w:numStyleLink").value_or("");
            for (const xmlNode* l = c->children; l; l = l->next) {
                // Within one definition the first w:lvl of each index counts: a later one finds
                // its slot already defined.
                int i = xml::w_name(l) == "lvl" ? level_index(l) : -1;
                if (i >= 0 && !a.levels[static_cast<size_t>(i)].level.defined)
                    a.levels[static_cast<size_t>(i)] = read_level(l);
            }
        } else if (w == "num") {
            auto id = number_in(xml::attr(c, "w:numId"));
            if (!id || nums.count(*id)) continue;
            Num& n = nums[*id];
            // Without a readable w:abstractNumId, abstract_id stays empty.
            n.abstract_id = number_in(child_val(c, "w:abstractNumId"));
            for (const xmlNode* o = c->children; o; o = o->next) {
                if (xml::w_name(o) != "lvlOverride") continue;
                auto i = number_in(xml::attr(o, "w:ilvl"));
                // Overrides for levels outside 0..8 are ignored; a start override is clamped like
                // w:start.
                if (!i || *i < 0 || *i >= kLevels) continue;
                size_t k = static_cast<size_t>(*i);
                if (auto s = number_in(child_val(o, "w:startOverride")))
                    n.start_override[k] = std::clamp(*s, 0LL, kMaxStart);
                if (const xmlNode* l = xml::first_child(o, "w:lvl")) n.level_override[k] = read_level(l);
            }
        }
    }
}

void Definitions::read_styles(const xmlNode* root) {
    for (const xmlNode* c = root->children; c; c = c->next) {
        if (xml::w_name(c) != "style") continue;
        auto id = xml::attr(c, "w:styleId");
        if (!id || styles.count(*id)) continue;
        Style& s = styles[*id];
        // The name falls back to the id.
        s.name = child_val(c, "w:name").value_or(*id);
        s.based_on = child_val(c, "w:basedOn").value_or("");
        const xmlNode* ppr = xml::first_child(c, "w:pPr");
        // child_val takes a null numpr, so a style without w:pPr or w:numPr leaves num_id and ilvl
        // empty.
        const xmlNode* numpr = ppr ? xml::first_child(ppr, "w:numPr") : nullptr;
        s.num_id = number_in(child_val(numpr, "w:numId"));
        // Once any style names a list, styles_number stays true.
        styles_number |= s.num_id.has_value();
        s.ilvl = number_in(child_val(numpr, "w:ilvl"));
        s.indents = indent_groups(ppr ? xml::first_child(ppr, "w:ind") : nullptr);
        // A style without w:type counts as a paragraph style; only the first one with w:default on
        // becomes default_style.
        bool paragraph_style = xml::attr(c, "w:type").value_or("paragraph") == "paragraph";
        if (paragraph_style && on_value(xml::attr(c, "w:default")) && default_style.empty())
            default_style = *id;
    }
}

}  // namespace docx::lists
