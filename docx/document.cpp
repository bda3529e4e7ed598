#include "docx/document.h"

#include <libxml/parser.h>
#include <libxml/xmlsave.h>
#include <libxml/xmlerror.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>

#include "docx/part.h"
#include "docx/xml_writer.h"
#include "docx/zip.h"
#include "platform/fs.h"
#include "text/unicode.h"

namespace docx {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRelOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
constexpr const char* kRelSettings = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings";
constexpr const char* kRelFooter = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer";
constexpr const char* kCtFooter = "application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml";
constexpr const char* kCtSettings = "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml";

void silent_xml_error(void*, xmlErrorPtr) {}

// Start tags in a part's XML, and those whose local name is "p" or "sectPr", whatever their prefix.
// Markup inside comments and CDATA sections counts too: the counts are upper bounds.
struct MarkupCounts {
    size_t elements = 0, paragraphs = 0, sections = 0;
};
MarkupCounts count_markup(std::string_view xml) {
    MarkupCounts n;
    const char* p = xml.data();
    const char* const end = p + xml.size();
    // One pass: memchr finds each '<', a plain loop reads the name that follows (a call per
    // character would cost more than the whole count is worth on a long document).
    while (p < end && (p = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p))))) {
        if (++p >= end) break;
        char c = *p;
        if (c == '/' || c == '!' || c == '?') continue;
        ++n.elements;
        const char* local = p;
        const char* q = p;
        for (; q < end; ++q) {
            char d = *q;
            if (d == ' ' || d == '\t' || d == '\r' || d == '\n' || d == '/' || d == '>') break;
            if (d == ':') local = q + 1;
        }
        size_t len = static_cast<size_t>(q - local);
        if (len == 1 && *local == 'p')
            ++n.paragraphs;
        else if (len == 6 && std::memcmp(local, "sectPr", 6) == 0)
            ++n.sections;
    }
    return n;
}

bool declares_entities(const xmlDoc* d) {
    for (const xmlDtd* dtd : {d->intSubset, d->extSubset})
        if (dtd && (dtd->entities || dtd->pentities)) return true;
    return false;
}

// zlib level 3, the best of its fast levels: on the XML of a long document it deflates in half the
// time of the default level 6 (a sixth of a 1,000-page job's time went there), and the parts come
// out about a quarter larger on real documents (a few KB per page at most).
constexpr int kSaveCompressionLevel = 3;

std::string display_name(const fs::path& p) { return platform::path_string(p.filename()); }

// Folder part of a part name ("word/document.xml" -> "word/").
std::string part_dir(const std::string& name) {
    size_t s = name.rfind('/');
    return s == std::string::npos ? "" : name.substr(0, s + 1);
}

// Resolves a relationship target against the folder of its source part.
std::string resolve_target(const std::string& base_dir, std::string target) {
    if (!target.empty() && target[0] == '/') return target.substr(1);
    std::vector<std::string> segs;
    std::string joined = base_dir + target;
    size_t pos = 0;
    while (pos <= joined.size()) {
        size_t s = joined.find('/', pos);
        if (s == std::string::npos) s = joined.size();
        std::string seg = joined.substr(pos, s - pos);
        if (seg == "..") {
            if (!segs.empty()) segs.pop_back();
        } else if (!seg.empty() && seg != ".") {
            segs.push_back(seg);
        }
        pos = s + 1;
    }
    std::string out;
    for (size_t i = 0; i < segs.size(); ++i) out += (i ? "/" : "") + segs[i];
    return out;
}

std::string rels_name_for(const std::string& part_name) {
    std::string dir = part_dir(part_name);
    return dir + "_rels/" + part_name.substr(dir.size()) + ".rels";
}

// Elements whose runs count as the paragraph's runs (their content is inline text of the paragraph).
bool is_run_container(const xmlNode* n) {
    std::string_view w = xml::w_name(n);
    return w == "hyperlink" || w == "ins" || w == "smartTag" || w == "customXml" || w == "fldSimple" ||
           w == "moveTo" || w == "dir" || w == "bdo" || w == "sdt" || w == "sdtContent";
}

void collect_runs(xmlNode* parent, std::vector<Run>& out) {
    for (xmlNode* c = parent->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        std::string_view w = xml::w_name(c);
        if (w == "r")
            out.emplace_back(c);
        else if (is_run_container(c))
            collect_runs(c, out);
    }
}

// Children named `local` of a container, looking through content controls and custom XML.
void collect_w_children(xmlNode* parent, std::string_view local, std::vector<xmlNode*>& out) {
    for (xmlNode* c = parent->children; c; c = c->next) {
        std::string_view w = xml::w_name(c);
        if (w == local)
            out.push_back(c);
        else if (w == "sdt")
            collect_w_children(xml::first_child(c, "w:sdtContent") ? xml::first_child(c, "w:sdtContent") : c, local,
                               out);
        else if (w == "customXml")
            collect_w_children(c, local, out);
    }
}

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

void set_t_text(xmlNode* t, const std::u32string& s) {
    xml::set_content(t, text::to_u8(s));
    xml::set_attr(t, "xml:space", "preserve");
}

// New w:t / w:tab / w:br nodes for a text, in order.
std::vector<xmlNode*> text_nodes(xmlDoc* doc, const std::u32string& s) {
    std::vector<xmlNode*> out;
    std::u32string buf;
    auto flush = [&] {
        if (buf.empty()) return;
        xmlNode* t = xml::new_element(doc, "w:t");
        xml::set_content(t, text::to_u8(buf));
        xml::set_attr(t, "xml:space", "preserve");
        out.push_back(t);
        buf.clear();
    };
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

// Points the namespace references under `n` at declarations in scope where it now stands, adding
// declarations only where none is in scope and dropping those made redundant.
void reconcile_namespaces(xmlNode* n) {
    constexpr int kRemoveRedundant = 1;  // XML_DOM_RECONNS_REMOVEREDUND, not exported by the headers
    xmlDOMWrapReconcileNamespaces(nullptr, n, kRemoveRedundant);
}

long parse_long(const std::string& s) {
    // Lengths in files are whole numbers, but some producers write "720.0"; read those too.
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    return static_cast<long>(std::lround(v));
}

const char* kContentTypesXml =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/><Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/><Override PartName="/word/settings.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml"/><Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/><Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/></Types>)";

const char* kPackageRelsXml =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties" Target="docProps/app.xml"/></Relationships>)";

const char* kDocumentRelsXml =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings" Target="settings.xml"/></Relationships>)";

