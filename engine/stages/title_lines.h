// The title-lines stage: the title and subtitle lines the titles stage found get their line styles;
// titles and letterheads lose the bold the source gave them.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/format_context.h"

namespace engine::title_lines {

void run(FormatContext& ctx);

// Bold off on every bold run of the blocks whose role is title or letterhead.
void clear_bold(const FormatContext& ctx);

// The section headers, the per-line log lines and the two line styles of the given lines.
void format_lines(FormatContext& ctx, const std::vector<size_t>& titles,
                  const std::vector<size_t>& subtitles);

}  // namespace engine::title_lines
