/*
 * Holds the ordered stage list and runs it over a FormatContext. run_stages runs each stage the
 * filter admits, with the observer called before and after it, and then calls settle_roles.
 * settle_roles gives roles only to blocks that no stage claimed, so it must come after every
 * stage.
 */
#include "engine/pipeline.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "engine/formatting.h"
#include "engine/stages/captions.h"
#include "engine/stages/chars_per_line.h"
#include "engine/stages/official_elements.h"
#include "engine/stages/page_setup.h"
#include "engine/stages/paragraphs.h"
#include "engine/stages/punctuation.h"
#include "engine/stages/tables.h"
#include "engine/stages/title_lines.h"
#include "engine/stages/titles.h"

namespace engine {

const std::vector<Stage>& stages() {
    // Built once, on the first call. The order of this list is the order the stages run in.
    static const std::vector<Stage> list = {
        {"punctuation", true, punctuation::run},
        {"official_elements", false, official_elements::run},
        {"captions", false, captions::run},
        {"titles", false, titles::run},
        {"title_lines", false, title_lines::run},
        {"paragraphs", false, paragraphs::run},
        {"tables", true, tables::run},
        {"page_setup", true, page_setup::run},
        // After the page setup: it follows each section's final text width.
        {"chars_per_line", true, chars_per_line::run},
    };
    return list;
}

void run_stages(FormatContext& ctx, const StageFilter& filter, const StageObserver& observe) {
    const auto& list = stages();
    // Every left-out name is checked before any stage runs, so a misspelt name throws without
    // leaving the document half formatted.
    for (std::string_view name : filter.left_out) {
        bool known = std::any_of(list.begin(), list.end(), [&](const Stage& s) { return s.name == name; });
        if (!known) throw std::invalid_argument("no pipeline stage is named " + std::string(name));
    }
    for (const Stage& s : list) {
        if (filter.block_stages_only && s.whole_document) continue;
        if (filter.left_out.count(s.name)) continue;
        if (observe) observe(s.name, false);
        s.run(ctx);
        if (observe) observe(s.name, true);
    }
    settle_roles(ctx);
}

void settle_roles(FormatContext& ctx) {
    for (size_t i = 0; i < ctx.blocks.size(); ++i) {
        if (ctx.claimed(i)) continue;
        // A block that is not a paragraph is taken as a table. A paragraph whose trimmed text is
        // empty, such as one holding only spaces, becomes Blank.
        const auto* p = std::get_if<docx::Paragraph>(&ctx.blocks[i]);
        if (!p)
            ctx.set_role(i, Role::Table);
        else
            ctx.set_role(i, trim_text(p->text()).stripped.empty() ? Role::Blank : Role::Body);
    }
}

}  // namespace engine
