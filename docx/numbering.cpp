/*
 * Works out, on construction, the list number of every numbered paragraph in the body. The
 * constructor reads the numbering part and, when one was found, the styles part into Definitions.
 * count then walks flow_paragraphs in document order. For each paragraph it resolves the list and
 * level from the paragraph's own w:numPr or its style chain, steps counters shared per abstract
 * definition, and expands the level text. write_warnings turns the problems tallied meanwhile into
 * messages. style_numbering and list memoise their results by style id and numId inside Impl, so
 * style_numbers and indents_from_level reuse them.
 */
#include "docx/numbering.h"

#include <array>
#include <bitset>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "docx/list_definitions.h"
#include "docx/number_format.h"
#include "docx/xml.h"

namespace docx {

using namespace lists;

namespace {

// Relationship type of the styles part; the constructor reads that part only when a numbering part
// is present.
constexpr const char* kRelStyles =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";

// A list as a paragraph of one w:num sees it: its levels, its start overrides, and the
// definition whose counters it shares with every other list of that definition.
struct List {
    // missing when the numId, its abstract id or that abstract is not defined. link_loop when
    // numStyleLink links run in a circle or past kMaxLinkHops. The other fields are filled only
    // when the list is ok.
    enum Problem { ok, missing, link_loop } problem = ok;
    // The definition reached after following links. count keys its counters by it, so lists
    // sharing it continue each other.
    const Abstract* counters = nullptr;
    // For each level, the list's override if it has one, else the definition's level; both point
    // into defs.
    std::array<const LevelEntry*, kLevels> levels{};
    // The w:num's start override per level, applied the first time this numId uses that level.
    std::array<std::optional<long long>, kLevels> start_override;
};

// What a paragraph style chain says about numbering and indents.
struct StyleNumbering {
    // Taken from the first style that walk_styles reports setting them.
    std::optional<long long> num_id, ilvl;
    // The union of the indent groups set anywhere in the chain.
    unsigned indents = 0;
    bool loop = false;  // the chain runs in a circle or too deep before its numbering was found
    // The last style the walk reached, which is the one named in the style-loop warning.
    std::string looped_at;
};

// Running counters of one abstract definition. used[k] false means the next use of level k starts
// again from its start value.
struct Counters {
    std::array<long long, kLevels> value{};
    std::array<bool, kLevels> used{};
};

enum class Problem {
    no_part,
    part_unreadable,
    missing_list,
    missing_level,
    link_loop,
    style_loop,
    long_text
};

// Per problem kind: the paragraphs hit, and the distinct names involved, kept sorted for the
// warning.
struct Tally {
    size_t paragraphs = 0;
    std::set<std::string> names;
};

// Body paragraphs and those of tables and content controls, in document order. Paragraphs inside
// text boxes and other drawings are not part of the body's flow and are left alone.
std::vector<xmlNode*> flow_paragraphs(xmlNode* body) {
    std::vector<xmlNode*> out;
    xmlNode* cur = body->children;
    while (cur) {
        std::string_view w = xml::w_name(cur);
        bool descend =
            w == "tbl" || w == "tr" || w == "tc" || w == "sdt" || w == "sdtContent" || w == "customXml";
        if (w == "p") out.push_back(cur);
        if (descend && cur->children) {
            cur = cur->children;
            continue;
        }
        // Climb until a following sibling exists; climbing back to body means the walk is over.
        while (cur && !cur->next) {
            cur = cur->parent;
            if (cur == body) return out;
        }
        if (cur) cur = cur->next;
    }
    return out;
}

// An empty paragraph: its runs hold nothing but their properties.
bool holds_nothing(const Paragraph& p) {
    for (const Run& r : p.runs())
        for (const xmlNode* c = r.element()->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE && xml::w_name(c) != "rPr") return false;
    return true;
}

// Lists at most five names, in the set's sorted order, separated by 、. When a sixth name remains,
// the list stops there and gets the " 等" suffix instead.
std::string joined(const std::set<std::string>& names) {
    std::string out;
    size_t n = 0;
    for (const auto& s : names) {
        if (n == 5) return out + " 等";
        out += (n++ ? "、" : "") + s;
    }
    return out;
}

}  // namespace

struct Numbering::Impl {
    Definitions defs;
    // has_part is also true when the part exists but could not be read; unreadable_part marks that
    // case.
    bool has_part = false, unreadable_part = false;
    std::string part_error, styles_error;

