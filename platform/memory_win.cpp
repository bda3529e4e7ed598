// Windows: page faults on fresh memory are cheap enough there; nothing to do.
#include "platform/memory.h"

namespace platform {

void prefault_heap(std::size_t) noexcept {}

}  // namespace platform
