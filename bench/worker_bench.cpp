// Times the worker end to end (process start to record) on generated documents of several sizes
// and prints medians, peak memory and the cost per page (which should stay flat: linear in size).
// It then times a worker without formatting stages (this program re-run as one): the working copy,
// opening, saving, the preview and the record, as the worker does them around the stages.
//   worker_bench [runs] [binary]
// With QF_BENCH_DIR set, the documents are written there and kept (for profiling one of them).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/doc_gen.h"
#include "docx/document.h"
#include "platform/fs.h"
#include "platform/memory.h"
#include "shell/application.h"
#include "shell/worker.h"
#include "text/json.h"
#include "text/unicode.h"

namespace fs = std::filesystem;

namespace {

// The worker's steps with no formatting stage in between.
int worker_without_stages(const std::string& src) {
    fs::path in = platform::u8path(src);
    platform::prefault_heap(shell::expected_heap_bytes(src));
    fs::path copy = fs::temp_directory_path() / ("~temp_copy_" + platform::path_string(in.filename()));
    platform::copy_file_with_metadata(src, platform::path_string(copy));
    auto doc = docx::Document::open(copy);
    fs::path out = shell::output_dir() / in.filename();
    doc->save(out);
    auto [preview, stats] = shell::analyze_document(*doc);
    text::Json record = text::Json::object();
    record["ok"] = true;
    record["out"] = platform::path_string(out);
    record["preview"] = std::move(preview);
    record["stats"] = std::move(stats);
    std::string bytes = text::json_text(record);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
    (void)doc.release();  // left to the end of the process, as the worker does
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--worker") return worker_without_stages(argv[2]);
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
    double small_peak_mb = 0;  // the 3-page document's: what a job costs before its blocks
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
        if (c.shape.pages == 3) small_peak_mb = bench::median(mem);
        std::printf("%-42s %10zu %12.1f %12.3f %10.1f%s\n", c.name, chars, ms, ms / c.shape.pages,
                    bench::median(mem), ok ? "" : "  (worker failed)");
    }

    // Memory a block costs: the peak above the 3-page document's, over the number of blocks.
    std::printf("\nmemory per block (peak over the 3-page document's)\n");
    struct Many {
        const char* name;
        const char* file;
        size_t count;
    };
    const size_t kEmpty = 100000, kLines = 20000;
    std::string body = "<w:p><w:r><w:t>关于测试的通知</w:t></w:r></w:p>";
    for (size_t i = 0; i < kEmpty; ++i) body += "<w:p/>";
    body += "<w:p><w:r><w:t>正文。</w:t></w:r></w:p>";
    bench::write_body(dir / "empty_paragraphs.docx", body);
    std::string lines = "关于测试的通知\n";
    for (size_t i = 0; i < kLines; ++i) lines += "第" + std::to_string(i) + "行正文内容，用于测试。\n";
    std::ofstream(dir / "short_lines.txt", std::ios::binary) << lines;
    for (const Many& m : {Many{"100,000 empty paragraphs (.docx)", "empty_paragraphs.docx", kEmpty + 2},
                          Many{"20,000 short lines (.txt)", "short_lines.txt", kLines + 1}}) {
        std::vector<double> mem;
        bool ok = true;
        for (int i = 0; i < runs; ++i) {
            auto r = bench::run_worker(binary, dir / m.file, dir);
            ok &= r.ok;
            mem.push_back(r.peak_mb);
        }
        double peak = bench::median(mem);
        std::printf("%-42s %10.1f MB  %8.0f bytes a block%s\n", m.name, peak,
                    (peak - small_peak_mb) * 1024 * 1024 / static_cast<double>(m.count), ok ? "" : "  (worker failed)");
    }
    std::printf("\nwithout formatting stages (copy, open, save, preview)\n");
    const std::string self = fs::canonical("/proc/self/exe").string();
    for (const auto& c : cases) {
        if (c.shape.tables != -1) continue;
        fs::path in = dir / (std::string("bench_") + std::to_string(c.shape.pages) + "_" +
                             std::to_string(c.shape.tables) + ".docx");
        std::vector<double> secs, mem;
        bench::run_worker(self, in, dir);
        for (int i = 0; i < runs; ++i) {
            auto r = bench::run_worker(self, in, dir);
            secs.push_back(r.seconds);
            mem.push_back(r.peak_mb);
        }
        double ms = bench::median(secs) * 1000;
        std::printf("%-42s %10s %12.1f %12.3f %10.1f\n", c.name, "", ms, ms / c.shape.pages, bench::median(mem));
    }
    if (!keep || !*keep) fs::remove_all(dir);
    return 0;
}
