#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "platform/process.h"

#if defined(__linux__)
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>

namespace {

long resident_kb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// What /proc/self/smaps says of the heap mapping: the kilobytes that lie on transparent huge pages,
// and whether the mapping is marked for them (madvise MADV_HUGEPAGE: "hg" among its VmFlags).
struct HeapPages {
    long huge_kb = 0;
    bool marked = false;
};
HeapPages heap_pages() {
    std::ifstream smaps("/proc/self/smaps");
    bool in_heap = false;
    HeapPages out;
    for (std::string line; std::getline(smaps, line);) {
        if (line.find(':') == std::string::npos || line.find('-') < line.find(' '))  // a mapping's first line
            in_heap = line.find(" [heap]") != std::string::npos;
        else if (in_heap && line.rfind("AnonHugePages:", 0) == 0)
            out.huge_kb += std::stol(line.substr(14));
        else if (in_heap && line.rfind("VmFlags:", 0) == 0)
            out.marked |= (line + " ").find(" hg ") != std::string::npos;
    }
    return out;
}

bool huge_pages_available() {
    std::ifstream f("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string mode;
    std::getline(f, mode);
    return mode.find("[never]") == std::string::npos && !mode.empty();
}

}  // namespace

// Run only as the child of the test below, in a process started with the workers' environment:
// the heap a job allocates from lies on huge pages, from its first block on.
TEST(PlatformMemory, HugePageHeapChild) {
    if (!std::getenv("QF_HUGE_HEAP_CHILD")) GTEST_SKIP() << "run by HeapOfAWorkerLiesOnHugePages";
    platform::prefault_heap(4 << 20);
    // The main arena is one contiguous range ending at the program break; it starts on a 2 MiB
    // boundary, so the small blocks allocated first share huge pages with the rest.
    auto start = reinterpret_cast<std::uintptr_t>(sbrk(0)) - mallinfo2().arena;
    EXPECT_EQ(start % (2u << 20), 0u);
    // Whether the kernel finds free 2 MiB pages for it depends on the machine's load and memory, so
    // only the marking is checked; the figure is reported.
    HeapPages pages = heap_pages();
    EXPECT_TRUE(pages.marked);
    RecordProperty("heap_kb_on_huge_pages", std::to_string(pages.huge_kb));
    std::printf("heap on huge pages: %ld KiB\n", pages.huge_kb);
}

TEST(PlatformMemory, HeapOfAWorkerLiesOnHugePages) {
    if (!huge_pages_available()) GTEST_SKIP() << "transparent huge pages are off on this system";
    platform::RunOptions o;
    o.env_set = platform::worker_environment();
    o.env_set.emplace("QF_HUGE_HEAP_CHILD", "1");
    auto r = platform::run_process(
        {std::filesystem::canonical("/proc/self/exe").string(), "--gtest_filter=PlatformMemory.HugePageHeapChild"}, o);
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_EQ(r.exit_code, 0) << r.out;
}

// In a child of its own, since the heap settings last for the life of the process.
TEST(PlatformMemory, PrefaultedHeapIsResidentAndServesLaterAllocations) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        long before = resident_kb();
        platform::prefault_heap(8 << 20);
        long after = resident_kb();
        // Small blocks afterwards come from the resident heap: residence hardly grows.
        std::vector<std::string*> blocks;
        for (int i = 0; i < 20000; ++i) blocks.push_back(new std::string(200, 'x'));
        long used = resident_kb();
        bool ok = after - before >= 7 * 1024 && used - after < 1024 && blocks[19999]->at(199) == 'x';
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
#endif