// A4 with the usual Word margins; the engine sets its own margins anyway.
const char* kDocumentXml =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><w:body><w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1800" w:bottom="1440" w:left="1800" w:header="851" w:footer="992" w:gutter="0"/><w:cols w:space="425"/><w:docGrid w:type="lines" w:linePitch="312"/></w:sectPr></w:body></w:document>)";

const char* kStylesXml =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Times New Roman" w:eastAsia="宋体" w:hAnsi="Times New Roman" w:cs="Times New Roman"/><w:kern w:val="2"/><w:sz w:val="21"/><w:szCs w:val="24"/><w:lang w:val="en-US" w:eastAsia="zh-CN" w:bidi="ar-SA"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:widowControl w:val="0"/><w:jc w:val="both"/></w:pPr></w:pPrDefault></w:docDefaults><w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:qFormat/></w:style><w:style w:type="character" w:default="1" w:styleId="DefaultParagraphFont"><w:name w:val="Default Paragraph Font"/><w:uiPriority w:val="1"/><w:semiHidden/><w:unhideWhenUsed/></w:style><w:style w:type="table" w:default="1" w:styleId="TableNormal"><w:name w:val="Normal Table"/><w:uiPriority w:val="99"/><w:semiHidden/><w:unhideWhenUsed/><w:tblPr><w:tblInd w:w="0" w:type="dxa"/><w:tblCellMar><w:top w:w="0" w:type="dxa"/><w:left w:w="108" w:type="dxa"/><w:bottom w:w="0" w:type="dxa"/><w:right w:w="108" w:type="dxa"/></w:tblCellMar></w:tblPr></w:style><w:style w:type="table" w:styleId="TableGrid"><w:name w:val="Table Grid"/><w:basedOn w:val="TableNormal"/><w:uiPriority w:val="39"/><w:tblPr><w:tblBorders><w:top w:val="single" w:sz="4" w:space="0" w:color="auto"/><w:left w:val="single" w:sz="4" w:space="0" w:color="auto"/><w:bottom w:val="single" w:sz="4" w:space="0" w:color="auto"/><w:right w:val="single" w:sz="4" w:space="0" w:color="auto"/><w:insideH w:val="single" w:sz="4" w:space="0" w:color="auto"/><w:insideV w:val="single" w:sz="4" w:space="0" w:color="auto"/></w:tblBorders></w:tblPr></w:style></w:styles>)";

const char* kSettingsXml =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:settings xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:zoom w:percent="100"/><w:defaultTabStop w:val="420"/><w:characterSpacingControl w:val="compressPunctuation"/><w:compat><w:compatSetting w:name="compatibilityMode" w:uri="http://schemas.microsoft.com/office/word" w:val="15"/></w:compat></w:settings>)";

const char* kCoreXml =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><dc:title></dc:title><dc:creator>Plumeth · Quillfast</dc:creator></cp:coreProperties>)";

const char* kAppXml =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties"><Application>Plumeth · Quillfast</Application></Properties>)";

}  // namespace

// ---------------------------------------------------------------------------------------------
// Package

struct Document::Impl {
    std::unique_ptr<zip::Reader> src;
    bool large_text = false;  // the package is our own working copy: text nodes may pass 10 MB
    std::vector<std::string> order;  // entry names in archive order, new parts appended
    std::map<std::string, std::unique_ptr<Part>> parts;
    std::string main_name = "word/document.xml";
    fs::path path;  // for messages
    uint64_t max_part_bytes = Document::kDefaultMaxPartBytes;

    ~Impl() { parts.clear(); }

    std::string shown;  // the name messages use
    std::string name() const { return !shown.empty() ? shown : path.empty() ? "新文档" : display_name(path); }

