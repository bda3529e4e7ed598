/*
 * Shared walks and conversions: gathering runs through the inline wrappers that may hold them,
 * gathering a container's children through content controls, turning text into w:t, w:tab and w:br
 * nodes, and reading lengths and on/off flags. None of it keeps state; each function works only on
 * the nodes it is given.
 */
#include "docx/internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "docx/run.h"
#include "docx/xml.h"
#include "text/unicode.h"

namespace docx::detail {

namespace {

// Elements whose runs count as the paragraph's runs (their content is inline text of the paragraph).
bool is_run_container(const xmlNode* n) {
    std::string_view w = xml::w_name(n);
    return w == "hyperlink" || w == "ins" || w == "smartTag" || w == "customXml" || w == "fldSimple" ||
           w == "moveTo" || w == "dir" || w == "bdo" || w == "sdt" || w == "sdtContent";
}

}  // namespace

void collect_runs(xmlNode* parent, std::vector<Run>& out) {
    // Container elements are descended into so their runs keep document order: p(r1,
    // hyperlink(r2), r3) gives r1, r2, r3.
    for (xmlNode* c = parent->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        std::string_view w = xml::w_name(c);
        if (w == "r")
            out.emplace_back(c);
        else if (is_run_container(c))
            collect_runs(c, out);
    }
}

void collect_w_children(xmlNode* parent, std::string_view local, std::vector<xmlNode*>& out) {
    for (xmlNode* c = parent->children; c; c = c->next) {
        std::string_view w = xml::w_name(c);
        // A w:sdt is looked into through its w:sdtContent, or through the w:sdt itself when it has
        // none; other elements are passed over with all they hold.
        if (w == local)
            out.push_back(c);
        else if (w == "sdt")
            collect_w_children(xml::first_child(c, "w:sdtContent") ? xml::first_child(c, "w:sdtContent") : c, local,
                               out);
        else if (w == "customXml")
            collect_w_children(c, local, out);
    }
}

void set_t_text(xmlNode* t, const std::u32string& s) {
    xml::set_content(t, text::to_u8(s));
    xml::set_attr(t, "xml:space", "preserve");
}

std::vector<xmlNode*> text_nodes(xmlDoc* doc, const std::u32string& s) {
    std::vector<xmlNode*> out;
    std::u32string buf;
    auto flush = [&] {
        if (buf.empty()) return;
        xmlNode* t = xml::new_element(doc, "w:t");
        set_t_text(t, buf);
        out.push_back(t);
        buf.clear();
    };
    // "a\tb" gives w:t "a", w:tab, w:t "b"; \r and \n each give one w:br, and empty text gives no
    // nodes.
    for (char32_t c : s) {
        if (c == U'\t') {
            flush();
            out.push_back(xml::new_element(doc, "w:tab"));
        } else if (c == U'\n' || c == U'\r') {
            flush();
            out.push_back(xml::new_element(doc, "w:br"));
        } else {
            buf.push_back(c);
        }
    }
    flush();
    return out;
}

void reconcile_namespaces(xmlNode* n) {
    constexpr int kRemoveRedundant = 1;  // XML_DOM_RECONNS_REMOVEREDUND, not exported by the headers
    xmlDOMWrapReconcileNamespaces(nullptr, n, kRemoveRedundant);
}

xmlNode* own_footer_reference(xmlNode* sectPr, std::string_view kind) {
    for (xmlNode* c : xml::children(sectPr, "w:footerReference")) {
        std::string t = xml::attr(c, "w:type").value_or("default");
        if (t == kind) return c;
    }
    return nullptr;
}

long parse_long(const std::string& s) {
    char* end = nullptr;
    // "720.0" gives 720 and "720.6" gives 721; text with no number gives 0.
    double v = std::strtod(s.c_str(), &end);
    return static_cast<long>(std::lround(v));
}

long whole(double v) {
    if (std::isnan(v)) return 0;
    constexpr double cap = 1e12;
    // Truncation is toward zero: 2.9 gives 2, -2.9 gives -2, and 1e300 gives 1e12.
    return static_cast<long>(std::trunc(std::clamp(v, -cap, cap)));
}

bool is_on(const xmlNode* e) {
    auto v = xml::attr(e, "w:val");
    return !v || !(*v == "0" || *v == "false" || *v == "off");
}

void set_on_off(xmlNode* properties, std::string_view qname, bool on) {
    // On drops w:val so the bare element reads as on under is_on; off writes "0".
    xmlNode* e = xml::get_or_add(properties, qname);
    if (on)
        xml::remove_attr(e, "w:val");
    else
        xml::set_attr(e, "w:val", "0");
}

}  // namespace docx::detail
