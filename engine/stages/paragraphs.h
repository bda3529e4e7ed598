// The paragraphs stage: attachment markers (with their own title and subtitle), the four heading
// levels and body text, for every block no earlier stage claimed.
#pragma once

#include "engine/format_context.h"

namespace engine::paragraphs {

void run(FormatContext& ctx);

}  // namespace engine::paragraphs