    xmlDoc* parse(const std::string& part_name, const std::string& bytes) {
        xmlSetStructuredErrorFunc(nullptr, silent_xml_error);
        // No network, no DTD loading, no entity substitution; whitespace text is kept as it is.
        // Our own working copy of a plain text may hold a paragraph beyond libxml2's usual limit of
        // 10 MB for one text node; documents from outside keep every limit.
        int options = XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR;
        if (large_text) options |= XML_PARSE_HUGE;
        xmlDoc* d = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), part_name.c_str(), nullptr, options);
        if (!d) {
            const xmlError* e = xmlGetLastError();
            std::string where = e && e->line > 0 ? "（第 " + std::to_string(e->line) + " 行）" : "";
            throw DocxError("无法读取文件“" + name() + "”：其中的 " + part_name + " 不是格式正确的 XML" + where +
                            "，文件可能已损坏。");
        }
        // Entities declared in a document type are expanded wherever the text is read, as often as
        // they are used: a small file could make gigabytes of text. Word never writes them.
        if (declares_entities(d)) {
            xmlFreeDoc(d);
            throw DocxError("无法读取文件“" + name() + "”：其中的 " + part_name +
                            " 含有文档类型（DOCTYPE）中的实体声明，Word 文档不会这样写；为安全起见不予处理。");
        }
        return d;
    }

    // Refuses a main part whose tree would be too large to format, before it is parsed: the tree
    // takes a hundred bytes and more for each element, and the stages more again for each paragraph.
    void check_size(std::string_view xml) const {
        MarkupCounts n = count_markup(xml);
        auto refuse = [&](size_t count, size_t limit, const char* what) {
            throw DocxError("文档过大：“" + name() + "”有 " + std::to_string(count) + " 个" + what + "，超过可处理的上限 " +
                            std::to_string(limit) + " 个。请把文档拆分成几份后再试。");
        };
        if (n.paragraphs > Document::kMaxParagraphs) refuse(n.paragraphs, Document::kMaxParagraphs, "段落");
        if (n.sections > Document::kMaxSections) refuse(n.sections, Document::kMaxSections, "分节");
        if (n.elements > Document::kMaxElements) refuse(n.elements, Document::kMaxElements, "XML 元素");
    }

    std::string read_entry(const std::string& part_name, size_t index) {
        try {
            return src->read(index, max_part_bytes);
        } catch (const zip::ZipError& e) {
            using K = zip::ZipError::Kind;
            if (e.kind() == K::too_large)
                throw DocxError("无法读取文件“" + name() + "”：其中的 " + part_name + " 解压后超过 " +
                                (max_part_bytes >= 1024 * 1024 ? std::to_string(max_part_bytes / (1024 * 1024)) + " MB"
                                                               : std::to_string(max_part_bytes) + " 字节") +
                                "，已停止读取。");
            if (e.kind() == K::unsupported)
                throw DocxError("无法读取文件“" + name() + "”：无法解压其中的 " + part_name + "，文件可能已损坏或已加密。");
            throw DocxError("无法读取文件“" + name() + "”：解压其中的 " + part_name + " 时出错，文件可能已损坏。");
        }
    }

    Part* find(const std::string& part_name) {
        auto it = parts.find(part_name);
        return it == parts.end() ? nullptr : it->second.get();
    }

    // The part, parsed on first use; nullptr when the package has no such part.
    Part* get(const std::string& part_name) {
        Part* p = find(part_name);
        if (!p) return nullptr;
        if (!p->xml) {
            if (!p->src_index) return nullptr;
            std::string bytes = read_entry(part_name, static_cast<size_t>(*p->src_index));
            if (part_name == main_name) check_size(bytes);
            p->xml = parse(part_name, bytes);
            if (part_name == main_name) xml::hold_values(xmlDocGetRootElement(p->xml));
        }
        return p;
    }

    Part* add_new(const std::string& part_name, const char* content) {
        auto p = std::make_unique<Part>();
        p->name = part_name;
        p->xml = parse(part_name, content);
        p->dirty = true;
        Part* raw = p.get();
        if (!find(part_name)) order.push_back(part_name);
        parts[part_name] = std::move(p);
        return raw;
    }

    // The relationships of a part, read once: targets by id and by type (the first of each), resolved
    // against the part's folder. A document of many sections looks its footers up once per section.
    struct RelIndex {
        std::unordered_map<std::string, std::string> by_id, by_type;
    };
    std::map<std::string, RelIndex> rel_index;  // by source part; dropped when a relationship is added

    const RelIndex* rels_of(const std::string& source) {
        if (auto it = rel_index.find(source); it != rel_index.end()) return &it->second;
        Part* rels = get(rels_name_for(source));
        if (!rels || !rels->root()) return nullptr;
        RelIndex& ix = rel_index[source];
        for (xmlNode* r = rels->root()->children; r; r = r->next) {
            if (r->type != XML_ELEMENT_NODE) continue;
            auto t = xml::attr(r, "Target");
            if (!t) continue;
            std::string target = resolve_target(part_dir(source), *t);
            if (auto id = xml::attr(r, "Id")) ix.by_id.emplace(*id, target);
            if (auto type = xml::attr(r, "Type")) ix.by_type.emplace(*type, target);
        }
        return &ix;
    }

    // Relationship target of the first relationship of `type` in the rels part of `source`.
    std::optional<std::string> rel_target(const std::string& source, const char* type) {
        const RelIndex* ix = rels_of(source);
        if (!ix) return std::nullopt;
        auto it = ix->by_type.find(type);
        return it == ix->by_type.end() ? std::nullopt : std::optional<std::string>(it->second);
    }

    std::optional<std::string> rel_target_by_id(const std::string& source, const std::string& id) {
        const RelIndex* ix = rels_of(source);
        if (!ix) return std::nullopt;
        auto it = ix->by_id.find(id);
        return it == ix->by_id.end() ? std::nullopt : std::optional<std::string>(it->second);
    }

    // Footer references sections inherit, by kind and section (see Document::footer_reference).
    std::map<std::string, std::unordered_map<const xmlNode*, xmlNode*>> inherited_footers;

    // Adds a relationship from the main part; returns its id.
    std::string add_rel(const char* type, const std::string& target) {
        rel_index.erase(main_name);
        std::string rels_name = rels_name_for(main_name);
        Part* rels = get(rels_name);
        if (!rels)
            rels = add_new(rels_name,
                           R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                           "\n"
                           R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"/>)");
        rels->dirty = true;
        int max_id = 0;
        for (xmlNode* r = rels->root()->children; r; r = r->next) {
            if (r->type != XML_ELEMENT_NODE) continue;
            auto id = xml::attr(r, "Id");
            if (id && id->rfind("rId", 0) == 0) max_id = std::max(max_id, std::atoi(id->c_str() + 3));
        }
        std::string id = "rId" + std::to_string(max_id + 1);
        xmlNode* r = xmlNewChild(rels->root(), rels->root()->ns, BAD_CAST "Relationship", nullptr);
        xmlSetProp(r, BAD_CAST "Id", BAD_CAST id.c_str());
        xmlSetProp(r, BAD_CAST "Type", BAD_CAST type);
        // Targets are written relative to the main part's folder.
        std::string dir = part_dir(main_name);
        std::string rel = target.rfind(dir, 0) == 0 ? target.substr(dir.size()) : "/" + target;
        xmlSetProp(r, BAD_CAST "Target", BAD_CAST rel.c_str());
        return id;
    }

    // Writes the whole package to `tmp`; gives what went wrong, or "" when all went well.
    std::string write_package(const fs::path& tmp) {
        // Each changed part is serialised straight into the deflate stream of its entry, so a long
        // document is never held in memory a second time; untouched parts are copied compressed.
        // The writer is closed before a failed temporary file is removed.
        std::string error;
        try {
            auto [time, date] = zip::dos_time(std::time(nullptr));
            std::unique_ptr<zip::Writer> out;
            try {
                out = std::make_unique<zip::Writer>(tmp, kSaveCompressionLevel);
            } catch (const zip::ZipError&) {
                error = "无法在目标文件夹中写入文件，请检查文件夹是否存在及写入权限。";
            }
            struct Sink {
                zip::Writer* out;
                bool failed = false;
            };
            auto write_piece = [](void* ctx, const char* data, int len) -> int {
                auto* sink = static_cast<Sink*>(ctx);
                try {
                    sink->out->write(data, static_cast<size_t>(len));
                    return len;
                } catch (const zip::ZipError&) {
                    sink->failed = true;
                    return -1;
                }
            };
            for (size_t i = 0; out && i < order.size(); ++i) {
                const std::string& name = order[i];
                Part* p = find(name);
                if (p && p->xml && p->dirty) {
                    out->begin_entry({name, time, date});
                    Sink sink{out.get()};
                    bool written = true;
                    if (xml::writable(p->xml)) {
                        xml::write_document(p->xml, [&](const char* data, size_t n) { out->write(data, n); });
                    } else {
                        xml::expand_values(xmlDocGetRootElement(p->xml));  // libxml2 reads values from text nodes
                        xmlSaveCtxtPtr save = xmlSaveToIO(+write_piece, nullptr, &sink, "UTF-8", 0);
                        written = save && xmlSaveDoc(save, p->xml) >= 0;
                        if (save && xmlSaveClose(save) < 0) written = false;
                    }
                    if (!written || sink.failed) {
                        error = sink.failed ? "写入时出错，请检查磁盘空间和写入权限。" : "无法写出 " + name + "。";
                        break;
                    }
                    out->end_entry();
                } else if (p && p->src_index) {
                    try {
                        out->copy_entry(*src, static_cast<size_t>(*p->src_index));
                    } catch (const zip::ZipError& e) {
                        if (e.kind() != zip::ZipError::Kind::corrupt) throw;
                        // A part copied as it is must arrive intact: a damaged one would leave a
                        // result that does not open, however well the rest went.
                        error = "原文件中的 " + name + " 已损坏（校验不符），无法复制到新文档。请用 Word 或 WPS 打开原文件另存后再试。";
                        break;
                    }
                } else {
                    error = "无法写出 " + name + "。";
                    break;
                }
            }
            if (out && error.empty()) out->finish();
        } catch (const zip::ZipError& e) {
            using K = zip::ZipError::Kind;
            if (e.kind() == K::over_limits)
                error = "文档超过 4 GB，无法保存。";
            else if (e.kind() == K::corrupt || e.kind() == K::unsupported)
                error = "原文件中的部分内容已损坏，无法复制到新文档。";
            else
                error = "写入时出错，请检查磁盘空间和写入权限。";
        }
        return error;
    }

    void add_override(const std::string& part_name, const char* content_type) {
        Part* ct = get("[Content_Types].xml");
        if (!ct || !ct->root()) return;
        ct->dirty = true;
        std::string pn = "/" + part_name;
        for (xmlNode* o = ct->root()->children; o; o = o->next)
            if (o->type == XML_ELEMENT_NODE && xml::attr(o, "PartName") == pn) return;
        xmlNode* o = xmlNewChild(ct->root(), ct->root()->ns, BAD_CAST "Override", nullptr);
        xmlSetProp(o, BAD_CAST "PartName", BAD_CAST pn.c_str());
        xmlSetProp(o, BAD_CAST "ContentType", BAD_CAST content_type);
    }
};

