/*
 * Builds one formatting pass's shared state: the blocks are read once, every role starts as None,
 * and colour is off for plain-text input.
 */
#include "engine/format_context.h"

namespace engine {

// Relies on blocks being declared before roles, since roles is sized from blocks and members are
// initialised in declaration order.
FormatContext::FormatContext(docx::Document& document, const Profile& profile_, LogCallback log_callback_,
                             bool from_text_)
    : doc(document),
      profile(profile_),
      log_callback(std::move(log_callback_)),
      blocks(document.blocks()),
      roles(blocks.size(), Role::None),
      from_text(from_text_),
      apply_color(!from_text_) {}

}  // namespace engine
