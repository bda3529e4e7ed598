// Walks and small conversions the model's classes share: which elements hold a paragraph's runs or
// a container's paragraphs, how text becomes w:t, w:tab and w:br, lengths as files write them.
// For docx/ itself; users of the model include document.h.
#pragma once

#include <libxml/tree.h>

#include <string>
#include <string_view>
#include <vector>

#include "docx/xml.h"

namespace docx {

class Run;

namespace detail {

// The properties element `qname` (w:pPr, w:rPr, w:tblPr, w:tcPr) of `parent`; made at its place
// when missing and `create`, else nullptr.
inline xmlNode* own_properties(xmlNode* parent, std::string_view qname, bool create) {
    xmlNode* p = xml::first_child(parent, qname);
    if (!p && create) p = xml::get_or_add(parent, qname);
    return p;
}

// The runs of a paragraph (or any inline container) in document order, looking into hyperlinks,
// insertions, smart tags, custom XML, simple fields and inline content controls.
void collect_runs(xmlNode* parent, std::vector<Run>& out);
// Children named `local` of a container, looking through content controls and custom XML.
void collect_w_children(xmlNode* parent, std::string_view local, std::vector<xmlNode*>& out);
// The wrappers for such children, in order.
template <typename T>
std::vector<T> w_children_as(xmlNode* parent, std::string_view local) {
    std::vector<xmlNode*> found;
    collect_w_children(parent, local, found);
    std::vector<T> out;
    out.reserve(found.size());
    for (xmlNode* n : found) out.emplace_back(n);
    return out;
}

// The text of a run as Run::text reads it, added to the end of `out`.
void append_run_text(const xmlNode* r, std::string& out);
// Sets a w:t's text and marks its spaces as kept.
void set_t_text(xmlNode* t, const std::u32string& s);
// New w:t / w:tab / w:br nodes for a text, in order (tabs become w:tab, line feeds w:br).
std::vector<xmlNode*> text_nodes(xmlDoc* doc, const std::u32string& s);

// Points the namespace references under `n` at declarations in scope where it now stands, adding
// declarations only where none is in scope and dropping those made redundant.
void reconcile_namespaces(xmlNode* n);

// The footer reference of type `kind` ("default", "even", "first") a section's w:sectPr holds
// itself, or nullptr; a reference without a type serves as "default".
xmlNode* own_footer_reference(xmlNode* sectPr, std::string_view kind);

// A length as files write it: a whole number, though some producers write "720.0".
long parse_long(const std::string& s);
// The whole part of a number, for any double: not a number gives 0, and values beyond a million
// millions are capped there, so that no conversion is undefined.
long whole(double v);

// Whether an on/off property element is on: present without w:val, or with a value other than
// "0", "false" and "off".
bool is_on(const xmlNode* e);
// Writes an on/off property of a properties element: on as the bare element, off as w:val="0".
void set_on_off(xmlNode* properties, std::string_view qname, bool on);

}  // namespace detail
}  // namespace docx
