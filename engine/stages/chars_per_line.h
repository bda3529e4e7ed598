// The chars-per-line stage: main-text lines of a fixed number of characters.
#pragma once

#include "engine/format_context.h"

namespace engine::chars_per_line {

void run(FormatContext& ctx);

}  // namespace engine::chars_per_line
