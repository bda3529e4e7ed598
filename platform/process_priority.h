// Scheduling priority for background work: a worker process lowers its own priority a little, so
// the interactive process (pings, page files) stays responsive while several jobs keep every core
// busy.
#pragma once

namespace platform {

// Lowers the calling process's priority one step: POSIX nice +5 (on Linux it applies to the calling
// thread and to the threads and children it starts afterwards, so call it before starting any);
// Windows the below-normal priority class. Best effort: a refusal is ignored.
void lower_own_priority() noexcept;

}  // namespace platform
