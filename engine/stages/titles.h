// The titles stage: finds the document's title and subtitle lines (from the end of the heading
// block on), drops the lines the official-elements stage laid out, takes a title typed flush left
// when no centred one is left, and claims the lines in the roles.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/format_context.h"

namespace engine::titles {

void run(FormatContext& ctx);

// The finder's lines less the blocks the official-elements stage laid out (the finder takes the
// first centred paragraph, which may be a signature); the flush-left title when none is left.
void settle(const FormatContext& ctx, std::vector<size_t>& titles, std::vector<size_t>& subtitles);

}  // namespace engine::titles
