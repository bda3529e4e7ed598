/*
 * Stages a fixture body as a real package in a private temp folder, opens it with the document
 * model and runs only the pipeline's block stages over a FormatContext whose logger appends to the
 * Staged record. After the run, the context's blocks, title and subtitle indices and roles are
 * copied into Staged, and the accessors read block i back as serialised XML or text. Staged keeps
 * the open document and its folder together, and its destructor closes the one before deleting the
 * other.
 */
#include "tests/support/engine_harness.h"

#include <libxml/tree.h>

#include "docx/xml_writer.h"
#include "tests/support/docx_fixture.h"
#include "text/unicode.h"

namespace harness {

namespace fs = std::filesystem;

// A null node gives an empty string, which is how ppr reports a paragraph without a w:pPr.
std::string node_xml(const xmlNode* n) {
    return n ? docx::xml::dump(n) : "";
}

// Any block that is not a Paragraph is taken to be a Table; std::get would throw
// bad_variant_access for any other alternative.
static xmlNode* element_of(const docx::Block& b) {
    if (const auto* p = std::get_if<docx::Paragraph>(&b)) return p->element();
    return std::get<docx::Table>(b).element();
}

// The document is released first so the package is closed before its folder goes; the error_code
// keeps a failed removal from throwing out of the destructor.
Staged::~Staged() {
    doc.reset();
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
}

// blocks.at throws out_of_range for an index past the end, and the paragraph accessors below throw
// when block i is a table.
std::string Staged::xml(size_t i) const { return node_xml(element_of(blocks.at(i))); }

std::string Staged::ppr(size_t i) const {
    return node_xml(std::get<docx::Paragraph>(blocks.at(i)).pPr(false));
}

std::vector<std::string> Staged::runs(size_t i) const {
    std::vector<std::string> out;
    for (const auto& r : std::get<docx::Paragraph>(blocks.at(i)).runs()) out.push_back(node_xml(r.element()));
    return out;
}

std::string Staged::text(size_t i) const { return std::get<docx::Paragraph>(blocks.at(i)).text(); }

std::vector<std::string> Staged::lines_starting(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& l : logs)
        if (text::starts_with(l, prefix)) out.push_back(l);
    return out;
}

std::unique_ptr<Staged> run_stages(const std::string& body, bool from_txt, const engine::Profile& config,
                                   const std::set<std::string_view>& left_out) {
    auto st = std::make_unique<Staged>();
    st->config = config;
    st->dir = fixture::temp_dir("qf_stage_");
    fs::path path = st->dir / "in.docx";
    fixture::write_body(path, body);
    st->doc = docx::Document::open(path);

    // The logger captures the raw Staged pointer, which stays valid because st owns the Staged
    // beyond this call.
    engine::FormatContext ctx(*st->doc, st->config,
                              [s = st.get()](const std::string& line) { s->logs.push_back(line); }, from_txt);
    engine::run_stages(ctx, {.block_stages_only = true, .left_out = left_out});
    // The results are copied out because ctx is local and ends with this function.
    st->blocks = ctx.blocks;
    st->titles = ctx.titles;
    st->subtitles = ctx.subtitles;
    st->roles = ctx.roles;
    return st;
}

// For example, {{"a", ""}, {"b", "<w:b/>"}} gives a w:p with two runs made by fixture::r; w:pPr is
// written only when ppr is not empty.
std::string para(const std::vector<std::pair<std::string, std::string>>& runs, const std::string& ppr) {
    std::string out = "<w:p>";
    if (!ppr.empty()) out += "<w:pPr>" + ppr + "</w:pPr>";
    for (const auto& [t, rpr] : runs) out += fixture::r(t, rpr);
    return out + "</w:p>";
}

}  // namespace harness
