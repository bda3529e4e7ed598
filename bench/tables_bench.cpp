// Benchmark: a 1,000-page official document with 200 tables, formatted the way the worker does it
// (engine, then the read-back for preview and statistics), with table formatting and punctuation
// normalisation switched on. Each run is a child process started as the service starts workers, so
// its peak memory is its own.
//
//   tables_bench [runs] [quillfast binary]
//
// Prints the median wall time, CPU time and peak resident memory of:
//   worker (default profile)   the real `quillfast --worker` (tables and punctuation off);
//   worker, stages on          this program re-run as a worker that does the worker's steps with
//                              both stages switched on (the worker itself always uses the defaults);
// each also with glibc's malloc on transparent huge pages (GLIBC_TUNABLES), and, in this process,
// the median time of each of the three stages alone.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/doc_gen.h"
#include "docx/document.h"
#include "engine/default_profile.h"
#include "engine/format_context.h"
#include "engine/stages/page_setup.h"
#include "engine/stages/punctuation.h"
#include "engine/stages/tables.h"
#include "platform/memory.h"
#include "shell/worker.h"
#include "text/json.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The worker benchmark's largest document: 1,000 pages, 200 tables of 6 rows and 4 columns,
// ASCII punctuation and quotes for the punctuation pass.
const bench::DocShape kShape{1000, 200, 0, true};

struct Sample {
    double ms;
    double cpu_ms;
    double peak_mb;
};

// Medians, with the ratios against the targets of 500 ms and 100 MB.
void report(const char* what, const std::vector<Sample>& s) {
    std::vector<double> ms, cpu, mb;
    for (const auto& x : s) ms.push_back(x.ms), cpu.push_back(x.cpu_ms), mb.push_back(x.peak_mb);
    double m = bench::median(ms), c = bench::median(cpu), r = bench::median(mb);
    std::printf("%-30s wall %7.1f ms (x%.2f)   cpu %7.1f ms (x%.2f)   peak RSS %6.1f MB (x%.2f)\n", what, m,
                m / 500, c, c / 500, r, r / 100);
}

// The worker's steps (engine, preview and statistics, the record) with both optional stages
// switched on; the result goes to the results folder.
int worker_with_stages(const std::string& input) {
    engine::Profile on = engine::default_profile();
    on["normalize_punctuation"] = true;
    on["enable_table_formatting"] = true;
    on["table_smart_align"] = true;
    platform::prefault_heap(shell::expected_heap_bytes(input));  // as the worker does
    std::vector<std::string> logs;
    std::unique_ptr<docx::Document> result;  // left to the end of the process, as the worker does
    std::string bytes = text::json_text(shell::format_one(input, logs, on, &result));
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
    (void)result.release();
    return bytes.empty() ? 1 : 0;
}

// One run of a child started as the service starts workers (with their huge-page heap or without).
Sample measure(const std::vector<std::string>& args, const fs::path& tmpdir, bool huge_pages) {
    bench::WorkerRun r = bench::run_child(args, tmpdir, huge_pages);
    if (!r.ok) std::fprintf(stderr, "warning: a run failed\n");
    return {r.seconds * 1000, r.cpu_ms, r.peak_mb};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--worker-stages-on") {
        try {
            return worker_with_stages(argv[2]);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    fs::path self = fs::canonical("/proc/self/exe");
    fs::path binary = argc > 2 ? fs::path(argv[2]) : fs::path(QF_BINARY);
    fs::path dir = fs::temp_directory_path() / ("qf_tables_bench_" + std::to_string(getpid()));
    fs::create_directories(dir / "tmp");
    fs::path input = dir / "千页文件.docx";
    size_t chars = bench::write_document(input, kShape);
    if (const char* keep = std::getenv("QF_BENCH_KEEP"))
        fs::copy_file(input, keep, fs::copy_options::overwrite_existing);
    std::printf(
        "document: %d pages (%zu characters), %d tables of 6 rows x 4 columns, punctuation noise; %d runs\n",
        kShape.pages, chars, kShape.tables, runs);
    std::printf("medians; ratios against the targets of 500 ms and 100 MB\n");

    for (bool huge : {false, true}) {
        std::vector<Sample> worker, stages;
        for (int i = 0; i < runs; ++i) {
            if (fs::exists(binary))
                worker.push_back(
                    measure({binary.string(), "--worker", input.string()}, dir / "tmp", huge));
            stages.push_back(
                measure({self.string(), "--worker-stages-on", input.string()},
                           dir / "tmp", huge));
        }
        if (!worker.empty()) report(huge ? "worker, default, huge pages" : "worker, default profile", worker);
        report(huge ? "worker, stages on, huge pages" : "worker, stages on", stages);
    }
    if (!fs::exists(binary)) std::printf("(worker binary not found at %s)\n", binary.c_str());

    // Each stage alone, on a freshly opened document.
    engine::Profile on = engine::default_profile();
    on["normalize_punctuation"] = true;
    on["enable_table_formatting"] = true;
    on["table_smart_align"] = true;
    std::vector<double> open_ms, punct, tables, page;
    for (int i = 0; i < runs; ++i) {
        auto t = Clock::now();
        auto doc = docx::Document::open(input);
        auto t0 = Clock::now();
        engine::FormatContext ctx(*doc, on, nullptr, false);
        engine::punctuation::normalize_document(*doc);
        auto t1 = Clock::now();
        engine::tables::run(ctx);
        auto t2 = Clock::now();
        engine::page_setup::run(ctx);
        auto t3 = Clock::now();
        auto d = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
        open_ms.push_back(d(t, t0));
        punct.push_back(d(t0, t1));
        tables.push_back(d(t1, t2));
        page.push_back(d(t2, t3));
    }
    std::printf("stages in process: open %.1f ms, punctuation %.1f ms, tables %.1f ms, page setup %.2f ms\n",
                bench::median(open_ms), bench::median(punct), bench::median(tables), bench::median(page));
    fs::remove_all(dir);
    return 0;
}
