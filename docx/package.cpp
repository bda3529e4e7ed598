// The package: parts read and parsed on first use, relationships, content types, the limits a
// main part must keep, and writing the package back through a temporary file.
#include "docx/package.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "docx/error.h"
#include "docx/xml.h"
#include "docx/xml_writer.h"
#include "docx/zip.h"
#include "platform/fs.h"

namespace docx {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRelOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";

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

}  // namespace

Package::Package() = default;
Package::~Package() { parts_.clear(); }

std::string Package::name() const {
    return !shown_.empty() ? shown_ : path_.empty() ? "新文档" : display_name(path_);
}

std::string Package::main_dir() const { return part_dir(main_name_); }

void Package::open(const fs::path& path, unsigned long long max_part_bytes, const std::string& shown,
                   bool large_text) {
    path_ = path;
    max_part_bytes_ = max_part_bytes;
    shown_ = shown;
    large_text_ = large_text;
    std::error_code ec;
    if (!fs::exists(path, ec)) throw DocxError("找不到文件：" + platform::path_string(path));
    if (fs::is_directory(path, ec)) throw DocxError("无法打开“" + name() + "”：这是一个文件夹，不是 Word 文档。");
    try {
        src_ = std::make_unique<zip::Reader>(path);
    } catch (const zip::ZipError& e) {
        if (e.kind() == zip::ZipError::Kind::cannot_open)
            throw DocxError("无法打开文件“" + name() + "”：没有读取权限或文件正被占用。");
        throw DocxError("无法打开文件“" + name() +
                        "”：它不是有效的 Word 文档（.docx），或文件已损坏。请用 Word 或 WPS 打开后另存为 .docx 再试。");
    }
    const auto& entries = src_->entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string& entry = entries[i].name;
        if (entry.empty() || entry.back() == '/') continue;
        if (parts_.count(entry)) continue;  // a duplicated entry: the first one wins
        auto p = std::make_unique<Part>();
        p->name = entry;
        p->src_index = i;
        order_.push_back(entry);
        parts_[entry] = std::move(p);
    }
    if (auto main = rel_target("", kRelOfficeDocument)) main_name_ = *main;
    Part* main = get(main_name_);
    if (!main)
        throw DocxError("无法打开文件“" + name() + "”：文档包中没有正文部分（" + main_name_ +
                        "），它不是有效的 Word 文档。");
    main->dirty = true;
}

void Package::save(const fs::path& path) {
    auto fail = [&](const std::string& why) { throw DocxError("无法保存文件“" + display_name(path) + "”：" + why); };
    try {
        platform::replace_file(path, [&](const fs::path& tmp) {
            std::string error = write_parts(tmp);
            if (!error.empty()) fail(error);
        });
    } catch (const fs::filesystem_error& e) {
        fail("无法替换目标文件（" + e.code().message() + "），文件可能正被其他程序打开。");
    }
    for (auto& [part_name, p] : parts_)
        if (p->xml && !p->src_index) p->dirty = true;
}

void Package::close_source() { src_.reset(); }

