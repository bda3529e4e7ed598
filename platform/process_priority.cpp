// POSIX side of the priority helper; Windows is process_priority_win.cpp.
#include "platform/process_priority.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace platform {

#ifndef _WIN32
void lower_own_priority() noexcept {
    // nice() returns the new value, or -1 with errno set; either way there is nothing to do.
    [[maybe_unused]] int v = ::nice(5);
}
#endif

}  // namespace platform
