// The captions stage: figure and table captions next to pictures and tables.
#pragma once

#include "engine/format_context.h"

namespace engine::captions {

void run(FormatContext& ctx);

}  // namespace engine::captions
