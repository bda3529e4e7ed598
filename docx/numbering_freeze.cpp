// Freezing list numbers into the text (see numbering.h).
#include <cstdlib>

#include "docx/numbering.h"
#include "docx/xml.h"

namespace docx {

namespace {

// What a numbering part that could not be read is replaced by: no definitions at all.
constexpr const char* kEmptyNumbering =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<w:numbering xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"/>)";

// Revision marks of the paragraph mark, which say nothing of how the number looks.
bool revision_mark(const xmlNode* n) {
    std::string_view w = xml::w_name(n);
    return w == "ins" || w == "del" || w == "moveFrom" || w == "moveTo" || w == "rPrChange";
}

// Copies made from another part declare their namespaces again; the declarations in scope serve.
void reconcile_namespaces(xmlNode* n) {
    constexpr int kRemoveRedundant = 1;  // XML_DOM_RECONNS_REMOVEREDUND, not exported by the headers
    xmlDOMWrapReconcileNamespaces(nullptr, n, kRemoveRedundant);
}

// A font named for a slot (w:ascii) takes the place of a theme font for it (w:asciiTheme), which
// would win over it.
const char* theme_of_slot(std::string_view slot) {
    if (slot == "ascii") return "w:asciiTheme";
    if (slot == "hAnsi") return "w:hAnsiTheme";
    if (slot == "eastAsia") return "w:eastAsiaTheme";
    if (slot == "cs") return "w:cstheme";
    return nullptr;
}

// Fonts of the level over those of the paragraph mark, slot by slot.
void merge_fonts(xmlNode* fonts, const xmlNode* level_fonts) {
    for (const xmlAttr* a = level_fonts->properties; a; a = a->next) {
        if (!a->ns || !a->ns->href || std::string_view(reinterpret_cast<const char*>(a->ns->href)) != W_NS)
            continue;
        std::string_view name = reinterpret_cast<const char*>(a->name);
        xml::set_attr(fonts, "w:" + std::string(name), xml::value(a));
        if (const char* theme = theme_of_slot(name)) xml::remove_attr(fonts, theme);
    }
}

// The run properties of the number: those of the paragraph mark (Word draws the number with
// them), with the level's over them, element by element (fonts slot by slot). nullptr for none.
xmlNode* number_properties(xmlDoc* doc, const xmlNode* mark, const xmlNode* level) {
    xmlNode* rpr = xml::new_element(doc, "w:rPr");
    for (const xmlNode* c = mark ? mark->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && !revision_mark(c))
            xml::insert_ordered(rpr, xml::copy_node(c, doc, true));
    for (const xmlNode* c = level ? level->children : nullptr; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE || revision_mark(c)) continue;
        xmlNode* same = nullptr;
        for (xmlNode* o = rpr->children; o && !same; o = o->next)
            if (o->ns && c->ns && xmlStrEqual(o->name, c->name) && xmlStrEqual(o->ns->href, c->ns->href))
                same = o;
        if (same && xml::w_name(same) == "rFonts") {
            merge_fonts(same, c);
            continue;
        }
        if (same) xml::remove(same);
        xml::insert_ordered(rpr, xml::copy_node(c, doc, true));
    }
    if (!rpr->children) {
        xmlFreeNode(rpr);
        return nullptr;
    }
    return rpr;
}

// A run that only breaks the page or the column (and the mark of where a page last broke).
bool only_breaks(const xmlNode* r) {
    if (xml::w_name(r) != "r") return false;
    bool any = false;
    for (const xmlNode* c = r->children; c; c = c->next) {
        std::string_view w = xml::w_name(c);
        if (c->type != XML_ELEMENT_NODE || w == "rPr" || w == "lastRenderedPageBreak") continue;
        auto kind = xml::attr(c, "w:type");
        if (w != "br" || !(kind == "page" || kind == "column")) return false;
        any = true;
    }
    return any;
}

// Marks that take no room in the text (bookmarks, proofing marks, comment ranges).
bool is_mark(const xmlNode* n) {
    std::string_view w = xml::w_name(n);
    return w == "bookmarkStart" || w == "bookmarkEnd" || w == "proofErr" || w == "commentRangeStart" ||
           w == "commentRangeEnd" || w == "permStart" || w == "permEnd";
}

// The number and its suffix (unless `joined`) as the paragraph's first run: after the properties
// and after page or column breaks that open the paragraph, so the number starts the text on its
// new page.
void insert_number(const ListNumber& n, bool joined) {
    xmlNode* p = n.paragraph.element();
    xmlDoc* doc = p->doc;
    xmlNode* ppr = n.paragraph.pPr(false);
    xmlNode* run = xml::new_element(doc, "w:r");
    const xmlNode* mark = ppr ? xml::first_child(ppr, "w:rPr") : nullptr;
    if (xmlNode* rpr = number_properties(doc, mark, n.definition->rpr)) xmlAddChild(run, rpr);
    xmlNode* t = xml::append(run, "w:t");
    xml::set_content(t, n.suffix == ListSuffix::space && !joined ? n.text + " " : n.text);
    xml::set_attr(t, "xml:space", "preserve");
    if (n.suffix == ListSuffix::tab && !joined) xml::append(run, "w:tab");
    xmlNode* after = ppr;
    for (xmlNode* c = ppr ? ppr->next : p->children; c; c = c->next) {
        if (only_breaks(c))
            after = c;
        else if (c->type == XML_ELEMENT_NODE && !is_mark(c))
            break;
    }
    if (after)
        xmlAddNextSibling(after, run);
    else if (p->children)
        xmlAddPrevSibling(p->children, run);
    else
        xmlAddChild(p, run);
    reconcile_namespaces(run);
}

long position_of(const xmlNode* tab) {
    auto v = xml::attr(tab, "w:pos");
    return v ? std::strtol(v->c_str(), nullptr, 10) : 0;
}

// The level's tab stops (the one after the number among them) as the paragraph's own, in order
// of position, where it has none at that place.
void give_tab_stops(const Paragraph& para, const ListLevel& level) {
    const xmlNode* stops = level.ppr ? xml::first_child(level.ppr, "w:tabs") : nullptr;
    for (const xmlNode* s = stops ? stops->children : nullptr; s; s = s->next) {
        auto kind = xml::attr(s, "w:val");
        if (xml::w_name(s) != "tab" || !xml::attr(s, "w:pos") || kind == "clear") continue;
        long pos = position_of(s);
        xmlNode* tabs = xml::get_or_add(para.pPr(true), "w:tabs");
        xmlNode* after = nullptr;
        bool taken = false;
        for (xmlNode* c = tabs->children; c; c = c->next) {
            if (xml::w_name(c) != "tab") continue;
            taken |= position_of(c) == pos;
            if (!after && position_of(c) > pos) after = c;
        }
        if (taken) continue;
        xmlNode* tab = xml::new_element(para.element()->doc, "w:tab");
        xml::set_attr(tab, "w:val", !kind || *kind == "num" ? "left" : *kind);
        if (auto leader = xml::attr(s, "w:leader")) xml::set_attr(tab, "w:leader", *leader);
        xml::set_attr(tab, "w:pos", std::to_string(pos));
        if (after)
            xmlAddPrevSibling(after, tab);
        else
            xmlAddChild(tabs, tab);
    }
}

// The paragraph no longer takes a number: its own reference goes, and where its style would still
// number it, numId 0 says it has none.
void drop_numbering(const Paragraph& para, bool style_numbers) {
    xmlNode* ppr = para.pPr(false);
    xmlNode* numpr = ppr ? xml::first_child(ppr, "w:numPr") : nullptr;
    if (!style_numbers) {
        if (numpr) xml::remove(numpr);
        return;
    }
    numpr = xml::get_or_add(para.pPr(true), "w:numPr");
    xml::remove_children(numpr);
    xml::set_attr(xml::append(numpr, "w:numId"), "w:val", "0");
}

}  // namespace

