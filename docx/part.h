// One part of a package: its name, its parsed XML once somebody asked for it, and whether it changed.
#pragma once

#include <libxml/tree.h>

#include <optional>
#include <string>

namespace docx {

class Part {
public:
    std::string name;                    // package path without leading slash, e.g. "word/document.xml"
    std::optional<long long> src_index;  // index in the source archive, absent for new parts
    xmlDoc* xml = nullptr;               // parsed content, or nullptr while untouched
    bool dirty = false;                  // serialise on save instead of copying the original bytes

    xmlNode* root() const { return xml ? xmlDocGetRootElement(xml) : nullptr; }
    ~Part() {
        if (xml) xmlFreeDoc(xml);
    }
};

}  // namespace docx
