// Windows side of the priority helper.
#include <windows.h>

#include "platform/process_priority.h"

namespace platform {

void lower_own_priority() noexcept { ::SetPriorityClass(::GetCurrentProcess(), BELOW_NORMAL_PRIORITY_CLASS); }

}  // namespace platform