Document::Document() : impl_(std::make_unique<Impl>()) {}
Document::~Document() = default;

std::unique_ptr<Document> Document::open(const fs::path& path, unsigned long long max_part_bytes,
                                         const std::string& shown, bool large_text) {
    std::unique_ptr<Document> doc(new Document());
    doc->source_ = path;
    Impl& im = *doc->impl_;
    im.path = path;
    im.max_part_bytes = max_part_bytes;
    im.shown = shown;
    im.large_text = large_text;
    std::error_code ec;
    if (!fs::exists(path, ec)) throw DocxError("找不到文件：" + platform::path_string(path));
    if (fs::is_directory(path, ec)) throw DocxError("无法打开“" + im.name() + "”：这是一个文件夹，不是 Word 文档。");
    try {
        im.src = std::make_unique<zip::Reader>(path);
    } catch (const zip::ZipError& e) {
        if (e.kind() == zip::ZipError::Kind::cannot_open)
            throw DocxError("无法打开文件“" + im.name() + "”：没有读取权限或文件正被占用。");
        throw DocxError("无法打开文件“" + im.name() +
                        "”：它不是有效的 Word 文档（.docx），或文件已损坏。请用 Word 或 WPS 打开后另存为 .docx 再试。");
    }
    const auto& entries = im.src->entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string& name = entries[i].name;
        if (name.empty() || name.back() == '/') continue;
        if (im.parts.count(name)) continue;  // a duplicated entry: the first one wins
        auto p = std::make_unique<Part>();
        p->name = name;
        p->src_index = i;
        im.order.push_back(name);
        im.parts[name] = std::move(p);
    }
    if (auto main = im.rel_target("", kRelOfficeDocument)) im.main_name = *main;
    Part* main = im.get(im.main_name);
    if (!main)
        throw DocxError("无法打开文件“" + im.name() + "”：文档包中没有正文部分（" + im.main_name +
                        "），它不是有效的 Word 文档。");
    main->dirty = true;
    if (!xml::is(main->root(), "w:document") || !xml::first_child(main->root(), "w:body"))
        throw DocxError("无法打开文件“" + im.name() + "”：正文部分缺少 w:body，它不是有效的 Word 文档。");
    return doc;
}

std::unique_ptr<Document> Document::create_new() {
    std::unique_ptr<Document> doc(new Document());
    Impl& im = *doc->impl_;
    im.add_new("[Content_Types].xml", kContentTypesXml);
    im.add_new("_rels/.rels", kPackageRelsXml);
    im.add_new("word/document.xml", kDocumentXml);
    im.add_new("word/_rels/document.xml.rels", kDocumentRelsXml);
    im.add_new("word/styles.xml", kStylesXml);
    im.add_new("word/settings.xml", kSettingsXml);
    im.add_new("docProps/core.xml", kCoreXml);
    im.add_new("docProps/app.xml", kAppXml);
    return doc;
}

void Document::save(const fs::path& path) {
    Impl& im = *impl_;
    auto fail = [&](const std::string& why) { throw DocxError("无法保存文件“" + display_name(path) + "”：" + why); };
    try {
        platform::replace_file(path, [&](const fs::path& tmp) {
            std::string error = im.write_package(tmp);
            if (!error.empty()) fail(error);
        });
    } catch (const fs::filesystem_error& e) {
        fail("无法替换目标文件（" + e.code().message() + "），文件可能正被其他程序打开。");
    }
    for (auto& [name, p] : im.parts)
        if (p->xml && !p->src_index) p->dirty = true;
}

xmlDoc* Document::xml_doc() const { return impl_->find(impl_->main_name)->xml; }

xmlNode* Document::body() const { return xml::first_child(xmlDocGetRootElement(xml_doc()), "w:body"); }

std::vector<Block> Document::blocks() const {
    std::vector<Block> out;
    for (xmlNode* c = body()->children; c; c = c->next) {
        std::string_view w = xml::w_name(c);
        if (w == "p")
            out.emplace_back(Paragraph(c));
        else if (w == "tbl")
            out.emplace_back(Table(c));
    }
    return out;
}

std::vector<Paragraph> Document::paragraphs() const {
    std::vector<Paragraph> out;
    for (xmlNode* c : xml::children(body(), "w:p")) out.emplace_back(c);
    return out;
}

std::vector<Table> Document::tables() const {
    std::vector<Table> out;
    for (xmlNode* c : xml::children(body(), "w:tbl")) out.emplace_back(c);
    return out;
}

std::vector<Section> Document::sections() const {
    std::vector<xmlNode*> found;
    for (xmlNode* c = body()->children; c; c = c->next) {
        std::string_view w = xml::w_name(c);
        if (w == "p") {
            if (xmlNode* ppr = xml::first_child(c, "w:pPr"))
                if (xmlNode* s = xml::first_child(ppr, "w:sectPr")) found.push_back(s);
        } else if (w == "sectPr") {
            found.push_back(c);
        }
    }
    std::vector<Section> out;
    for (size_t i = 0; i < found.size(); ++i) out.emplace_back(const_cast<Document*>(this), found[i], i);
    return out;
}

