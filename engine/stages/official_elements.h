// The official-elements stage: recognises the elements of an official document (heading block,
// addressee, attachment note, signature, date, note, end block, a title typed flush left), keeps
// what it found in the context, and lays each element out; a flush-left title is left to the title
// stages.
#pragma once

#include "engine/format_context.h"

namespace engine::official_elements {

void run(FormatContext& ctx);

}  // namespace engine::official_elements
