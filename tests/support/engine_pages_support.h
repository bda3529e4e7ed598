// Helpers for the tests of tables, page setup and punctuation: documents built from body XML and
// opened with the model, profiles with the optional stages switched on, and small XML queries.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "docx/document.h"
#include "engine/default_profile.h"
#include "engine/format_context.h"
#include "engine/formatter.h"
#include "tests/support/docx_fixture.h"

namespace pages {

// Writes a package from the pkg into `dir` and opens it.
std::unique_ptr<docx::Document> open_package(const std::filesystem::path& dir, const fixture::DocxPackage& pkg,
                                          const std::string& name = "in.docx");
// Body XML with the default A4 section appended.
std::unique_ptr<docx::Document> open_body(const std::filesystem::path& dir, const std::string& body);

// A copy of the default profile with table formatting and punctuation normalisation on.
engine::Profile config_with_stages();

// An engine over a profile that it does not own: keep the profile alive as long as the engine.
struct Engine {
    engine::Profile config;
    std::vector<std::string> logs;
    std::unique_ptr<engine::Formatter> wp;
    explicit Engine(engine::Profile cfg);
    // A context over `doc` with this engine's profile and log, as the pipeline makes one.
    std::unique_ptr<engine::FormatContext> context(docx::Document& doc, bool from_text = false);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
};

// Attribute of the first descendant named `qname` of `node` (empty when either is missing).
std::string attr_of(xmlNode* node, const std::string& qname, const std::string& attr);
// All descendants with the name.
std::vector<xmlNode*> all(xmlNode* node, const std::string& qname);

// A table snippet: rows of cell texts; an empty text makes an empty paragraph.
std::string table_xml(const std::vector<std::vector<std::string>>& rows, const std::string& tblpr = "");

}  // namespace pages