Paragraph Document::add_paragraph(const std::string& text) {
    xmlNode* p = xml::new_element(xml_doc(), "w:p");
    // The body's own w:sectPr must stay its last element; only the end of the body is looked at,
    // so appending many paragraphs stays linear.
    xmlNode* last = xmlGetLastChild(body());
    while (last && last->type != XML_ELEMENT_NODE) last = last->prev;
    if (last && xml::is(last, "w:sectPr"))
        xmlAddPrevSibling(last, p);
    else
        xmlAddChild(body(), p);
    Paragraph para(p);
    if (!text.empty()) para.add_run(text);
    return para;
}

bool Document::even_and_odd_headers() {
    auto target = impl_->rel_target(impl_->main_name, kRelSettings);
    if (!target) return false;
    Part* s = impl_->get(*target);
    if (!s || !s->root()) return false;
    xmlNode* e = xml::first_child(s->root(), "w:evenAndOddHeaders");
    if (!e) return false;
    auto v = xml::attr(e, "w:val");
    return !v || (*v != "0" && *v != "false" && *v != "off");
}

void Document::set_even_and_odd_headers(bool on) {
    Impl& im = *impl_;
    Part* s = nullptr;
    if (auto target = im.rel_target(im.main_name, kRelSettings)) s = im.get(*target);
    if (!s) {
        std::string name = part_dir(im.main_name) + "settings.xml";
        if (im.find(name)) name = part_dir(im.main_name) + "settings" + platform::random_suffix(6) + ".xml";
        s = im.add_new(name, R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                             "\n"
                             R"(<w:settings xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"/>)");
        im.add_rel(kRelSettings, name);
        im.add_override(name, kCtSettings);
    }
    s->dirty = true;
    if (on) {
        xmlNode* e = xml::get_or_add(s->root(), "w:evenAndOddHeaders");
        xml::remove_attr(e, "w:val");
    } else if (xmlNode* e = xml::first_child(s->root(), "w:evenAndOddHeaders")) {
        xml::remove(e);
    }
}

Part* Document::footer_part_for(xmlNode* ref) {
    auto id = xml::attr(ref, "r:id");
    if (!id) return nullptr;
    auto target = impl_->rel_target_by_id(impl_->main_name, *id);
    if (!target) return nullptr;
    Part* p = impl_->get(*target);
    if (p) p->dirty = true;
    return p;
}

std::string Document::add_footer_part() {
    Impl& im = *impl_;
    std::string dir = part_dir(im.main_name);
    int n = 1;
    while (im.find(dir + "footer" + std::to_string(n) + ".xml")) ++n;
    std::string name = dir + "footer" + std::to_string(n) + ".xml";
    im.add_new(name, R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                     "\n"
                     R"(<w:ftr xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><w:p/></w:ftr>)");
    im.add_override(name, kCtFooter);
    return im.add_rel(kRelFooter, name);
}

xmlNode* Document::related_part_root(const std::string& rel_type) {
    auto target = impl_->rel_target(impl_->main_name, rel_type.c_str());
    Part* p = target ? impl_->get(*target) : nullptr;
    return p ? p->root() : nullptr;
}

void Document::replace_related_part(const std::string& rel_type, const std::string& xml) {
    Impl& im = *impl_;
    auto target = im.rel_target(im.main_name, rel_type.c_str());
    Part* p = target ? im.find(*target) : nullptr;
    if (!p) return;
    xmlDoc* fresh = im.parse(*target, xml);
    if (p->xml) xmlFreeDoc(p->xml);
    p->xml = fresh;
    p->dirty = true;
}

// ---------------------------------------------------------------------------------------------
// Sections and footers

namespace {
xmlNode* footer_ref(xmlNode* sectPr, const std::string& kind) {
    for (xmlNode* c : xml::children(sectPr, "w:footerReference")) {
        std::string t = xml::attr(c, "w:type").value_or("default");
        if (t == kind) return c;
    }
    return nullptr;
}

// The w:sectPr of the section before the one `sectPr` ends, or nullptr: the sections of the body
// end at the w:sectPr in a paragraph's properties, and the last at the body's own.
xmlNode* previous_section(xmlNode* sectPr) {
    xmlNode* block = xml::is(sectPr->parent, "w:pPr") ? sectPr->parent->parent : sectPr;
    for (xmlNode* b = block->prev; b; b = b->prev) {
        if (xml::w_name(b) != "p") continue;
        if (xmlNode* ppr = xml::first_child(b, "w:pPr"))
            if (xmlNode* s = xml::first_child(ppr, "w:sectPr")) return s;
    }
    return nullptr;
}

}  // namespace

xmlNode* Document::footer_reference(xmlNode* sectPr, const std::string& kind) {
    if (xmlNode* own = footer_ref(sectPr, kind)) return own;
    // Sections are asked in order: the walk back stops at the previous section, whose answer is
    // remembered, so a document of many sections is read once, not once per section.
    auto& memo = impl_->inherited_footers[kind];
    if (auto it = memo.find(sectPr); it != memo.end()) return it->second;
    xmlNode* found = nullptr;
    for (xmlNode* s = previous_section(sectPr); s && !found; s = previous_section(s)) {
        if (xmlNode* r = footer_ref(s, kind))
            found = r;
        else if (auto it = memo.find(s); it != memo.end())
            found = it->second;
    }
    if (found) memo[sectPr] = found;
    return found;
}

void Document::forget_inherited_footers() { impl_->inherited_footers.clear(); }

std::optional<long> Section::margin(const char* side) const {
    xmlNode* m = xml::first_child(sectPr_, "w:pgMar");
    auto v = m ? xml::attr(m, std::string("w:") + side) : std::nullopt;
    if (!v) return std::nullopt;
    return parse_long(*v);
}

void Section::set_margin(const char* side, long twips) const {
    xml::set_attr(xml::get_or_add(sectPr_, "w:pgMar"), std::string("w:") + side, std::to_string(twips));
}

std::optional<long> Section::page_width() const {
    xmlNode* s = xml::first_child(sectPr_, "w:pgSz");
    auto v = s ? xml::attr(s, "w:w") : std::nullopt;
    return v ? std::optional<long>(parse_long(*v)) : std::nullopt;
}

std::optional<long> Section::page_height() const {
    xmlNode* s = xml::first_child(sectPr_, "w:pgSz");
    auto v = s ? xml::attr(s, "w:h") : std::nullopt;
    return v ? std::optional<long>(parse_long(*v)) : std::nullopt;
}