xmlDoc* Package::parse(const std::string& part_name, const std::string& bytes) const {
    xmlSetStructuredErrorFunc(nullptr, silent_xml_error);
    // No network, no DTD loading, no entity substitution; whitespace text is kept as it is.
    // Our own working copy of a plain text may hold a paragraph beyond libxml2's usual limit of
    // 10 MB for one text node; documents from outside keep every limit.
    int options = XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR;
    if (large_text_) options |= XML_PARSE_HUGE;
    xmlDoc* d = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), part_name.c_str(), nullptr, options);
    if (!d) {
        const xmlError* e = xmlGetLastError();
        std::string where = e && e->line > 0 ? "（第 " + std::to_string(e->line) + " 行）" : "";
        // The parser's own limits say so, with the limit they hit.
        const std::string message = e && e->message ? e->message : "";
        if (message.find("Excessive depth") != std::string::npos)
            throw DocxError("无法读取文件“" + name() + "”：其中的 " + part_name + " 嵌套超过 " +
                            std::to_string(xmlParserMaxDepth) +
                            " 层，超出了可处理的上限，Word 不会写出这样的文档。请在 WPS 或 Word 中打开后另存为 .docx 再试。");
        if (message.find("huge text node") != std::string::npos || message.find("Huge input lookup") != std::string::npos)
            throw DocxError("无法读取文件“" + name() + "”：其中的 " + part_name +
                            " 有一段超过 10 MB 的连续文字，超出了可处理的上限。请把文档拆分成几份后再试。");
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
void Package::check_size(std::string_view xml) const {
    MarkupCounts n = count_markup(xml);
    auto refuse = [&](size_t count, size_t limit, const char* what) {
        throw DocxError("文档过大：“" + name() + "”有 " + std::to_string(count) + " 个" + what + "，超过可处理的上限 " +
                        std::to_string(limit) + " 个。请把文档拆分成几份后再试。");
    };
    if (n.paragraphs > kMaxParagraphs) refuse(n.paragraphs, kMaxParagraphs, "段落");
    if (n.sections > kMaxSections) refuse(n.sections, kMaxSections, "分节");
    if (n.elements > kMaxElements) refuse(n.elements, kMaxElements, "XML 元素");
}

std::string Package::read_entry(const std::string& part_name, size_t index) {
    if (!src_) throw DocxError("无法读取文件“" + name() + "”中的 " + part_name + "：原文件已关闭。");
    try {
        return src_->read(index, max_part_bytes_);
    } catch (const zip::ZipError& e) {
        using K = zip::ZipError::Kind;
        if (e.kind() == K::too_large)
            throw DocxError("无法读取文件“" + name() + "”：其中的 " + part_name + " 解压后超过 " +
                            (max_part_bytes_ >= 1024 * 1024 ? std::to_string(max_part_bytes_ / (1024 * 1024)) + " MB"
                                                           : std::to_string(max_part_bytes_) + " 字节") +
                            "，已停止读取。");
        if (e.kind() == K::unsupported)
            throw DocxError("无法读取文件“" + name() + "”：无法解压其中的 " + part_name + "，文件可能已损坏或已加密。");
        throw DocxError("无法读取文件“" + name() + "”：解压其中的 " + part_name + " 时出错，文件可能已损坏。");
    }
}

Part* Package::find(const std::string& part_name) {
    auto it = parts_.find(part_name);
    return it == parts_.end() ? nullptr : it->second.get();
}

// The part, parsed on first use; nullptr when the package has no such part.
Part* Package::get(const std::string& part_name) {
    Part* p = find(part_name);
    if (!p) return nullptr;
    if (!p->xml) {
        if (!p->src_index) return nullptr;
        std::string bytes = read_entry(part_name, static_cast<size_t>(*p->src_index));
        if (part_name == main_name_) check_size(bytes);
        p->xml = parse(part_name, bytes);
        if (part_name == main_name_) xml::hold_values(xmlDocGetRootElement(p->xml));
    }
    return p;
}

void Package::replace_content(Part& part, const std::string& part_name, const std::string& content) {
    xmlDoc* fresh = parse(part_name, content);
    if (part.xml) xmlFreeDoc(part.xml);
    part.xml = fresh;
    part.dirty = true;
}

Part* Package::add_new(const std::string& part_name, const char* content) {
    auto p = std::make_unique<Part>();
    p->name = part_name;
    p->xml = parse(part_name, content);
    p->dirty = true;
    Part* raw = p.get();
    if (!find(part_name)) order_.push_back(part_name);
    parts_[part_name] = std::move(p);
    return raw;
}

const Package::RelIndex* Package::rels_of(const std::string& source) {
    if (auto it = rel_index_.find(source); it != rel_index_.end()) return &it->second;
    Part* rels = get(rels_name_for(source));
    if (!rels || !rels->root()) return nullptr;
    RelIndex& ix = rel_index_[source];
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
std::optional<std::string> Package::rel_target(const std::string& source, const char* type) {
    const RelIndex* ix = rels_of(source);
    if (!ix) return std::nullopt;
    auto it = ix->by_type.find(type);
    return it == ix->by_type.end() ? std::nullopt : std::optional<std::string>(it->second);
}

std::optional<std::string> Package::rel_target_by_id(const std::string& source, const std::string& id) {
    const RelIndex* ix = rels_of(source);
    if (!ix) return std::nullopt;
    auto it = ix->by_id.find(id);
    return it == ix->by_id.end() ? std::nullopt : std::optional<std::string>(it->second);
}

// Adds a relationship from the main part; returns its id.
std::string Package::add_rel(const char* type, const std::string& target) {
    rel_index_.erase(main_name_);
    std::string rels_name = rels_name_for(main_name_);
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
    std::string dir = part_dir(main_name_);
    std::string rel = target.rfind(dir, 0) == 0 ? target.substr(dir.size()) : "/" + target;
    xmlSetProp(r, BAD_CAST "Target", BAD_CAST rel.c_str());
    return id;
}

// Writes the whole package to `tmp`; gives what went wrong, or "" when all went well.
std::string Package::write_parts(const fs::path& tmp) {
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
        for (size_t i = 0; out && i < order_.size(); ++i) {
            const std::string& name = order_[i];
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
            } else if (p && p->src_index && !src_) {
                error = "原文件已关闭，无法复制其中的 " + name + "。";
                break;
            } else if (p && p->src_index) {
                try {
                    out->copy_entry(*src_, static_cast<size_t>(*p->src_index));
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
        else if (e.kind() == K::too_large)
            error = "原文件中有一部分解压后过大（可能是恶意构造的文件），无法复制到新文档。请用 Word 或 WPS 打开原文件另存后再试。";
        else
            error = "写入时出错，请检查磁盘空间和写入权限。";
    }
    return error;
}

void Package::add_override(const std::string& part_name, const char* content_type) {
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

}  // namespace docx
