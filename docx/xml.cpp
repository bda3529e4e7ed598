#include "docx/xml.h"

#include <libxml/dict.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "docx/xml_names.h"

namespace docx::xml {

using names::QName;
using names::name_eq;
using names::split;
using names::uri_eq;

namespace {

struct Prefix {
    const char* prefix;
    const char* uri;
};

constexpr std::array<Prefix, 12> kPrefixes{{
    {"w", W_NS},
    {"r", R_NS},
    {"xml", XML_NS},
    {"wp", "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"},
    {"a", "http://schemas.openxmlformats.org/drawingml/2006/main"},
    {"pic", "http://schemas.openxmlformats.org/drawingml/2006/picture"},
    {"v", "urn:schemas-microsoft-com:vml"},
    {"o", "urn:schemas-microsoft-com:office:office"},
    {"m", "http://schemas.openxmlformats.org/officeDocument/2006/math"},
    {"mc", "http://schemas.openxmlformats.org/markup-compatibility/2006"},
    {"w14", "http://schemas.microsoft.com/office/word/2010/wordml"},
    {"w15", "http://schemas.microsoft.com/office/word/2012/wordml"},
}};

// The declaration of `uri` in scope at `context` (with a prefix when `prefixed`: an attribute in
// the default namespace would be in no namespace at all), or nullptr.
xmlNs* ns_in_scope(xmlDoc* doc, xmlNode* context, const char* uri, bool prefixed) {
    xmlNs* ns = xmlSearchNsByHref(doc, context, BAD_CAST uri);
    if (!ns || !prefixed || ns->prefix) return ns;
    for (xmlNode* e = context; e && e->type == XML_ELEMENT_NODE; e = e->parent)
        for (xmlNs* d = e->nsDef; d; d = d->next)
            if (d->prefix && uri_eq(d, uri) && xmlSearchNs(doc, context, d->prefix) == d) return d;
    return nullptr;
}

// The namespace `uri` as seen from `context`: the declaration in scope there, else one from the
// root. Prefixes are the document's choice: when it binds our usual prefix to another namespace
// (a file may well use "r" for something else), the new declaration takes a numbered prefix of
// ours ("r1", "r2", ...) that neither the root nor `context` binds yet.
xmlNs* ensure_ns(xmlNode* context, const char* uri, std::string_view prefix, bool prefixed) {
    if (!uri) return nullptr;
    xmlDoc* doc = context->doc;
    if (prefix == "xml") return xmlSearchNs(doc, context, BAD_CAST "xml");
    if (xmlNs* ns = ns_in_scope(doc, context, uri, prefixed)) return ns;
    xmlNode* root = doc ? xmlDocGetRootElement(doc) : nullptr;
    if (root && root != context) {
        if (xmlNs* ns = ns_in_scope(doc, root, uri, prefixed))
            if (xmlSearchNs(doc, context, ns->prefix) == ns) return ns;
    }
    xmlNode* owner = root ? root : context;
    std::string p(prefix);
    for (int i = 1; xmlSearchNs(doc, owner, BAD_CAST p.c_str()) || xmlSearchNs(doc, context, BAD_CAST p.c_str()); ++i)
        p = std::string(prefix) + std::to_string(i);
    return xmlNewNs(owner, BAD_CAST uri, BAD_CAST p.c_str());
}

}  // namespace

const char* ns_for_prefix(std::string_view prefix) {
    for (const auto& p : kPrefixes)
        if (prefix == p.prefix) return p.uri;
    return nullptr;
}

bool is(const xmlNode* n, std::string_view qname) {
    if (!n || n->type != XML_ELEMENT_NODE) return false;
    QName q = split(qname);
    return name_eq(n->name, q.local) && uri_eq(n->ns, q.uri);
}

std::string_view w_name(const xmlNode* n) {
    if (!n || n->type != XML_ELEMENT_NODE || !uri_eq(n->ns, W_NS)) return {};
    return reinterpret_cast<const char*>(n->name);
}

xmlNode* first_child(const xmlNode* parent, std::string_view qname) {
    if (!parent) return nullptr;
    QName q = split(qname);  // once, not per child
    for (xmlNode* c = parent->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && name_eq(c->name, q.local) && uri_eq(c->ns, q.uri)) return c;
    return nullptr;
}

std::vector<xmlNode*> children(const xmlNode* parent, std::string_view qname) {
    std::vector<xmlNode*> out;
    if (!parent) return out;
    for (xmlNode* c = parent->children; c; c = c->next)
        if (is(c, qname)) out.push_back(c);
    return out;
}

std::vector<xmlNode*> element_children(const xmlNode* parent) {
    std::vector<xmlNode*> out;
    if (!parent) return out;
    for (xmlNode* c = parent->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) out.push_back(c);
    return out;
}

xmlNode* find_descendant(const xmlNode* node, std::string_view qname) {
    if (!node) return nullptr;
    QName q = split(qname);
    // Iterative pre-order walk: deep documents must not exhaust the stack.
    const xmlNode* cur = node->children;
    while (cur) {
        if (cur->type == XML_ELEMENT_NODE && name_eq(cur->name, q.local) && uri_eq(cur->ns, q.uri))
            return const_cast<xmlNode*>(cur);
        if (cur->children && cur->type == XML_ELEMENT_NODE) {
            cur = cur->children;
            continue;
        }
        while (cur && !cur->next) {
            cur = cur->parent;
            if (cur == node) return nullptr;
        }
        if (cur) cur = cur->next;
    }
    return nullptr;
}

void find_descendants(const xmlNode* node, std::string_view qname, std::vector<xmlNode*>& out) {
    if (!node) return;
    QName q = split(qname);
    const xmlNode* cur = node->children;
    while (cur) {
        if (cur->type == XML_ELEMENT_NODE && name_eq(cur->name, q.local) && uri_eq(cur->ns, q.uri))
            out.push_back(const_cast<xmlNode*>(cur));
        if (cur->children && cur->type == XML_ELEMENT_NODE) {
            cur = cur->children;
            continue;
        }
        while (cur && !cur->next) {
            cur = cur->parent;
            if (cur == node) return;
        }
        if (cur) cur = cur->next;
    }
}

namespace {

xmlAttr* find_attr(const xmlNode* n, std::string_view local, const char* uri) {
    for (xmlAttr* a = n->properties; a; a = a->next)
        if (name_eq(a->name, local) && uri_eq(a->ns, uri)) return a;
    return nullptr;
}

// The dictionary string for `v`, or nullptr for a document without a dictionary.
const xmlChar* dict_string(const xmlDoc* doc, std::string_view v) {
    if (!doc || !doc->dict) return nullptr;
    return xmlDictLookup(doc->dict, BAD_CAST v.data(), static_cast<int>(v.size()));
}

// Drops the attribute's text nodes and holds the dictionary string `d` as its value.
void hold(xmlAttr* a, const xmlChar* d) {
    if (a->children) {
        xmlFreeNodeList(a->children);
        a->children = a->last = nullptr;
    }
    a->_private = const_cast<xmlChar*>(d);
}

// Gives the attribute the value `v` as a text node of its own, the form libxml2 knows.
void give_text(xmlAttr* a, xmlDoc* doc, const xmlChar* v) {
    xmlNode* t = xmlNewDocText(doc, v);
    if (!t) return;
    if (a->children) xmlFreeNodeList(a->children);
    a->_private = nullptr;
    t->parent = reinterpret_cast<xmlNode*>(a);
    a->children = a->last = t;
}

// Visits `n` and every element below it, in document order, without recursion.
template <typename F>
void each_element(xmlNode* n, F&& f) {
    if (!n) return;
    xmlNode* cur = n;
    while (cur) {
        if (cur->type == XML_ELEMENT_NODE) f(cur);
        if (cur->children && cur->type == XML_ELEMENT_NODE) {
            cur = cur->children;
            continue;
        }
        while (cur != n && !cur->next) cur = cur->parent;
        if (cur == n) return;
        cur = cur->next;
    }
}

}  // namespace

std::string value(const xmlAttr* a) {
    if (const xmlChar* h = held_value(a)) return reinterpret_cast<const char*>(h);
    const xmlNode* t = a->children;
    if (!t) return {};
    // One text node, as the parser makes it, needs no concatenation.
    if (!t->next && t->type == XML_TEXT_NODE) return t->content ? reinterpret_cast<const char*>(t->content) : "";
    xmlChar* v = xmlNodeListGetString(a->doc, a->children, 1);
    std::string s = v ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
    return s;
}

std::optional<std::string> attr(const xmlNode* n, std::string_view qname) {
    if (!n) return std::nullopt;
    QName q = split(qname);
    const xmlAttr* a = find_attr(n, q.local, q.uri);
    if (!a) return std::nullopt;
    return value(a);
}

void set_attr(xmlNode* n, std::string_view qname, std::string_view value) {
    size_t c = qname.find(':');
    std::string local(c == std::string_view::npos ? qname : qname.substr(c + 1));
    std::string_view prefix = c == std::string_view::npos ? std::string_view() : qname.substr(0, c);
    const char* uri = c == std::string_view::npos ? nullptr : ns_for_prefix(prefix);
    xmlAttr* found = find_attr(n, local, uri);
    if (found) {
        // An attribute that already holds the value is left alone: the engine sets the same
        // attributes again and again.
        if (const xmlChar* h = held_value(found)) {
            if (std::string_view(reinterpret_cast<const char*>(h)) == value) return;
        } else if (found->children && !found->children->next && found->children->type == XML_TEXT_NODE &&
                   found->children->content &&
                   std::string_view(reinterpret_cast<const char*>(found->children->content)) == value) {
            return;
        }
    }
    const xmlChar* d = dict_string(n->doc, value);
    if (found && d) {
        hold(found, d);
        return;
    }
    std::string v(value);
    if (found) {
        found->_private = nullptr;
        xmlSetNsProp(n, found->ns, BAD_CAST local.c_str(), BAD_CAST v.c_str());
        return;
    }
    xmlNs* ns = nullptr;
    if (c != std::string_view::npos) {
        // The element's own namespace serves its attributes of the same namespace (w:val on w:jc)
        // without a search through the declarations in scope.
        ns = uri && uri_eq(n->ns, uri) && n->ns->prefix ? n->ns : ensure_ns(n, uri, prefix, true);
    }
    if (!d) {
        xmlSetNsProp(n, ns, BAD_CAST local.c_str(), BAD_CAST v.c_str());
        return;
    }
    if (xmlAttr* a = xmlNewNsProp(n, ns, BAD_CAST local.c_str(), nullptr)) a->_private = const_cast<xmlChar*>(d);
}

void remove_attr(xmlNode* n, std::string_view qname) {
    if (!n) return;
    QName q = split(qname);
    if (xmlAttr* a = find_attr(n, q.local, q.uri)) xmlRemoveProp(a);
}

void hold_values(xmlNode* n) {
    if (!n || !n->doc || !n->doc->dict) return;
    xmlDict* dict = n->doc->dict;
    each_element(n, [dict](xmlNode* e) {
        for (xmlAttr* a = e->properties; a; a = a->next) {
            xmlNode* t = a->children;
            if (!t || t->next || t->type != XML_TEXT_NODE || !t->content) continue;
            const xmlChar* c = t->content;
            const xmlChar* d = xmlDictLookup(dict, c, -1);
            if (!d) continue;
            // The text node is freed here rather than through libxml2, which would ask the
            // dictionary whether it owns the content, pool by pool: the lookup just said so (a
            // string the dictionary holds is found as itself). The parser keeps short values
            // inside the node itself when told to compact; those are not freed either.
            a->children = a->last = nullptr;
            a->_private = const_cast<xmlChar*>(d);
            if (c != d && c != reinterpret_cast<const xmlChar*>(&t->properties)) xmlFree(const_cast<xmlChar*>(c));
            xmlFree(t);
        }
    });
}

void expand_values(xmlNode* n) {
    each_element(n, [](xmlNode* e) {
        for (xmlAttr* a = e->properties; a; a = a->next) {
            if (const xmlChar* h = held_value(a)) give_text(a, e->doc, h);
        }
    });
}

xmlNode* copy_node(const xmlNode* n, xmlDoc* doc, bool deep) {
    xmlNode* copy = xmlDocCopyNode(const_cast<xmlNode*>(n), doc, deep ? 1 : 2);
    if (!copy) return nullptr;
    // libxml2 copies attributes and elements in order but knows nothing of held values: walk the
    // two trees side by side (elements only: adjacent text nodes may merge in the copy) and carry
    // every held value over.
    auto carry = [doc](const xmlNode* from, xmlNode* to) {
        const xmlAttr* a = from->properties;
        xmlAttr* b = to->properties;
        for (; a && b; a = a->next, b = b->next) {
            const xmlChar* h = held_value(a);
            if (!h) continue;
            if (const xmlChar* d = dict_string(doc, reinterpret_cast<const char*>(h)))
                hold(b, d);
            else
                give_text(b, doc, h);
        }
    };
    if (n->type != XML_ELEMENT_NODE) return copy;
    carry(n, copy);
    if (!deep) return copy;
    std::vector<std::pair<const xmlNode*, xmlNode*>> todo{{n, copy}};
    while (!todo.empty()) {
        auto [from, to] = todo.back();
        todo.pop_back();
        const xmlNode* a = from->children;
        xmlNode* b = to->children;
        while (true) {
            while (a && a->type != XML_ELEMENT_NODE) a = a->next;
            while (b && b->type != XML_ELEMENT_NODE) b = b->next;
            if (!a || !b) break;
            carry(a, b);
            if (a->children) todo.emplace_back(a, b);
            a = a->next;
            b = b->next;
        }
    }
    return copy;
}

xmlNode* new_element(xmlDoc* doc, std::string_view qname) {
    size_t c = qname.find(':');
    std::string local(c == std::string_view::npos ? qname : qname.substr(c + 1));
    xmlNode* n = xmlNewDocNode(doc, nullptr, BAD_CAST local.c_str(), nullptr);
    if (c != std::string_view::npos) {
        std::string_view prefix = qname.substr(0, c);
        xmlNode* root = doc ? xmlDocGetRootElement(doc) : nullptr;
        xmlNs* ns = root ? ensure_ns(root, ns_for_prefix(prefix), prefix, false) : nullptr;
        xmlSetNs(n, ns);
    }
    return n;
}


xmlNode* append(xmlNode* parent, std::string_view qname) {
    xmlNode* n = new_element(parent->doc, qname);
    xmlAddChild(parent, n);
    return n;
}

void remove(xmlNode* n) {
    if (!n) return;
    xmlUnlinkNode(n);
    xmlFreeNode(n);
}

void remove_children(xmlNode* n) {
    while (n && n->children) remove(n->children);
}

void remove_children_except(xmlNode* n, std::string_view keep_qname) {
    xmlNode* c = n->children;
    while (c) {
        xmlNode* next = c->next;
        if (!is(c, keep_qname)) remove(c);
        c = next;
    }
}

void append_content(const xmlNode* n, std::string& out) {
    if (!n) return;
    // An element holding only text (a w:t as parsed or written) is read without libxml2's copy.
    if (n->type == XML_ELEMENT_NODE) {
        bool plain = true;
        for (const xmlNode* c = n->children; c && plain; c = c->next)
            plain = (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && !c->children;
        if (plain) {
            for (const xmlNode* c = n->children; c; c = c->next)
                if (c->content) out += reinterpret_cast<const char*>(c->content);
            return;
        }
    }
    xmlChar* v = xmlNodeGetContent(n);
    if (v) out += reinterpret_cast<const char*>(v);
    xmlFree(v);
}

std::string content(const xmlNode* n) {
    std::string s;
    append_content(n, s);
    return s;
}

void set_content(xmlNode* n, std::string_view text) {
    // xmlNodeSetContent would parse entity references; adding raw content does not.
    remove_children(n);
    xmlNodeAddContentLen(n, reinterpret_cast<const xmlChar*>(text.data()), static_cast<int>(text.size()));
}

}  // namespace docx::xml
