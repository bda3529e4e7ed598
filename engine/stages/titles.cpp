/*
 * Fills ctx.titles and ctx.subtitles from the title finder, starting at the end of the official
 * heading block. It then settles them against the laid-out official elements and records their
 * roles.
 */
#include "engine/stages/titles.h"

#include <optional>
#include <string>
#include <tuple>

#include "engine/title_finder.h"

namespace engine::titles {

void settle(const FormatContext& ctx, std::vector<size_t>& titles, std::vector<size_t>& subtitles) {
    std::optional<size_t> flush_left;
    // Keeps the last block that the official elements mark as a title.
    for (auto [i, e] : ctx.official.elements)
        if (e == Element::Title) flush_left = i;
    auto laid_out = [&](size_t i) {
        auto e = ctx.official.element_at(i);
        return e && *e != Element::Title;
    };
    // A laid-out first line clears every title, not just that one, since the lines after it were
    // grown from it.
    if (!titles.empty() && laid_out(titles.front())) titles.clear();
    std::erase_if(titles, laid_out);
    std::erase_if(subtitles, laid_out);
    // Subtitles are kept only under a title the finder left; the flush-left title gets none.
    if (titles.empty()) subtitles.clear();
    if (titles.empty() && flush_left) {
        ctx.log("  > 在块 " + std::to_string(*flush_left + 1) + " 发现顶格书写的公文标题。");
        titles.push_back(*flush_left);
    }
}

void run(FormatContext& ctx) {
    std::tie(ctx.titles, ctx.subtitles) =
        find_titles(ctx, ctx.blocks, ctx.from_text, ctx.official.heading_end);
    settle(ctx, ctx.titles, ctx.subtitles);
    for (size_t i : ctx.titles) ctx.set_role(i, Role::Title);
    for (size_t i : ctx.subtitles) ctx.set_role(i, Role::Subtitle);
}

}  // namespace engine::titles
