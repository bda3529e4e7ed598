// Linux with glibc populates the heap; elsewhere (and on Windows, memory_win.cpp) this is a no-op.
#include "platform/memory.h"

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#endif

namespace platform {

#ifndef _WIN32
void prefault_heap(std::size_t bytes) noexcept {
#if defined(__linux__) && defined(__GLIBC__) && defined(MADV_POPULATE_WRITE)
    if (bytes == 0) return;
    // The block comes from the main heap (not a mapping of its own), and when freed it joins the
    // top of the heap, which is not trimmed: later allocations are carved from resident pages.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes + (1 << 20)));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(bytes * 4));
    void* block = std::malloc(bytes);
    if (!block) return;
    const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(block) + page - 1) & ~(page - 1);
    std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(page - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);  // 5.14+
    std::free(block);
#else
    (void)bytes;
#endif
}
#endif

}  // namespace platform
