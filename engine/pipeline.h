// The pipeline: the stages format_document runs on the opened document, in their order, each one
// unit under engine/stages/ with a run(FormatContext&). A new stage is one more entry in the list
// (pipeline.cpp) and runs in the formatter, the tests' harness and the benchmarks alike.
#pragma once

#include <functional>
#include <set>
#include <string_view>
#include <vector>

#include "engine/format_context.h"

namespace engine {

struct Stage {
    std::string_view name;
    // Works on the whole document rather than recognising or formatting the body's blocks (punctuation,
    // tables, page setup, characters per line): tests and benchmarks of the block stages leave these out.
    bool whole_document;
    void (*run)(FormatContext& ctx);
};

// The stages in their order.
const std::vector<Stage>& stages();

// Which stages run_stages runs: all of them but those named, and, when `block_stages_only`, none of
// the whole-document ones.
struct StageFilter {
    bool block_stages_only = false;
    std::set<std::string_view> left_out;
};

// Called right before (done = false) and right after (done = true) each stage that runs: the
// benchmark times the stages with it.
using StageObserver = std::function<void(std::string_view stage, bool done)>;

// Runs the stages in order, skipping what the filter leaves out, then gives every block that no
// stage claimed its role (settle_roles). A name in `left_out` that is no stage's throws
// std::invalid_argument.
void run_stages(FormatContext& ctx, const StageFilter& filter = {}, const StageObserver& observe = {});

// Every block still without a role gets the one it is: a table, a blank paragraph, or body text
// (a paragraph that no stage formatted, such as text between an attachment marker and its title).
void settle_roles(FormatContext& ctx);

}  // namespace engine
