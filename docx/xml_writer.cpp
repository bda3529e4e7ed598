/*
 * Serialises a libxml2 tree to UTF-8 XML text through a caller's sink without libxml2's
 * serialiser, so attribute values held in the dictionary are written along with values in text
 * nodes. `writable` reports whether a tree holds only node kinds the writer can write.
 * `write_document` and `dump` each build a Writer, walk the tree through `node` and `element`, and
 * end with `flush`. The Writer gathers bytes in its own buffer and hands them to the sink in
 * pieces of about 64 KiB, so the closing `flush` is what delivers the tail.
 */
#include "docx/xml_writer.h"

#include "docx/xml.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace docx::xml {

namespace {

// 65536 bytes; the buffer gets 4096 more so single characters written past a piece fit without
// growing.
constexpr size_t kPiece = 1 << 16;

// Checks the given node and all its following siblings, recursing into children. Any other node
// kind, or an attribute with a non-text child, makes the whole tree unwritable. Held attribute
// values have no children to check.
bool writable_node(const xmlNode* n) {
    for (; n; n = n->next) {
        switch (n->type) {
            case XML_ELEMENT_NODE:
                for (const xmlAttr* a = n->properties; a; a = a->next)
                    for (const xmlNode* v = held_value(a) ? nullptr : a->children; v; v = v->next)
                        if (v->type != XML_TEXT_NODE) return false;
                if (!writable_node(n->children)) return false;
                break;
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
            case XML_COMMENT_NODE:
            case XML_PI_NODE:
                break;
            default:
                return false;
        }
    }
    return true;
}

// A null pointer gives an empty view, so a missing name or content writes nothing.
std::string_view sv(const xmlChar* s) { return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view(); }

class Writer {
public:
    explicit Writer(const WriteSink& sink) : sink_(sink), buf_(new char[kPiece + 4096]), cap_(kPiece + 4096) {}
    ~Writer() = default;

    // Bytes gather in a buffer handed on whenever it holds a piece or more; short strings are
    // copied in without the checks std::string::append makes on every call.
    void put(std::string_view s) {
        size_t n = s.size();
        // For example, a 100000-byte text arriving at an empty buffer grows it to max(100000, 2 ×
        // 69632) = 139264 bytes, and the next line hands all of it to the sink at once.
        if (n > cap_ - len_) grow(len_ + n);
        std::memcpy(buf_.get() + len_, s.data(), n);
        len_ += n;
        if (len_ >= kPiece) flush();
    }
    void put(char c) {
        // Does not flush; a later `put` of a string, `put_name` or `flush` passes the bytes on.
        if (len_ == cap_) grow(len_ + 1);
        buf_[len_++] = c;
    }
    // A name, up to its terminating zero.
    void put_name(const xmlChar* s) {
        if (!s) return;
        for (; *s; ++s) put(static_cast<char>(*s));
        if (len_ >= kPiece) flush();
    }
    void flush() {
        // The sink is only called with at least one byte.
        if (len_) sink_(buf_.get(), len_);
        len_ = 0;
    }
    // Room for at least `need` bytes (a text longer than a piece arrives whole).
    void grow(size_t need) {
        size_t cap = std::max(need, cap_ * 2);
        std::unique_ptr<char[]> bigger(new char[cap]);
        std::memcpy(bigger.get(), buf_.get(), len_);
        buf_ = std::move(bigger);
        cap_ = cap;
    }

    // Text content: & < > and carriage returns escaped, as libxml2 does; in attribute values also
    // quotes and the whitespace characters an attribute would lose.
    void text(std::string_view s) { escaped(s, false); }
    void attr_value(std::string_view s) { escaped(s, true); }

    // Non-null for every byte that `kSpecial` flags under the current mask, so `escaped` never
    // passes nullptr on.
    static const char* replacement(char c, bool in_attribute) {
        switch (c) {
            case '&': return "&amp;";
            case '<': return "&lt;";
            case '>': return "&gt;";
            case '\r': return "&#13;";
            case '"': return in_attribute ? "&quot;" : nullptr;
            case '\n': return in_attribute ? "&#10;" : nullptr;
            case '\t': return in_attribute ? "&#9;" : nullptr;
            default: return nullptr;
        }
    }

    // Bytes that may need a replacement, in text (bit 1) and in attribute values (bit 2): the
    // scan reads one table entry a byte and hands the stretches between them on whole.
    static constexpr auto kSpecial = [] {
        // Entry 3 sets both bits, for text and attributes; entry 2 sets only the attribute bit.
        std::array<unsigned char, 256> t{};
        for (unsigned char c : {'&', '<', '>', '\r'}) t[c] = 3;
        for (unsigned char c : {'"', '\n', '\t'}) t[c] = 2;
        return t;
    }();