void Section::set_page_size(long width, long height) const {
    xmlNode* s = xml::get_or_add(sectPr_, "w:pgSz");
    xml::set_attr(s, "w:w", std::to_string(width));
    xml::set_attr(s, "w:h", std::to_string(height));
}

std::optional<long> Section::text_width() const {
    auto w = page_width();
    if (!w) return std::nullopt;
    return *w - margin("left").value_or(0) - margin("right").value_or(0);
}

bool Section::drop_character_grid() const {
    xmlNode* grid = xml::first_child(sectPr_, "w:docGrid");
    auto type = grid ? xml::attr(grid, "w:type") : std::nullopt;
    if (!type || (*type != "linesAndChars" && *type != "snapToChars")) return false;
    xml::set_attr(grid, "w:type", "lines");
    xml::remove_attr(grid, "w:charSpace");
    return true;
}

bool Section::has_own_footer(const std::string& kind) const { return footer_ref(sectPr_, kind) != nullptr; }

Footer Section::footer(const std::string& kind) const {
    xmlNode* ref = doc_->footer_reference(sectPr_, kind);
    Part* part = ref ? doc_->footer_part_for(ref) : nullptr;
    if (!part) {
        std::string id = doc_->add_footer_part();
        xmlNode* own = footer_ref(sectPr_, kind);
        if (!own) {
            own = xml::new_element(doc_->xml_doc(), "w:footerReference");
            xml::insert_ordered(sectPr_, own);
        }
        xml::set_attr(own, "w:type", kind);
        xml::set_attr(own, "r:id", id);
        doc_->forget_inherited_footers();
        part = doc_->footer_part_for(own);
        // The reference just written must lead to the part just made; a footer without its part
        // would be written nowhere.
        if (!part) throw DocxError("无法为文档添加页脚：页脚引用无法指向新建的页脚部分。");
    }
    return Footer(doc_, part);
}

xmlNode* Footer::element() const { return part_->root(); }

std::vector<Paragraph> Footer::paragraphs() const {
    std::vector<xmlNode*> ps;
    collect_w_children(part_->root(), "p", ps);
    std::vector<Paragraph> out;
    for (xmlNode* p : ps) out.emplace_back(p);
    return out;
}

Paragraph Footer::add_paragraph() const {
    xmlNode* p = xml::new_element(part_->xml, "w:p");
    xmlAddChild(part_->root(), p);
    return Paragraph(p);
}

namespace {

// True when a field instruction names the PAGE field (" PAGE   \\* MERGEFORMAT ", "page").
bool is_page_instruction(const std::string& instruction) {
    std::string word = text::strip(instruction);
    word = word.substr(0, word.find_first_of(" \t\\"));
    for (char& c : word) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return word == "PAGE";
}

// A block-level content control of a header or footer that shows a page number.
bool is_page_number_control(xmlNode* sdt) {
    if (xmlNode* pr = xml::first_child(sdt, "w:sdtPr"))
        if (xmlNode* obj = xml::first_child(pr, "w:docPartObj"))
            if (xmlNode* gallery = xml::first_child(obj, "w:docPartGallery"))
                if (xml::attr(gallery, "w:val").value_or("").starts_with("Page Numbers")) return true;
    xmlNode* content = xml::first_child(sdt, "w:sdtContent");
    if (!content) return false;
    std::vector<xmlNode*> found;
    xml::find_descendants(content, "w:instrText", found);
    for (xmlNode* n : found)
        if (is_page_instruction(xml::content(n))) return true;
    found.clear();
    xml::find_descendants(content, "w:fldSimple", found);
    for (xmlNode* n : found)
        if (is_page_instruction(xml::attr(n, "w:instr").value_or(""))) return true;
    return false;
}

}  // namespace

Paragraph Footer::page_number_paragraph() const {
    xmlNode* root = part_->root();
    std::vector<xmlNode*> controls;
    for (xmlNode* c : xml::children(root, "w:sdt"))
        if (is_page_number_control(c)) controls.push_back(c);
    if (controls.empty()) {
        std::vector<Paragraph> ps = paragraphs();
        return ps.empty() ? add_paragraph() : ps.front();
    }
    // The control's first paragraph moves out to the control's place, emptied.
    xmlNode* first = nullptr;
    if (xmlNode* content = xml::first_child(controls.front(), "w:sdtContent")) first = xml::first_child(content, "w:p");
    xmlNode* p = first ? first : xml::new_element(part_->xml, "w:p");
    if (first) xmlUnlinkNode(first);
    xmlAddPrevSibling(controls.front(), p);
    // Namespaces the control itself declared go with it: declare them again where needed.
    reconcile_namespaces(p);
    for (xmlNode* c : controls) xml::remove(c);
    Paragraph para(p);
    para.clear();
    return para;
}

// ---------------------------------------------------------------------------------------------
// Runs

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

xmlNode* Run::rPr(bool create) const {
    xmlNode* r = xml::first_child(r_, "w:rPr");
    if (!r && create) r = xml::get_or_add(r_, "w:rPr");
    return r;
}

namespace {
void append_run_text(const xmlNode* r, std::string& out) {
    for (xmlNode* c = r->children; c; c = c->next) {
        RunChild k = run_child(c);
        if (k.kind == RunChild::text)
            xml::append_content(c, out);
        else if (k.kind == RunChild::character)
            out += static_cast<char>(k.ch);  // a tab, a line feed or a hyphen: ASCII
    }
}
}  // namespace

