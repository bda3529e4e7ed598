// The document: opening and saving its package, the body's blocks and sections, new paragraphs,
// the settings' even-and-odd switch, and the footer parts sections refer to.
#include "docx/document.h"

#include <map>
#include <unordered_map>

#include "docx/blank_package.h"
#include "docx/internal.h"
#include "docx/part.h"
#include "platform/fs.h"

namespace docx {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRelSettings = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings";
constexpr const char* kRelFooter = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer";
constexpr const char* kCtFooter = "application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml";
constexpr const char* kCtSettings = "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml";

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

struct Document::Impl {
    Package package;
    // Footer references sections inherit, by kind and section (see Document::footer_reference).
    std::map<std::string, std::unordered_map<const xmlNode*, xmlNode*>> inherited_footers;
};

Document::Document() : impl_(std::make_unique<Impl>()) {}
Document::~Document() = default;

std::unique_ptr<Document> Document::open(const fs::path& path, unsigned long long max_part_bytes,
                                         const std::string& shown, bool large_text) {
    std::unique_ptr<Document> doc(new Document());
    doc->source_ = path;
    Package& pkg = doc->impl_->package;
    pkg.open(path, max_part_bytes, shown, large_text);
    xmlNode* root = pkg.find(pkg.main_name())->root();
    // Strict Open XML: the same document under other namespace names, which Word writes when
    // asked to ("Strict Open XML 文档").
    if (root && root->ns && root->ns->href &&
        std::string_view(reinterpret_cast<const char*>(root->ns->href)).starts_with("http://purl.oclc.org/ooxml/"))
        throw DocxError("无法打开文件“" + pkg.name() +
                        "”：它是严格（Strict）格式的 Word 文档，本程序只能处理常规格式。请在 Word 中打开它，"
                        "选择“另存为”，保存类型选“Word 文档 (*.docx)”（不要选“Strict Open XML 文档”），再用新文件重试。");
    if (!xml::is(root, "w:document") || !xml::first_child(root, "w:body"))
        throw DocxError("无法打开文件“" + pkg.name() + "”：正文部分缺少 w:body，它不是有效的 Word 文档。");
    return doc;
}

std::unique_ptr<Document> Document::create_new() {
    std::unique_ptr<Document> doc(new Document());
    fill_blank_package(doc->impl_->package);
    return doc;
}

void Document::save(const fs::path& path) { impl_->package.save(path); }
void Document::close_source() { impl_->package.close_source(); }

xmlDoc* Document::xml_doc() const { return impl_->package.find(impl_->package.main_name())->xml; }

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
    Package& pkg = impl_->package;
    auto target = pkg.rel_target(pkg.main_name(), kRelSettings);
    if (!target) return false;
    Part* s = pkg.get(*target);
    if (!s || !s->root()) return false;
    xmlNode* e = xml::first_child(s->root(), "w:evenAndOddHeaders");
    return e && detail::is_on(e);
}

void Document::set_even_and_odd_headers(bool on) {
    Package& pkg = impl_->package;
    Part* s = nullptr;
    if (auto target = pkg.rel_target(pkg.main_name(), kRelSettings)) s = pkg.get(*target);
    if (!s) {
        std::string name = pkg.main_dir() + "settings.xml";
        if (pkg.find(name)) name = pkg.main_dir() + "settings" + platform::random_suffix(6) + ".xml";
        s = pkg.add_new(name, R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                              "\n"
                              R"(<w:settings xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"/>)");
        pkg.add_rel(kRelSettings, name);
        pkg.add_override(name, kCtSettings);
    }
    s->dirty = true;
    if (on)
        detail::set_on_off(s->root(), "w:evenAndOddHeaders", true);
    else if (xmlNode* e = xml::first_child(s->root(), "w:evenAndOddHeaders"))
        xml::remove(e);
}

Part* Document::footer_part_for(xmlNode* ref) {
    auto id = xml::attr(ref, "r:id");
    if (!id) return nullptr;
    Package& pkg = impl_->package;
    auto target = pkg.rel_target_by_id(pkg.main_name(), *id);
    if (!target) return nullptr;
    // A footer reference must lead to a footer part: one that leads to the main part, the content
    // types or any other part would have the page number written into that part, and the result
    // would not open.
    Part* p = *target == pkg.main_name() ? nullptr : pkg.get(*target);
    if (!p && pkg.find(*target) == nullptr) return nullptr;
    if (!p || xml::w_name(p->root()) != "ftr")
        throw DocxError("无法处理文件“" + pkg.name() + "”：它的页脚关系指向了不是页脚的部件（" + *target +
                        "），文件已损坏。请在 WPS 或 Word 中打开后另存为 .docx 再试。");
    p->dirty = true;
    return p;
}

std::string Document::add_footer_part() {
    Package& pkg = impl_->package;
    std::string dir = pkg.main_dir();
    int n = 1;
    while (pkg.find(dir + "footer" + std::to_string(n) + ".xml")) ++n;
    std::string name = dir + "footer" + std::to_string(n) + ".xml";
    pkg.add_new(name, R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                      "\n"
                      R"(<w:ftr xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><w:p/></w:ftr>)");
    pkg.add_override(name, kCtFooter);
    return pkg.add_rel(kRelFooter, name);
}

xmlNode* Document::related_part_root(const std::string& rel_type) {
    Package& pkg = impl_->package;
    auto target = pkg.rel_target(pkg.main_name(), rel_type.c_str());
    Part* p = target ? pkg.get(*target) : nullptr;
    return p ? p->root() : nullptr;
}

void Document::replace_related_part(const std::string& rel_type, const std::string& xml) {
    Package& pkg = impl_->package;
    auto target = pkg.rel_target(pkg.main_name(), rel_type.c_str());
    Part* p = target ? pkg.find(*target) : nullptr;
    if (!p) return;
    pkg.replace_content(*p, *target, xml);
}

xmlNode* Document::footer_reference(xmlNode* sectPr, const std::string& kind) {
    if (xmlNode* own = detail::own_footer_reference(sectPr, kind)) return own;
    // Sections are asked in order: the walk back stops at the previous section, whose answer is
    // remembered, so a document of many sections is read once, not once per section.
    auto& memo = impl_->inherited_footers[kind];
    if (auto it = memo.find(sectPr); it != memo.end()) return it->second;
    xmlNode* found = nullptr;
    for (xmlNode* s = previous_section(sectPr); s && !found; s = previous_section(s)) {
        if (xmlNode* r = detail::own_footer_reference(s, kind))
            found = r;
        else if (auto it = memo.find(s); it != memo.end())
            found = it->second;
    }
    if (found) memo[sectPr] = found;
    return found;
}

void Document::forget_inherited_footers() { impl_->inherited_footers.clear(); }

}  // namespace docx
