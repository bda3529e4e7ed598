// The text of a run: how its children count as text, reading it, rewriting only what changed,
// splitting a run in two, trimming its start.
#include <libxml/tree.h>

#include "docx/internal.h"
#include "docx/run.h"
#include "docx/xml.h"
#include "text/unicode.h"

namespace docx {

using detail::set_t_text;
using detail::text_nodes;

RunChild run_child(const xmlNode* c) {
    std::string_view w = xml::w_name(c);
    if (w.empty()) return {};
    switch (w[0]) {  // most children are w:t; the first letter settles the rest
        case 't':
            if (w == "t") return {RunChild::text, 0};
            if (w == "tab") return {RunChild::character, U'\t'};
            break;
        case 'p':
            if (w == "ptab") return {RunChild::character, U'\t'};
            break;
        case 'b':
        case 'c':
            if (w == "br" || w == "cr") return {RunChild::character, U'\n'};
            break;
        case 'n':
            if (w == "noBreakHyphen") return {RunChild::character, U'-'};
            break;
    }
    return {};
}

namespace detail {

void append_run_text(const xmlNode* r, std::string& out) {
    for (xmlNode* c = r->children; c; c = c->next) {
        RunChild k = run_child(c);
        if (k.kind == RunChild::text)
            xml::append_content(c, out);
        else if (k.kind == RunChild::character)
            out += static_cast<char>(k.ch);  // a tab, a line feed or a hyphen: ASCII
    }
}

}  // namespace detail

namespace {

// A text-bearing child of a run and the characters it stands for.
struct Piece {
    xmlNode* node;
    std::u32string text;
    bool is_t;
};

std::vector<Piece> run_pieces(xmlNode* r) {
    std::vector<Piece> out;
    for (xmlNode* c = r->children; c; c = c->next) {
        RunChild k = run_child(c);
        if (k.kind == RunChild::text)
            out.push_back({c, text::to_u32(xml::content(c)), true});
        else if (k.kind == RunChild::character)
            out.push_back({c, std::u32string(1, k.ch), false});
    }
    return out;
}

}  // namespace

std::string Run::text() const {
    std::string out;
    detail::append_run_text(r_, out);
    return out;
}

void Run::set_text(const std::string& new_text) const {
    std::vector<Piece> pieces = run_pieces(r_);
    std::u32string old;
    for (const auto& p : pieces) old += p.text;
    std::u32string neu = text::to_u32(new_text);
    if (old == neu) return;

    // Only the differing middle is rewritten: [a, old_end) of the old text becomes [a, new_end) of the new.
    size_t a = 0;
    while (a < old.size() && a < neu.size() && old[a] == neu[a]) ++a;
    size_t s = 0;
    while (s < old.size() - a && s < neu.size() - a && old[old.size() - 1 - s] == neu[neu.size() - 1 - s]) ++s;
    size_t old_end = old.size() - s;
    std::u32string middle = neu.substr(a, neu.size() - s - a);

    xmlDoc* doc = r_->doc;
    // Where the new middle goes: after the piece that holds the character before `a`, or before the
    // first piece that reaches past `a` when a is 0; at the end of the run when there are no pieces.
    xmlNode* insert_after = nullptr;
    xmlNode* insert_before = nullptr;
    size_t off = 0;
    std::vector<xmlNode*> to_remove;
    xmlNode* tail_source = nullptr;  // a w:t that spans the whole changed range and must be split
    std::u32string tail_text;
    for (const auto& p : pieces) {
        size_t ps = off, pe = off + p.text.size();
        off = pe;
        if (a > 0 && ps < a && pe >= a) insert_after = p.node;
        if (a == 0 && !insert_before && pe > 0) insert_before = p.node;
        if (pe <= a || ps >= old_end) continue;  // untouched
        if (ps >= a && pe <= old_end) {
            to_remove.push_back(p.node);
            continue;
        }
        // Partly inside: only w:t pieces are longer than one character.
        std::u32string keep;
        if (ps < a) keep += p.text.substr(0, a - ps);
        if (pe > old_end) {
            if (ps < a) {
                tail_source = p.node;
                tail_text = p.text.substr(old_end - ps);
            } else {
                keep += p.text.substr(old_end - ps);
            }
        }
        set_t_text(p.node, keep);
    }
    // When a == 0 the pieces before nothing: insert before the first piece, or append.
    std::vector<xmlNode*> fresh = text_nodes(doc, middle);
    if (tail_source) {
        xmlNode* t = xml::new_element(doc, "w:t");
        set_t_text(t, tail_text);
        fresh.push_back(t);
    }
    // Merge plain text into the neighbouring w:t when possible, to keep the run compact.
    bool merged = false;
    if (!tail_source && insert_after && xml::w_name(insert_after) == "t" && fresh.size() == 1 &&
        xml::w_name(fresh[0]) == "t") {
        std::u32string cur = text::to_u32(xml::content(insert_after));
        set_t_text(insert_after, cur + middle);
        xml::remove(fresh[0]);
        merged = true;
    }
    if (!merged) {
        xmlNode* anchor = insert_after;
        for (xmlNode* n : fresh) {
            if (anchor) {
                xmlAddNextSibling(anchor, n);
            } else if (insert_before) {
                xmlAddPrevSibling(insert_before, n);
            } else {
                xmlAddChild(r_, n);
            }
            anchor = n;
        }
    }
    for (xmlNode* n : to_remove) xml::remove(n);
    // A w:t left empty by a trim carries nothing; drop it.
    for (const auto& p : pieces) {
        if (!p.is_t) continue;
        bool removed = false;
        for (xmlNode* n : to_remove) removed |= (n == p.node);
        if (removed) continue;
        if (p.node->children == nullptr || xml::content(p.node).empty()) xml::remove(p.node);
    }
}

void Run::remove_leading(size_t chars) const {
    size_t off = 0;
    for (xmlNode* c = r_->children; c && off < chars;) {
        xmlNode* next = c->next;
        RunChild k = run_child(c);
        if (k.kind == RunChild::text) {
            std::string content = xml::content(c);
            size_t len = text::length(content);
            if (off + len <= chars) {
                xml::remove(c);  // wholly removed
            } else {
                std::string rest = text::slice(content, chars - off);
                xml::set_content(c, rest);
                xml::set_attr(c, "xml:space", "preserve");
            }
            off += len;
        } else if (k.kind == RunChild::character) {
            xml::remove(c);
            off += 1;
        }
        c = next;
    }
}

Run Run::split(size_t chars) const {
    // A shallow copy keeps the run's attributes; its properties are copied separately.
    xmlNode* second = xml::copy_node(r_, r_->doc, false);
    xmlAddNextSibling(r_, second);
    if (xmlNode* rpr = xml::first_child(r_, "w:rPr")) xmlAddChild(second, xml::copy_node(rpr, r_->doc, true));
    // Copies made outside the tree declare their namespaces again; the declarations in scope serve.
    detail::reconcile_namespaces(second);
    size_t off = 0;
    for (xmlNode* c = r_->children; c;) {
        xmlNode* next = c->next;
        if (xml::w_name(c) == "rPr") {
            c = next;
            continue;
        }
        RunChild k = run_child(c);
        bool piece = k.kind != RunChild::none;
        size_t len = k.kind == RunChild::text ? text::length(xml::content(c)) : piece ? 1 : 0;
        if (piece && off < chars && off + len > chars) {
            // The split point falls inside this w:t.
            std::u32string all = text::to_u32(xml::content(c));
            set_t_text(c, all.substr(0, chars - off));
            xmlNode* t = xml::new_element(r_->doc, "w:t");
            set_t_text(t, all.substr(chars - off));
            xmlAddChild(second, t);
        } else if (off > chars || (piece && off >= chars)) {
            // Text from the split point on, and non-text content after it, moves to the new run;
            // non-text content right at the split point stays with the first part.
            xmlUnlinkNode(c);
            xmlAddChild(second, c);
        }
        off += len;
        c = next;
    }
    return Run(second);
}

size_t Run::leading_whitespace() const {
    size_t n = 0;
    for (xmlNode* c = r_->children; c; c = c->next) {
        RunChild k = run_child(c);
        if (k.kind == RunChild::text) {
            std::u32string u = text::to_u32(xml::content(c));
            for (char32_t ch : u) {
                if (!text::is_space(ch)) return n;
                ++n;
            }
        } else if (k.kind == RunChild::character) {
            if (!text::is_space(k.ch)) return n;  // a hyphen
            if (xml::w_name(c) == "br") {
                auto type = xml::attr(c, "w:type");
                if (type && (*type == "page" || *type == "column")) return n;
            }
            ++n;
        }
    }
    return n;
}

}  // namespace docx
