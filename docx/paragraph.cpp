// A paragraph's content: its runs and text, new runs and fields, and what it holds.
#include "docx/paragraph.h"

#include "docx/internal.h"
#include "docx/xml.h"
#include "text/unicode.h"

namespace docx {

xmlNode* Paragraph::pPr(bool create) const { return detail::own_properties(p_, "w:pPr", create); }

xmlNode* Paragraph::property(const char* qname) const {
    xmlNode* ppr = pPr(false);
    return ppr ? xml::first_child(ppr, qname) : nullptr;
}

std::vector<Run> Paragraph::runs() const {
    std::vector<Run> out;
    detail::collect_runs(p_, out);
    return out;
}

// Only the runs that runs() yields are read, so text inside deletions is left out.
std::string Paragraph::text() const {
    std::string out;
    for (const Run& r : runs()) detail::append_run_text(r.element(), out);
    return out;
}

// The size is checked before each run, so the result can overshoot: runs "abc" and "defg" with
// `bytes` 4 give "abcdefg", since 3 is still under 4 when the second run is added.
std::string Paragraph::text_start(size_t bytes) const {
    std::string out;
    for (const Run& r : runs()) {
        if (out.size() >= bytes) break;
        detail::append_run_text(r.element(), out);
    }
    return out;
}

// The first child that decides ends the scan. Any w:br answers at once, true only for w:type
// "page", so a plain line break gives false. A character child or a non-empty w:t gives false.
// Properties and empty w:t are passed over.
bool Paragraph::starts_with_page_break() const {
    for (const Run& r : runs()) {
        for (xmlNode* c = r.element()->children; c; c = c->next) {
            if (xml::w_name(c) == "br") return xml::attr(c, "w:type") == std::string("page");
            RunChild k = run_child(c);
            if (k.kind == RunChild::character) return false;
            if (k.kind == RunChild::text && !xml::content(c).empty()) return false;
        }
    }
    return false;
}

// w:pPr stays, and with it any w:sectPr inside it.
void Paragraph::clear() const { xml::remove_children_except(p_, "w:pPr"); }

// The run is appended as the paragraph's last child, without w:rPr. The text is widened to UTF-32
// for detail::text_nodes.
Run Paragraph::add_run(const std::string& text) const {
    xmlNode* r = xml::new_element(p_->doc, "w:r");
    xmlAddChild(p_, r);
    for (xmlNode* n : detail::text_nodes(p_->doc, text::to_u32(text))) xmlAddChild(r, n);
    return Run(r);
}

// Returns five runs in order: begin, instruction, separator, result, end. xml:space="preserve"
// keeps spaces around the instruction.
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

// The seven runs are `before`, the field's five runs, then `after`.
std::vector<Run> Paragraph::add_page_number_field(const std::string& before, const std::string& after) const {
    std::vector<Run> runs{add_run(before)};
    for (const Run& r : add_field("PAGE", "1")) runs.push_back(r);
    runs.push_back(add_run(after));
    return runs;
}

bool Paragraph::has_field_codes() const { return has_descendant("w:fldChar") || has_descendant("w:instrText"); }

bool Paragraph::has_drawing_or_picture() const { return has_descendant("w:drawing") || has_descendant("w:pict"); }

bool Paragraph::has_embedded_object() const { return has_descendant("w:object"); }

// A w:pBdr with no child elements names no edge, so it counts as no border.
bool Paragraph::has_border() const {
    xmlNode* bdr = property("w:pBdr");
    return bdr && !xml::element_children(bdr).empty();
}

// A paragraph whose section properties come only from elsewhere gives false; only its own w:pPr is
// searched.
bool Paragraph::ends_section() const { return property("w:sectPr") != nullptr; }

}  // namespace docx