    // Every lookup builds its entry here once, failures included. unordered_map keeps references
    // to elements valid as entries are added, so the references that list hands out stay usable.
    std::unordered_map<long long, List> resolved;  // the lists as paragraphs see them, by numId
    std::unordered_map<std::string, StyleNumbering> style_memo;

    std::vector<ListNumber> numbers;
    std::vector<Paragraph> unreadable, unshown;
    // A std::map, so that warnings come out in the order of the Problem enum.
    std::map<Problem, Tally> problems;
    std::vector<std::string> warnings;

    // Walks the chain once per style id and memoises the result. A walk that does not complete
    // counts as a loop only if no numId was found before it broke off, so a style whose numbering
    // was found before the loop still numbers its paragraphs.
    const StyleNumbering& style_numbering(const std::string& style_id) {
        if (auto it = style_memo.find(style_id); it != style_memo.end()) return it->second;
        StyleNumbering sn;
        bool complete = defs.walk_styles(style_id, [&](const std::string& id, const Style& s) {
            if (!sn.num_id && s.num_id) sn.num_id = s.num_id;
            if (!sn.ilvl && s.ilvl) sn.ilvl = s.ilvl;
            sn.indents |= s.indents;
            sn.looped_at = id;
            return true;
        });
        if (!complete && !sn.num_id) sn.loop = true;
        return style_memo[style_id] = sn;
    }

    // The paragraph's style, or the default paragraph style when it names none or one that does
    // not exist (as Word reads it).
    std::string style_of(const Paragraph& p) const {
        auto id = child_val(p.pPr(false), "w:pStyle");
        return id && defs.styles.count(*id) ? *id : defs.default_style;
    }

    // Quoted in curly quotes, by its name when the style exists and by the bare id otherwise.
    std::string style_name(const std::string& id) const {
        auto it = defs.styles.find(id);
        return "“" + (it == defs.styles.end() ? id : it->second.name) + "”";
    }

    // Resolves and memoises the list of a numId. The entry is created before resolving, so a
    // failed resolution is remembered and returned unchanged on later calls.
    const List& list(long long num_id) {
        if (auto it = resolved.find(num_id); it != resolved.end()) return it->second;
        List& l = resolved[num_id];
        auto n = defs.nums.find(num_id);
        auto a = n == defs.nums.end() || !n->second.abstract_id ? defs.abstracts.end()
                                                                : defs.abstracts.find(*n->second.abstract_id);
        if (a == defs.abstracts.end()) {
            l.problem = List::missing;
            return l;
        }
        // A definition that only links to a numbering style takes its levels from the list that
        // style names.
        const Abstract* def = &a->second;
        std::unordered_set<const Abstract*> seen{def};
        for (int hops = 0; !def->num_style_link.empty(); ++hops) {
            auto s = defs.styles.find(def->num_style_link);
            auto linked_num = s == defs.styles.end() || !s->second.num_id ? defs.nums.end()
                                                                          : defs.nums.find(*s->second.num_id);
            auto linked = linked_num == defs.nums.end() || !linked_num->second.abstract_id
                              ? defs.abstracts.end()
                              : defs.abstracts.find(*linked_num->second.abstract_id);
            // There is no further link target, or the link leads back to the same definition: the
            // current definition's levels are used.
            if (linked == defs.abstracts.end() || &linked->second == def) break;
            // Revisiting a definition, or passing kMaxLinkHops, makes the whole list unusable.
            if (hops >= kMaxLinkHops || !seen.insert(&linked->second).second) {
                l.problem = List::link_loop;
                return l;
            }
            def = &linked->second;
        }
        l.counters = def;
        // Level and start overrides come from the w:num the paragraph names, even when the levels
        // come from a linked definition. n is valid here, because a was found through it.
        for (size_t i = 0; i < kLevels; ++i) {
            const auto& over = n->second.level_override[i];
            l.levels[i] = over ? &*over : &def->levels[i];
            l.start_override[i] = n->second.start_override[i];
        }
        return l;
    }