    void escaped(std::string_view s, bool in_attribute) {
        const unsigned char mask = in_attribute ? 2 : 1;
        size_t from = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            // For example, for `a"b` in an attribute, "a" is written, then "&quot;", then "b". In
            // text the quote has no bit 1 and passes through unchanged.
            if (!(kSpecial[static_cast<unsigned char>(s[i])] & mask)) continue;
            put(s.substr(from, i - from));
            put(std::string_view(replacement(s[i], in_attribute)));
            from = i + 1;
        }
        // The stretch after the last replaced byte; this is the whole string when nothing needed
        // escaping.
        put(s.substr(from));
    }

    void qname(const xmlNs* ns, const xmlChar* name) {
        // A name with no namespace, or in a default namespace, is written without a prefix.
        if (ns && ns->prefix) {
            put_name(ns->prefix);
            put(':');
        }
        put_name(name);
    }

    void node(const xmlNode* n) {
        switch (n->type) {
            case XML_ELEMENT_NODE:
                element(n);
                break;
            case XML_TEXT_NODE:
                // libxml2 names text that must not be escaped "textnoenc".
                if (n->name && std::strcmp(reinterpret_cast<const char*>(n->name), "textnoenc") == 0)
                    put(sv(n->content));
                else
                    text(sv(n->content));
                break;
            case XML_CDATA_SECTION_NODE: {
                // "]]>" cannot stand inside a CDATA section: it is split across two.
                std::string_view c = sv(n->content);
                put("<![CDATA[");
                // For example, "a]]>b" writes "a]]" and then "]]><![CDATA["; the next part starts
                // at ">b". The result reads "<![CDATA[a]]]]><![CDATA[>b]]>".
                for (size_t at; (at = c.find("]]>")) != std::string_view::npos; c.remove_prefix(at + 2)) {
                    put(c.substr(0, at + 2));
                    put("]]><![CDATA[");
                }
                put(c);
                put("]]>");
                break;
            }
            case XML_COMMENT_NODE:
                put("<!--");
                // Comment content is written unescaped.
                put(sv(n->content));
                put("-->");
                break;
            case XML_PI_NODE:
                put("<?");
                put(sv(n->name));
                if (n->content) {
                    put(' ');
                    put(sv(n->content));
                }
                put("?>");
                break;
            // Other node kinds write nothing; `writable` returns false for any tree that holds
            // one.
            default:
                break;
        }
    }

    void element(const xmlNode* e) {
        put('<');
        qname(e->ns, e->name);
        // Namespace declarations come before attributes; one without a prefix is written as a bare
        // xmlns.
        for (const xmlNs* ns = e->nsDef; ns; ns = ns->next) {
            put(" xmlns");
            if (ns->prefix) {
                put(':');
                put(sv(ns->prefix));
            }
            put("=\"");
            attr_value(sv(ns->href));
            put('"');
        }
        for (const xmlAttr* a = e->properties; a; a = a->next) {
            put(' ');
            qname(a->ns, a->name);
            put("=\"");
            // A held value takes precedence; otherwise each text child is escaped and written in
            // turn.
            if (const xmlChar* h = held_value(a))
                attr_value(sv(h));
            else
                for (const xmlNode* v = a->children; v; v = v->next) attr_value(sv(v->content));
            put('"');
        }
        // An element with no children closes itself.
        if (!e->children) {
            put("/>");
            return;
        }
        put('>');
        for (const xmlNode* c = e->children; c; c = c->next) node(c);
        put("</");
        qname(e->ns, e->name);
        put('>');
    }

private:
    // Held by reference: the sink must outlive the Writer.
    const WriteSink& sink_;
    std::unique_ptr<char[]> buf_;  // not zeroed: only the first len_ bytes are ever read
    size_t cap_;
    size_t len_ = 0;
};

}  // namespace

// A null document counts as not writable.
bool writable(const xmlDoc* doc) { return doc && writable_node(doc->children); }

void write_document(const xmlDoc* doc, const WriteSink& sink) {
    Writer w(sink);
    w.put("<?xml version=\"");
    // The declaration always says UTF-8. A standalone value other than 0 or 1 writes no standalone
    // attribute.
    w.put(doc->version ? sv(doc->version) : std::string_view("1.0"));
    w.put("\" encoding=\"UTF-8\"");
    if (doc->standalone == 0) w.put(" standalone=\"no\"");
    if (doc->standalone == 1) w.put(" standalone=\"yes\"");
    w.put("?>\n");
    for (const xmlNode* c = doc->children; c; c = c->next) {
        w.node(c);
        // Each top-level node is followed by a newline.
        w.put('\n');
    }
    w.flush();
}

std::string dump(const xmlNode* n) {
    std::string out;
    // Appends each piece to `out`; the sink is a local that outlives `w`.
    WriteSink sink = [&](const char* data, size_t size) { out.append(data, size); };
    Writer w(sink);
    w.node(n);
    w.flush();
    return out;
}

}  // namespace docx::xml