std::string Run::text() const {
    std::string out;
    append_run_text(r_, out);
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
    reconcile_namespaces(second);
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

std::optional<double> Run::size_pt() const {
    xmlNode* rpr = rPr(false);
    xmlNode* sz = rpr ? xml::first_child(rpr, "w:sz") : nullptr;
    auto v = sz ? xml::attr(sz, "w:val") : std::nullopt;
    if (!v) return std::nullopt;
    char* end = nullptr;
    double d = std::strtod(v->c_str(), &end);
    if (end == v->c_str()) return std::nullopt;
    return d / 2.0;
}

void Run::set_size_pt(double pt) const {
    xml::set_attr(xml::get_or_add(rPr(true), "w:sz"), "w:val", std::to_string(static_cast<long>(pt * 2)));
}

std::optional<std::string> Run::color() const {
    xmlNode* rpr = rPr(false);
    xmlNode* c = rpr ? xml::first_child(rpr, "w:color") : nullptr;
    return c ? xml::attr(c, "w:val") : std::nullopt;
}

void Run::set_color(const std::string& rgb) const {
    xmlNode* rpr = rPr(true);
    if (xmlNode* old = xml::first_child(rpr, "w:color")) xml::remove(old);
    xml::set_attr(xml::get_or_add(rpr, "w:color"), "w:val", rgb);
}

std::optional<std::string> Run::font_name() const {
    xmlNode* rpr = rPr(false);
    xmlNode* f = rpr ? xml::first_child(rpr, "w:rFonts") : nullptr;
    return f ? xml::attr(f, "w:ascii") : std::nullopt;
}

std::optional<long> Run::character_spacing_twips() const {
    xmlNode* rpr = rPr(false);
    xmlNode* sp = rpr ? xml::first_child(rpr, "w:spacing") : nullptr;
    auto v = sp ? xml::attr(sp, "w:val") : std::nullopt;
    return v ? std::optional<long>(parse_long(*v)) : std::nullopt;
}


Toggle Run::toggle(const char* qname) const {
    xmlNode* rpr = rPr(false);
    xmlNode* e = rpr ? xml::first_child(rpr, qname) : nullptr;
    if (!e) return std::nullopt;
    auto v = xml::attr(e, "w:val");
    if (!v) return true;
    return !(*v == "0" || *v == "false" || *v == "off");
}

void Run::set_toggle(const char* qname, Toggle v) const {
    if (!v) {
        xmlNode* rpr = rPr(false);
        if (xmlNode* e = rpr ? xml::first_child(rpr, qname) : nullptr) xml::remove(e);
        return;
    }
    xmlNode* e = xml::get_or_add(rPr(true), qname);
    if (*v)
        xml::remove_attr(e, "w:val");
    else
        xml::set_attr(e, "w:val", "0");
}

std::optional<std::string> Run::underline() const {
    xmlNode* rpr = rPr(false);
    xmlNode* u = rpr ? xml::first_child(rpr, "w:u") : nullptr;
    if (!u) return std::nullopt;
    return xml::attr(u, "w:val").value_or("single");
}

void Run::set_underline(const std::optional<std::string>& val) const {
    if (!val) {
        xmlNode* rpr = rPr(false);
        if (xmlNode* u = rpr ? xml::first_child(rpr, "w:u") : nullptr) xml::remove(u);
        return;
    }
    xml::set_attr(xml::get_or_add(rPr(true), "w:u"), "w:val", *val);
}

// ---------------------------------------------------------------------------------------------
// Paragraphs

xmlNode* Paragraph::pPr(bool create) const {
    xmlNode* p = xml::first_child(p_, "w:pPr");
    if (!p && create) p = xml::get_or_add(p_, "w:pPr");
    return p;
}

void Paragraph::set_character_pitch_twips(double pitch_twips) const {
    std::vector<Run> runs;
    collect_runs(p_, runs);
    // The runs of a paragraph mostly share one size: the spacing is worked out once a size.
    std::string size_seen, spacing;
    for (const Run& r : runs) {
        xmlNode* rpr = r.rPr(false);
        xmlNode* sz = rpr ? xml::first_child(rpr, "w:sz") : nullptr;
        auto v = sz ? xml::attr(sz, "w:val") : std::nullopt;
        if (!v) continue;
        if (spacing.empty() || *v != size_seen) {
            char* end = nullptr;
            double half_points = std::strtod(v->c_str(), &end);
            if (end == v->c_str()) continue;
            size_seen = *v;
            spacing = std::to_string(static_cast<long>(std::floor(pitch_twips - half_points / 2.0 * 20)));
        }
        xml::set_attr(xml::get_or_add(rpr, "w:spacing"), "w:val", spacing);
    }
}

std::vector<Run> Paragraph::runs() const {
    std::vector<Run> out;
    collect_runs(p_, out);
    return out;
}

std::string Paragraph::text() const {
    std::string out;
    for (const Run& r : runs()) append_run_text(r.element(), out);
    return out;
}

std::string Paragraph::text_start(size_t bytes) const {
    std::string out;
    for (const Run& r : runs()) {
        if (out.size() >= bytes) break;
        append_run_text(r.element(), out);
    }
    return out;
}

std::optional<std::string> Paragraph::alignment_raw() const {
    xmlNode* ppr = pPr(false);
    xmlNode* jc = ppr ? xml::first_child(ppr, "w:jc") : nullptr;
    return jc ? xml::attr(jc, "w:val") : std::nullopt;
}

void Paragraph::set_alignment(const std::string& jc) const {
    xml::set_attr(xml::get_or_add(pPr(true), "w:jc"), "w:val", jc);
}

std::optional<long> Paragraph::first_line_indent_twips() const {
    xmlNode* ppr = pPr(false);
    xmlNode* ind = ppr ? xml::first_child(ppr, "w:ind") : nullptr;
    if (!ind) return std::nullopt;
    if (auto h = xml::attr(ind, "w:hanging")) return -parse_long(*h);
    if (auto f = xml::attr(ind, "w:firstLine")) return parse_long(*f);
    return std::nullopt;
}

void Paragraph::set_space_before_twips(long twips) const {
    xml::set_attr(xml::get_or_add(pPr(true), "w:spacing"), "w:before", std::to_string(twips));
}

void Paragraph::set_space_after_twips(long twips) const {
    xml::set_attr(xml::get_or_add(pPr(true), "w:spacing"), "w:after", std::to_string(twips));
}

void Paragraph::set_line_spacing_twips(long twips, const std::string& rule) const {
    xmlNode* sp = xml::get_or_add(pPr(true), "w:spacing");
    xml::set_attr(sp, "w:line", std::to_string(twips));
    xml::set_attr(sp, "w:lineRule", rule);
}

void Paragraph::set_line_spacing_multiple(double lines) const {
    xmlNode* sp = xml::get_or_add(pPr(true), "w:spacing");
    xml::set_attr(sp, "w:line", std::to_string(std::lround(lines * 240)));
    xml::set_attr(sp, "w:lineRule", "auto");
}

void Paragraph::set_left_indent_twips(long twips) const {
    xmlNode* ind = xml::get_or_add(pPr(true), "w:ind");
    xml::set_attr(ind, "w:left", std::to_string(twips));
    xml::remove_attr(ind, "w:leftChars");
}

void Paragraph::set_right_indent_twips(long twips) const {
    xmlNode* ind = xml::get_or_add(pPr(true), "w:ind");
    xml::set_attr(ind, "w:right", std::to_string(twips));
    xml::remove_attr(ind, "w:rightChars");
}

void Paragraph::set_first_line_indent_chars(double chars, double font_pt) const {
    xmlNode* ind = xml::get_or_add(pPr(true), "w:ind");
    for (const char* a : {"w:hanging", "w:hangingChars", "w:firstLine"}) xml::remove_attr(ind, a);
    xml::set_attr(ind, "w:firstLineChars", std::to_string(std::lround(chars * 100)));
    xml::set_attr(ind, "w:firstLine", std::to_string(std::lround(chars * font_pt * 20)));
}

void Paragraph::set_indent_twips(long left, long right, long first_line) const {
    xmlNode* ind = xml::get_or_add(pPr(true), "w:ind");
    for (const char* a : {"w:leftChars", "w:rightChars", "w:startChars", "w:endChars", "w:firstLineChars",
                          "w:hangingChars", "w:start", "w:end", "w:firstLine", "w:hanging"})
        xml::remove_attr(ind, a);
    xml::set_attr(ind, "w:left", std::to_string(left));
    xml::set_attr(ind, "w:right", std::to_string(right));
    if (first_line < 0)
        xml::set_attr(ind, "w:hanging", std::to_string(-first_line));
    else
        xml::set_attr(ind, "w:firstLine", std::to_string(first_line));
}

void Paragraph::set_auto_spacing_off() const {
    xmlNode* sp = xml::get_or_add(pPr(true), "w:spacing");
    xml::set_attr(sp, "w:beforeAutospacing", "0");
    xml::set_attr(sp, "w:afterAutospacing", "0");
}

void Paragraph::set_tab_stops(const std::vector<TabStop>& stops) const {
    xmlNode* tabs = xml::get_or_add(pPr(true), "w:tabs");
    xml::remove_children(tabs);
    for (const TabStop& t : stops) {
        xmlNode* tab = xml::append(tabs, "w:tab");
        xml::set_attr(tab, "w:val", t.kind == TabStop::Right ? "right" : t.kind == TabStop::Center ? "center" : "left");
        xml::set_attr(tab, "w:pos", std::to_string(t.pos_twips));
    }
}

void Paragraph::set_border(Edge edge, const BorderLine& line) const {
    xmlNode* bdr = xml::get_or_add(pPr(true), "w:pBdr");
    xmlNode* e = xml::get_or_add(bdr, edge == Edge::Top ? "w:top" : "w:bottom");
    xml::set_attr(e, "w:val", "single");
    // Border widths are eighths of a point; the distance from the text is whole points.
    xml::set_attr(e, "w:sz", std::to_string(std::lround(line.width_pt * 8)));
    xml::set_attr(e, "w:space", std::to_string(std::lround(line.space_pt)));
    xml::set_attr(e, "w:color", line.color);
}

bool Paragraph::has_border() const {
    xmlNode* ppr = pPr(false);
    xmlNode* bdr = ppr ? xml::first_child(ppr, "w:pBdr") : nullptr;
    return bdr && !xml::element_children(bdr).empty();
}

bool Paragraph::ends_section() const {
    xmlNode* ppr = pPr(false);
    return ppr && xml::first_child(ppr, "w:sectPr");
}

void Paragraph::clear() const { xml::remove_children_except(p_, "w:pPr"); }

Run Paragraph::add_run(const std::string& text) const {
    xmlNode* r = xml::new_element(p_->doc, "w:r");
    xmlAddChild(p_, r);
    for (xmlNode* n : text_nodes(p_->doc, text::to_u32(text))) xmlAddChild(r, n);
    return Run(r);
}

std::vector<Run> Paragraph::add_field(const std::string& instruction, const std::string& shown) const {
    std::vector<Run> runs;
    auto mark = [&](const char* type) {
        Run r = add_run();
        xml::set_attr(xml::append(r.element(), "w:fldChar"), "w:fldCharType", type);
        runs.push_back(r);
    };
    mark("begin");
    Run instr = add_run();
    xmlNode* t = xml::append(instr.element(), "w:instrText");
    xml::set_attr(t, "xml:space", "preserve");
    xml::set_content(t, instruction);
    runs.push_back(instr);
    mark("separate");
    runs.push_back(add_run(shown));
    mark("end");
    return runs;
}

// ---------------------------------------------------------------------------------------------
// Tables

std::vector<Paragraph> Cell::paragraphs() const {
    std::vector<xmlNode*> ps;
    collect_w_children(tc_, "p", ps);
    std::vector<Paragraph> out;
    for (xmlNode* p : ps) out.emplace_back(p);
    return out;
}

std::vector<Table> Cell::tables() const {
    std::vector<xmlNode*> ts;
    collect_w_children(tc_, "tbl", ts);
    std::vector<Table> out;
    for (xmlNode* t : ts) out.emplace_back(t);
    return out;
}

std::vector<Cell> Row::cells() const {
    std::vector<xmlNode*> cs;
    collect_w_children(tr_, "tc", cs);
    std::vector<Cell> out;
    for (xmlNode* c : cs) out.emplace_back(c);
    return out;
}

std::optional<long> Row::height_twips() const {
    xmlNode* trpr = xml::first_child(tr_, "w:trPr");
    xmlNode* h = trpr ? xml::first_child(trpr, "w:trHeight") : nullptr;
    auto v = h ? xml::attr(h, "w:val") : std::nullopt;
    return v ? std::optional<long>(parse_long(*v)) : std::nullopt;
}

std::optional<std::string> Row::height_rule() const {
    xmlNode* trpr = xml::first_child(tr_, "w:trPr");
    xmlNode* h = trpr ? xml::first_child(trpr, "w:trHeight") : nullptr;
    return h ? xml::attr(h, "w:hRule") : std::nullopt;
}

void Row::set_height(long twips, const std::string& rule) const {
    xmlNode* h = xml::get_or_add(xml::get_or_add(tr_, "w:trPr"), "w:trHeight");
    xml::set_attr(h, "w:val", std::to_string(twips));
    xml::set_attr(h, "w:hRule", rule);
}

xmlNode* Table::tblPr(bool create) const {
    xmlNode* p = xml::first_child(tbl_, "w:tblPr");
    if (!p && create) p = xml::get_or_add(tbl_, "w:tblPr");
    return p;
}

std::vector<Row> Table::rows() const {
    std::vector<xmlNode*> rs;
    collect_w_children(tbl_, "tr", rs);
    std::vector<Row> out;
    for (xmlNode* r : rs) out.emplace_back(r);
    return out;
}

bool Table::autofit() const {
    xmlNode* pr = tblPr(false);
    xmlNode* l = pr ? xml::first_child(pr, "w:tblLayout") : nullptr;
    return !(l && xml::attr(l, "w:type") == std::string("fixed"));
}

void Table::set_autofit(bool on) const {
    xml::set_attr(xml::get_or_add(tblPr(true), "w:tblLayout"), "w:type", on ? "autofit" : "fixed");
}

}  // namespace docx