    // Every problem also puts the paragraph into unreadable, so the tallies and that list agree
    // paragraph for paragraph.
    void problem(Problem kind, const Paragraph& p, const std::string& name = "") {
        Tally& t = problems[kind];
        ++t.paragraphs;
        if (!name.empty()) t.names.insert(name);
        unreadable.push_back(p);
    }

    // Counters are keyed by abstract definition, so every list of one definition shares them. The
    // levels each numId has used are tracked separately, for start overrides. Each flow paragraph
    // takes its numId from its w:numPr or its style. numId 0 is skipped, and empty section-ending
    // paragraphs are set aside. Then list and level are resolved, the counter is stepped, and the
    // level text is expanded.
    void count(Document& doc) {
        std::unordered_map<const Abstract*, Counters> counters;
        std::unordered_map<long long, std::bitset<kLevels>> seen;  // the levels each list has used
        for (xmlNode* node : flow_paragraphs(doc.body())) {
            Paragraph p(node);
            xmlNode* ppr = p.pPr(false);
            const xmlNode* numpr = ppr ? xml::first_child(ppr, "w:numPr") : nullptr;
            // Without numbering in any style, a paragraph without its own is not numbered: most
            // documents are read at the cost of one look into each paragraph's properties.
            if (!numpr && !defs.styles_number) continue;
            auto own_num = number_in(child_val(numpr, "w:numId"));
            auto own_level = number_in(child_val(numpr, "w:ilvl"));
            std::string style = style_of(p);
            const StyleNumbering& sn = style_numbering(style);
            // A style loop matters only when the paragraph names no numId itself.
            if (!own_num && sn.loop) {
                problem(Problem::style_loop, p, style_name(sn.looped_at));
                continue;
            }
            auto num_id = own_num ? own_num : sn.num_id;
            // numId 0 marks a paragraph as not numbered, even when its style would number it.
            if (!num_id || *num_id == 0) continue;
            // This check comes before the part is consulted, so these paragraphs are neither
            // counted nor reported as problems.
            if (p.ends_section() && holds_nothing(p)) {
                unshown.push_back(p);
                continue;
            }
            if (!has_part || unreadable_part) {
                problem(unreadable_part ? Problem::part_unreadable : Problem::no_part, p);
                continue;
            }
            const List& l = list(*num_id);
            std::string list_name = "编号 " + std::to_string(*num_id);
            auto level_name = [&](long long lv) {
                return list_name + " 的第 " + std::to_string(lv + 1) + " 级";
            };
            if (l.problem != List::ok) {
                problem(l.problem == List::missing ? Problem::missing_list : Problem::link_loop, p,
                        list_name);
                continue;
            }
            // The level comes from the paragraph's w:ilvl, then from the style chain's. Failing
            // both, it is the first defined level linked to a style of the chain, taking styles in
            // walk order, and otherwise level 0.
            auto level = own_level ? own_level : sn.ilvl;
            if (!level) {
                // A level linked to the paragraph's style (or one it is based on) is the one used.
                defs.walk_styles(style, [&](const std::string& id, const Style&) {
                    for (int i = 0; i < kLevels && !level; ++i)
                        if (l.levels[static_cast<size_t>(i)]->level.defined &&
                            l.levels[static_cast<size_t>(i)]->level.style == id)
                            level = i;
                    return !level;
                });
            }
            long long lv = level.value_or(0);
            // An ilvl outside 0 … kLevels-1, or one naming an undefined level, is reported, not
            // clamped.
            if (lv < 0 || lv >= kLevels || !l.levels[static_cast<size_t>(lv)]->level.defined) {
                problem(Problem::missing_level, p, level_name(lv));
                continue;
            }
            size_t k = static_cast<size_t>(lv);
            const LevelEntry& entry = *l.levels[k];
            if (entry.bad_text) {
                problem(Problem::long_text, p, level_name(lv));
                continue;
            }
            Counters& c = counters[l.counters];
            std::bitset<kLevels>& used_by_list = seen[*num_id];
            bool first_use = !used_by_list.test(k);
            used_by_list.set(k);
            // Example: lists 1 and 2 share a definition, and list 2 overrides level 0 to start at
            // 1. List 1 numbers 1, 2, 3, and list 2's first paragraph takes its override, 1. List
            // 1's next paragraph then continues from that shared counter with 2.
            if (first_use && l.start_override[k])
                c.value[k] = *l.start_override[k];
            else
                c.value[k] = c.used[k] ? c.value[k] + 1 : entry.level.start;
            c.used[k] = true;
            // Deeper levels restart by clearing used. bound is w:lvlRestart, or the deeper level's
            // own index when restart is -1 or too large, and using levels 0 … bound-1 restarts it.
            // For level 2, -1 gives bound 2 (levels 0 and 1 restart it), 1 gives bound 1 (only
            // level 0 does), and 0 never restarts it.
            for (size_t deeper = k + 1; deeper < kLevels; ++deeper) {
                int r = l.levels[deeper]->level.restart;
                long long bound = r < 0 || r > static_cast<int>(deeper) ? static_cast<long long>(deeper) : r;
                if (lv < bound) c.used[deeper] = false;
            }
            // from_style is set when the numId came from the style rather than from the paragraph.
            numbers.push_back({p, expand(entry.level, l, c), entry.level.suffix, static_cast<int>(*num_id),
                               static_cast<int>(lv), &entry.level, entry.level.format == "bullet", !own_num});
        }
    }

