// The plain driver: runs a fuzz target's seeds and every file in the folders or files given, once
// each, as a test does. With --write-seeds DIR it writes the seeds there as files instead (the
// starting corpus of scripts/fuzz).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/fuzz_support.h"

namespace fs = std::filesystem;

namespace {

void run_one(const std::string& bytes) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--write-seeds") {
        fs::create_directories(argv[2]);
        int n = 0;
        for (const std::string& s : fuzz_seeds()) {
            std::ofstream out(fs::path(argv[2]) / ("seed" + std::to_string(++n)), std::ios::binary);
            out.write(s.data(), static_cast<std::streamsize>(s.size()));
        }
        std::printf("%d seeds written to %s\n", n, argv[2]);
        return 0;
    }
    size_t runs = 0;
    for (const std::string& s : fuzz_seeds()) run_one(s), ++runs;
    for (int i = 1; i < argc; ++i) {
        fs::path p = argv[i];
        std::error_code ec;
        if (fs::is_directory(p, ec)) {
            for (const auto& e : fs::directory_iterator(p))
                if (e.is_regular_file()) {
                    std::printf("%s\n", e.path().c_str());
                    std::fflush(stdout);
                    run_one(read_all(e.path())), ++runs;
                }
        } else if (fs::is_regular_file(p, ec)) {
            run_one(read_all(p)), ++runs;
        }
    }
    std::printf("%zu inputs ran\n", runs);
    return 0;
}
