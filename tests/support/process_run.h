// Runs the real binary from tests and captures what it prints.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace fixture {

struct Ran {
    int status = -1;  // exit status, or -1 when the process did not end normally
    std::string out;
    std::string err;
};

// Runs argv (no shell) with extra environment variables, waits, and captures both streams.
Ran run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});

}  // namespace fixture