    // The level text with each placeholder %n replaced by level n's number in its format.
    static std::string expand(const ListLevel& level, const List& l, const Counters& c) {
        const std::string& t = level.text;
        std::string out;
        for (size_t i = 0; i < t.size(); ++i) {
            if (!placeholder_at(t, i)) {
                out += t[i];
                continue;
            }
            size_t k = static_cast<size_t>(t[++i] - '1');
            const ListLevel& shown = l.levels[k]->level;
            if (!shown.defined) continue;
            long long value = c.used[k] ? c.value[k] : l.start_override[k].value_or(shown.start);
            bool decimal = level.legal && legal_shows_decimal(shown.format);
            out += format_list_number(value, decimal ? "decimal" : shown.format);
        }
        return out;
    }

    // Writes one message per problem kind, in enum order, each ending with the shared note kept.
    // The unreadable part is reported after the loop, so its message appears even when no
    // paragraph asked for a number. A styles-part error adds a message of its own.
    void write_warnings() {
        const std::string kept = "这些段落的文字都已保留，只是不带编号；如需编号，请在结果中手工补上。";
        for (const auto& [kind, t] : problems) {
            std::string n = std::to_string(t.paragraphs);
            std::string names = joined(t.names);
            switch (kind) {
                case Problem::no_part:
                    warnings.push_back(
                        "有 " + n +
                        " 个段落设置了自动编号，但文档中没有编号定义（numbering.xml），编号无法读出。" +
                        kept);
                    break;
                case Problem::part_unreadable:
                    break;  // said below, with or without paragraphs
                case Problem::missing_list:
                    warnings.push_back("有 " + n + " 个段落引用的自动编号（" + names +
                                       "）在编号定义中不存在。" + kept);
                    break;
                case Problem::missing_level:
                    warnings.push_back("有 " + n + " 个段落使用的编号级别没有定义（" + names + "）。" + kept);
                    break;
                case Problem::link_loop:
                    warnings.push_back("有 " + n + " 个段落的编号（" + names +
                                       "）经编号样式链接（numStyleLink）绕成了圈或层数过多，编号无法读出。" +
                                       kept);
                    break;
                case Problem::style_loop:
                    warnings.push_back("段落样式" + names + "的基准样式（basedOn）绕成了圈或超过 " +
                                       std::to_string(kMaxStyleDepth) + " 层，无法读出用这些样式的 " + n +
                                       " 个段落是否带自动编号。" + kept);
                    break;
                case Problem::long_text:
                    warnings.push_back("有 " + n + " 个段落的编号格式过长（" + names + "，超过 " +
                                       std::to_string(kMaxLevelText) + " 个字符或含 " +
                                       std::to_string(kMaxPlaceholders) +
                                       " 个以上的级别编号），不像 Word 写出的编号，未予采用。" + kept);
                    break;
            }
        }
        if (unreadable_part) {
            auto it = problems.find(Problem::part_unreadable);
            std::string lost = it == problems.end()
                                   ? ""
                                   : "，有 " + std::to_string(it->second.paragraphs) +
                                         " 个段落的自动编号因此无法读出（文字都已保留，只是不带编号）";
            warnings.push_back(part_error + "编号定义已换成空的定义，以便结果能正常打开" + lost +
                               "。如需编号，请用 Word 或 WPS 打开原文件检查编号、另存后再试。");
        }
        if (!styles_error.empty())
            warnings.push_back(styles_error +
                               "按段落样式设置的自动编号无法读出，用这些样式的段落不带编号，文字都已保留。");
    }
};

// A DocxError from either part becomes state instead of escaping. The steps run in this order
// because count needs the definitions, and write_warnings needs count's tally.
Numbering::Numbering(Document& doc) : impl_(std::make_unique<Impl>()) {
    Impl& im = *impl_;
    try {
        if (const xmlNode* root = doc.related_part_root(kNumberingPartType)) {
            im.has_part = true;
            im.defs.read_numbering(root);
        }
    } catch (const DocxError& e) {
        // A part that exists but cannot be read still counts as present, so numbered paragraphs
        // are reported as part_unreadable rather than no_part.
        im.has_part = im.unreadable_part = true;
        im.part_error = e.what();
    }
    // Styles number paragraphs only through the numbering part: without one, they are not read.
    try {
        // has_part is also true for an unreadable part, so the styles are still read in that case.
        if (const xmlNode* root = im.has_part ? doc.related_part_root(kRelStyles) : nullptr)
            im.defs.read_styles(root);
    } catch (const DocxError& e) {
        im.styles_error = e.what();
    }
    im.count(doc);
    im.write_warnings();
}

Numbering::~Numbering() = default;

const std::vector<ListNumber>& Numbering::numbers() const { return impl_->numbers; }
const std::vector<Paragraph>& Numbering::unreadable() const { return impl_->unreadable; }
const std::vector<Paragraph>& Numbering::unshown() const { return impl_->unshown; }
const std::vector<std::string>& Numbering::warnings() const { return impl_->warnings; }
bool Numbering::part_unreadable() const { return impl_->unreadable_part; }

// Goes through the memo, which may gain an entry; this const method can do so because impl_ points
// to a non-const Impl. numId 0 in a style counts as no numbering.
bool Numbering::style_numbers(const Paragraph& p) const {
    const StyleNumbering& sn = impl_->style_numbering(impl_->style_of(p));
    return sn.num_id && *sn.num_id != 0;
}

// Example: the level sets left 420 and hanging 420, and the paragraph's own w:ind sets firstLine.
// The group of firstLine and hanging is then marked in set, so only left comes back. Attributes
// outside any group (indent_group below zero) are never returned. Without a w:ind in the level's
// w:pPr, or without that w:pPr, the result is empty.
std::vector<std::pair<std::string, std::string>> Numbering::indents_from_level(const ListNumber& n) const {
    std::vector<std::pair<std::string, std::string>> out;
    const xmlNode* ind = n.definition->ppr ? xml::first_child(n.definition->ppr, "w:ind") : nullptr;
    if (!ind) return out;
    xmlNode* ppr = n.paragraph.pPr(false);
    unsigned set = indent_groups(ppr ? xml::first_child(ppr, "w:ind") : nullptr);
    // Groups set by the style count only when the style, not the paragraph, supplied the
    // numbering.
    if (n.from_style) set |= impl_->style_numbering(impl_->style_of(n.paragraph)).indents;
    for (const xmlAttr* a = ind->properties; a; a = a->next) {
        std::string name = reinterpret_cast<const char*>(a->name);
        int g = indent_group(name);
        if (g >= 0 && !(set & (1u << g))) out.emplace_back(name, xml::value(a));
    }
    return out;
}

}  // namespace docx
