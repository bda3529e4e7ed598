// Serialises a parsed part as UTF-8 XML, byte for byte as libxml2's own serialiser writes it
// (declaration, namespace declarations, escaping), but straight into a caller's sink in large
// pieces: libxml2 passes every name, quote and bracket through its output buffer one call at a
// time, which made saving a long document cost more than formatting it.
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <functional>
#include <string>

namespace docx::xml {

using WriteSink = std::function<void(const char* data, size_t size)>;

// Whether write_document handles every node of the tree: elements, text, CDATA sections, comments
// and processing instructions. A part with a document type declaration or entity references
// (which documents of word processors do not have) is left to libxml2.
bool writable(const xmlDoc* doc);

// Writes the document; `writable(doc)` must hold.
void write_document(const xmlDoc* doc, const WriteSink& sink);

// One node and its descendants as XML, written as write_document writes them (without namespace
// declarations of its ancestors).
std::string dump(const xmlNode* n);

}  // namespace docx::xml
