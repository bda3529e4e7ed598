// Runs the engine's recognition and paragraph stages over a fixture document in memory, through
// the pipeline's own stage list, and exposes the log lines and the XML written.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "docx/document.h"
#include "engine/default_profile.h"
#include "engine/error.h"
#include "engine/format_context.h"
#include "engine/pipeline.h"

namespace harness {

struct Staged {
    ~Staged();
    std::filesystem::path dir;  // holds the input package while the document is open
    engine::Profile config;
    std::vector<std::string> logs;
    std::unique_ptr<docx::Document> doc;
    std::vector<docx::Block> blocks;
    std::vector<size_t> titles, subtitles;
    std::vector<engine::Role> roles;  // every block's, as the pipeline left them

    // Serialised XML of block i, of its w:pPr ("" when it has none), and of each of its runs.
    std::string xml(size_t i) const;
    std::string ppr(size_t i) const;
    std::vector<std::string> runs(size_t i) const;
    std::string text(size_t i) const;
    // Log lines that begin with `prefix`.
    std::vector<std::string> lines_starting(const std::string& prefix) const;
};

// Builds a package whose body is `body` (plus an A4 section) and runs the pipeline's block stages
// on it (every stage but the whole-document ones), leaving out the stages named in `left_out`.
std::unique_ptr<Staged> run_stages(const std::string& body, bool from_txt = false,
                                   const engine::Profile& config = engine::default_profile(),
                                   const std::set<std::string_view>& left_out = {});

// A paragraph of several runs: each pair is (text, inner rPr XML).
std::string para(const std::vector<std::pair<std::string, std::string>>& runs, const std::string& ppr = "");

std::string node_xml(const xmlNode* n);

}  // namespace harness
