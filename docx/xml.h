// Small helpers over libxml2 for WordprocessingML: elements are addressed by qualified names with
// the usual prefixes ("w:p", "r:id", "xml:space"), whatever prefixes the file itself declares:
// lookups compare namespace URIs, and a new declaration takes another prefix where the file bound
// the usual one to a different namespace.
// Elements created by get_or_add land at their place in the schema's child order of the parent.
#pragma once

#include <libxml/tree.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace docx {

// The namespaces every lookup compares with start on a 128-byte boundary: glibc's strcmp takes a
// slower path for a string that starts less than 128 bytes before the end of a page, and these
// are compared millions of times on a long document, so where the linker happens to place them
// must not decide what a job costs.
namespace detail {
alignas(128) inline constexpr char w_namespace[] = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
alignas(128) inline constexpr char r_namespace[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
alignas(128) inline constexpr char xml_namespace[] = "http://www.w3.org/XML/1998/namespace";
}  // namespace detail

inline constexpr const char* W_NS = detail::w_namespace;
inline constexpr const char* R_NS = detail::r_namespace;
inline constexpr const char* XML_NS = detail::xml_namespace;
inline constexpr const char* PKG_REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr const char* CT_NS = "http://schemas.openxmlformats.org/package/2006/content-types";

namespace xml {

// Namespace URI for a known prefix (w, r, xml, wp, a, pic, v, o, m, mc, w14, w15), or nullptr.
const char* ns_for_prefix(std::string_view prefix);

// True when `n` is an element with the given qualified name.
bool is(const xmlNode* n, std::string_view qname);
// Local name of an element in the WordprocessingML namespace, or empty for anything else.
std::string_view w_name(const xmlNode* n);

xmlNode* first_child(const xmlNode* parent, std::string_view qname);
std::vector<xmlNode*> children(const xmlNode* parent, std::string_view qname);
std::vector<xmlNode*> element_children(const xmlNode* parent);
// First descendant (any depth, document order) with the name, or nullptr.
xmlNode* find_descendant(const xmlNode* node, std::string_view qname);
void find_descendants(const xmlNode* node, std::string_view qname, std::vector<xmlNode*>& out);

// Attribute values written by set_attr are held as
// strings of the document's dictionary, pointed to by the attribute's `_private` field, with no
// text node under the attribute. The engine writes hundreds of thousands of attributes on a long
// document ("single", "000000", a font name, a few numbers), and the text node libxml2 would hang
// under each costs 128 bytes of heap and an allocation. libxml2's own getters, copiers and
// serialisers see such an attribute as empty: read values through `attr`/`value`, copy through
// `copy_node`, serialise through xml_writer, or call `expand_values` before handing a tree to
// libxml2. The main part's parsed attributes are moved into the dictionary too (`hold_values`):
// on a long document their text nodes are a twentieth of the tree; other parts keep theirs.
std::optional<std::string> attr(const xmlNode* n, std::string_view qname);
void set_attr(xmlNode* n, std::string_view qname, std::string_view value);
void remove_attr(xmlNode* n, std::string_view qname);
// The value of an attribute in either form.
std::string value(const xmlAttr* a);
// The dictionary string an attribute's value is held in, or nullptr when it has text nodes.
inline const xmlChar* held_value(const xmlAttr* a) { return static_cast<const xmlChar*>(a->_private); }
// Moves the value of every attribute under `n` that has one text node into the dictionary.
void hold_values(xmlNode* n);
// Gives every attribute under `n` whose value is held in the dictionary a text node again.
void expand_values(xmlNode* n);
// A copy of `n` for the document `doc` (with its descendants when `deep`), values included.
xmlNode* copy_node(const xmlNode* n, xmlDoc* doc, bool deep);

// A new element in the namespace of its prefix, not yet attached.
xmlNode* new_element(xmlDoc* doc, std::string_view qname);
// Finds the child by name or creates it at its place in the parent's schema order.
xmlNode* get_or_add(xmlNode* parent, std::string_view qname);
// Inserts `child` into `parent` at its place in the schema order (appends for unknown parents).
void insert_ordered(xmlNode* parent, xmlNode* child);
xmlNode* append(xmlNode* parent, std::string_view qname);
void remove(xmlNode* n);  // unlinks and frees
void remove_children(xmlNode* n);
void remove_children_except(xmlNode* n, std::string_view keep_qname);

// Concatenated text content of the node (w:t and friends are handled by the model, not here).
std::string content(const xmlNode* n);
// The same, added to the end of `out`.
void append_content(const xmlNode* n, std::string& out);
void set_content(xmlNode* n, std::string_view text);

}  // namespace xml
}  // namespace docx
