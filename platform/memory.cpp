// Linux with glibc populates the heap; elsewhere (and on Windows, memory_win.cpp) this is a no-op.
#include "platform/memory.h"

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#endif

#if defined(__linux__) && defined(__GLIBC__)
namespace {

// Set when the break was moved: the heap then grows in huge pages, the first of them taken as soon
// as anything is allocated.
bool heap_on_huge_pages = false;

// On the virtual machines we measured, the first touch of each 4 KiB page costs 7 to 15
// microseconds (the hypervisor fills its own page tables page by page), while a 2 MiB huge page
// is taken in one step. glibc puts its heap on transparent huge pages when the process runs with
// glibc.malloc.hugetlb=1 (the workers' environment), but a huge page needs a 2 MiB-aligned range,
// and the heap starts wherever the kernel placed the program break: the first megabyte or two,
// where a small job does all its work, ended up on 4 KiB pages. Moving the break to the next 2 MiB
// boundary before anything is allocated puts the whole heap on huge pages (what is skipped is
// address space only, never touched). It runs from .preinit_array, before any constructor can
// allocate, and only in that environment.
void align_break_for_huge_pages(int, char**, char** envp) {
    bool huge_heap = false;
    for (char** e = envp; e && *e; ++e)
        if (std::strncmp(*e, "GLIBC_TUNABLES=", 15) == 0 && std::strstr(*e, platform::kHugePageHeapTunable)) huge_heap = true;
    if (!huge_heap) return;
    constexpr std::uintptr_t kHuge = 2u << 20;
    void* current = ::sbrk(0);
    if (current == reinterpret_cast<void*>(-1)) return;
    std::uintptr_t at = reinterpret_cast<std::uintptr_t>(current);
    std::uintptr_t aligned = (at + kHuge - 1) & ~(kHuge - 1);
    if (aligned > at && ::sbrk(static_cast<std::intptr_t>(aligned - at)) == reinterpret_cast<void*>(-1)) return;
    heap_on_huge_pages = true;
}

__attribute__((section(".preinit_array"), used)) void (*const align_break_entry)(int, char**, char**) =
    align_break_for_huge_pages;

}  // namespace
#endif

namespace platform {

#ifndef _WIN32
void prefault_heap(std::size_t bytes) noexcept {
#if defined(__linux__) && defined(__GLIBC__) && defined(MADV_POPULATE_WRITE)
    // On small pages even a short job touches a megabyte or two of heap, one page at a time unless
    // populated here. On huge pages the first 2 MiB are resident already: populating more than the
    // job needs would only clear another huge page (0.1 to 0.4 ms here) for nothing.
    constexpr std::size_t kSmallPageMinimum = 2u << 20;
    if (!heap_on_huge_pages && bytes < kSmallPageMinimum) bytes = kSmallPageMinimum;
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
