// Memory set-up for a short-lived worker process.
#pragma once

#include <cstddef>

namespace platform {

// The glibc tunable that puts the heap on transparent huge pages; set for workers by
// worker_environment (process.h).
inline constexpr char kHugePageHeapTunable[] = "glibc.malloc.hugetlb=1";

// Makes the first `bytes` of heap that the process will use resident in one step, and keeps them:
// taking them one page fault at a time cost about 10 microseconds a page on the virtual machines we
// measured (a third of a small job's time), populating them in one call well under one. The heap
// then stays grown (freed memory is not returned to the system), which suits a process that does
// one job and ends. Best effort: where the system offers no way to populate memory, nothing happens.
// On small pages at least 2 MB are made resident, what even a short job touches.
//
// On Linux with glibc, a process started with kHugePageHeapTunable in GLIBC_TUNABLES (as the
// service starts its workers) also has its program break moved to a 2 MiB boundary before its first
// allocation, so that its whole heap lies on transparent huge pages (see memory.cpp).
void prefault_heap(std::size_t bytes) noexcept;

}  // namespace platform
