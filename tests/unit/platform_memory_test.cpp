#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/memory.h"

#if defined(__linux__)
#include <sys/wait.h>
#include <unistd.h>

namespace {

long resident_kb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

}  // namespace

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
