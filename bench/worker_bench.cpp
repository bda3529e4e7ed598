// Times the worker end to end (process start to record) on generated documents of several sizes
// and prints medians, peak memory and the cost per page (which should stay flat: linear in size).
//   worker_bench [runs] [binary]
// With QF_BENCH_DIR set, the documents are written there and kept (for profiling one of them).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/doc_gen.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 7;
    std::string binary = argc > 2 ? argv[2] : QF_BINARY;
    const char* keep = std::getenv("QF_BENCH_DIR");
    fs::path dir = keep && *keep ? fs::path(keep) : fs::temp_directory_path() / "qf_bench_worker";
    fs::create_directories(dir);
    struct Case {
        const char* name;
        bench::DocShape shape;
    };
    std::vector<Case> cases = {
        {"3 pages", {3, -1, 0, false}},
        {"14 pages", {14, -1, 0, false}},
        {"200 pages", {200, -1, 0, false}},
        {"1000 pages", {1000, -1, 0, false}},
        {"1000 pages, 200 tables, 100 attachments", {1000, 200, 100, true}},
    };
    std::printf("%-42s %10s %12s %12s %10s\n", "document", "chars", "median ms", "ms/page", "peak MB");
    for (const auto& c : cases) {
        fs::path in = dir / (std::string("bench_") + std::to_string(c.shape.pages) + "_" +
                             std::to_string(c.shape.tables) + ".docx");
        size_t chars = bench::write_document(in, c.shape);
        std::vector<double> secs, mem;
        bool ok = true;
        bench::run_worker(binary, in, dir);  // warm the file cache
        for (int i = 0; i < runs; ++i) {
            auto r = bench::run_worker(binary, in, dir);
            ok &= r.ok;
            secs.push_back(r.seconds);
            mem.push_back(r.peak_mb);
        }
        double ms = bench::median(secs) * 1000;
        std::printf("%-42s %10zu %12.1f %12.3f %10.1f%s\n", c.name, chars, ms, ms / c.shape.pages,
                    bench::median(mem), ok ? "" : "  (worker failed)");
    }
    if (!keep || !*keep) fs::remove_all(dir);
    return 0;
}