ListFreeze freeze_list_numbers(Document& doc, const JoinsText& joins_text) {
    Numbering numbering(doc);
    ListFreeze out;
    out.warnings = numbering.warnings();
    for (const ListNumber& n : numbering.numbers()) {
        // Read before the paragraph changes: what it sets itself decides what it is given.
        auto indents = numbering.indents_from_level(n);
        if (!n.text.empty()) insert_number(n, !n.bullet && joins_text && joins_text(n.text));
        if (!indents.empty()) {
            xmlNode* ind = xml::get_or_add(n.paragraph.pPr(true), "w:ind");
            for (const auto& [name, value] : indents) xml::set_attr(ind, "w:" + name, value);
        }
        give_tab_stops(n.paragraph, *n.definition);
        drop_numbering(n.paragraph, numbering.style_numbers(n.paragraph));
        out.frozen.push_back({n.paragraph, n.text, n.level, n.bullet});
    }
    for (const auto* quiet : {&numbering.unreadable(), &numbering.unshown()})
        for (const Paragraph& p : *quiet) drop_numbering(p, numbering.style_numbers(p));
    out.unnumbered = numbering.unreadable().size();
    if (numbering.part_unreadable()) doc.replace_related_part(kNumberingPartType, kEmptyNumbering);
    return out;
}

}  // namespace docx
