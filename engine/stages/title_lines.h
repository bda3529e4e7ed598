// The title-lines stage: the title and subtitle lines the titles stage found get their line styles.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/format_context.h"

namespace engine::title_lines {

void run(FormatContext& ctx);

// The section headers, the per-line log lines and the two line styles of the given lines.
void format_lines(FormatContext& ctx, const std::vector<size_t>& titles,
                  const std::vector<size_t>& subtitles);

}  // namespace engine::title_lines
