// Qualified names as the helpers over libxml2 compare them: the prefix's namespace URI and the
// local name. For docx/xml*.cpp only.
#pragma once

#include <libxml/tree.h>

#include <cstring>
#include <string_view>

#include "docx/xml.h"

namespace docx::xml::names {

struct QName {
    const char* uri;
    std::string_view local;
};

inline QName split(std::string_view qname) {
    size_t c = qname.find(':');
    if (c == std::string_view::npos) return {nullptr, qname};
    return {ns_for_prefix(qname.substr(0, c)), qname.substr(c + 1)};
}

// Compares byte by byte and stops at the first difference: element names are short and most
// comparisons fail on the first letter, where a length and a memcmp would cost a call each.
inline bool name_eq(const xmlChar* name, std::string_view local) {
    const char* n = reinterpret_cast<const char*>(name);
    for (char c : local)
        if (*n++ != c) return false;
    return *n == '\0';
}

inline bool uri_eq(const xmlNs* ns, const char* uri) {
    if (!uri) return ns == nullptr;
    return ns && ns->href && std::strcmp(reinterpret_cast<const char*>(ns->href), uri) == 0;
}

}  // namespace docx::xml::names
