// Time and instructions of each pipeline stage, on the benchmark documents of 14 and 1,000 pages
// (the optional stages switched on, so every stage has work): open, each stage in pipeline order,
// save. Times are medians of CPU time of this thread. Instruction counts come from callgrind: this
// machine's kernel offers no hardware counters to perf_event_open (it fails with ENOENT), so the
// program runs itself once per document under `valgrind --tool=callgrind --collect-atstart=no`,
// switches collection on around each stage through callgrind's client requests and dumps the
// counts at the end of each; the counts are exact and repeatable, and do not depend on the load of
// a shared machine. Without valgrind on PATH the instruction column stays empty.
//
//   stage_costs_bench [runs]
//   stage_costs_bench --count DOC OUT_PREFIX    (run by the benchmark itself under callgrind)

#include <time.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/doc_gen.h"
#include "docx/document.h"
#include "docx/package.h"
#include "docx/zip.h"
#include "engine/default_profile.h"
#include "engine/format_context.h"
#include "engine/pipeline.h"

namespace fs = std::filesystem;

namespace {

double cpu_ms() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

engine::Profile all_stages_on() {
    engine::Profile p = engine::default_profile();
    p["normalize_punctuation"] = true;
    p["enable_table_formatting"] = true;
    return p;
}

// The rows of the table, in order: opening the package, the stages, saving it. The "zip" row,
// measured apart, is the ZIP layer's share of opening and saving (see zip_work).
std::vector<std::string> row_names() {
    std::vector<std::string> rows = {"open"};
    for (const engine::Stage& s : engine::stages()) rows.emplace_back(s.name);
    rows.emplace_back("save");
    return rows;
}

// One formatting of `doc`: calls `mark(row, done)` around the opening, each stage and the saving.
template <typename Mark>
void format_once(const fs::path& doc, const fs::path& out, const engine::Profile& profile, Mark mark) {
    mark("open", false);
    auto d = docx::Document::open(doc);
    mark("open", true);
    {
        engine::FormatContext ctx(*d, profile, nullptr, false);
        engine::run_stages(ctx, {},
                           [&](std::string_view stage, bool done) { mark(std::string(stage), done); });
    }
    mark("save", false);
    d->save(out);
    mark("save", true);
}

// The ZIP layer's work in one job, done alone: inflating every entry of the source (what opening
// reads) and deflating every entry of the result at the level saving uses (what saving writes).
// Opening and saving copy some entries as they are instead; this counts them as inflated and
// deflated, so the row is an upper bound of the ZIP layer's share of "open" and "save".
void zip_work(const fs::path& source, const fs::path& result, const fs::path& scratch) {
    std::vector<std::pair<std::string, std::string>> parts;
    {
        docx::zip::Reader in(source);
        for (size_t i = 0; i < in.entries().size(); ++i) in.read(i, 1ull << 30);
    }
    {
        docx::zip::Reader done(result);
        for (size_t i = 0; i < done.entries().size(); ++i)
            parts.emplace_back(done.entries()[i].name, done.read(i, 1ull << 30));
    }
    docx::zip::Writer out(scratch, docx::kSaveCompressionLevel);
    for (const auto& [name, bytes] : parts) {
        out.begin_entry({name});
        out.write(bytes.data(), bytes.size());
        out.end_entry();
    }
    out.finish();
}

// Under callgrind: collection on only inside each row, the counts dumped at the end of each.
int count_instructions(const fs::path& doc, const fs::path& out) {
    engine::Profile profile = all_stages_on();
    format_once(doc, out, profile, [](const std::string& row, bool done) {
        CALLGRIND_TOGGLE_COLLECT;
        if (done) CALLGRIND_DUMP_STATS_AT(row.c_str());
    });
    CALLGRIND_TOGGLE_COLLECT;
    zip_work(doc, out, fs::path(out).concat(".zip"));
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT("zip");
    return 0;
}

// Instructions per row from the dumps of one callgrind run (one file per dump: "desc: Trigger:
// Client Request: ROW" and "summary: N" or "totals: N").
std::map<std::string, unsigned long long> read_dumps(const fs::path& dir) {
    std::map<std::string, unsigned long long> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::ifstream in(e.path());
        std::string line, row;
        unsigned long long n = 0;
        while (std::getline(in, line)) {
            const std::string trigger = "desc: Trigger: Client Request: ";
            if (line.rfind(trigger, 0) == 0) row = line.substr(trigger.size());
            if (line.rfind("summary: ", 0) == 0 || line.rfind("totals: ", 0) == 0)
                n = std::strtoull(line.substr(line.find(' ') + 1).c_str(), nullptr, 10);
        }
        if (!row.empty()) out[row] += n;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--count") return count_instructions(argv[2], argv[3]);
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    fs::path dir = fs::temp_directory_path() / ("qf_bench_stage_costs_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const engine::Profile profile = all_stages_on();
    const bool have_valgrind = std::system("valgrind --version > /dev/null 2>&1") == 0;
    for (int pages : {14, 1000}) {
        fs::path doc = dir / ("doc_" + std::to_string(pages) + ".docx");
        bench::DocShape shape;
        shape.pages = pages;
        shape.attachments = pages / 100;
        shape.punctuation_noise = true;
        bench::write_document(doc, shape);

        std::map<std::string, std::vector<double>> ms;
        for (int r = 0; r < runs; ++r) {
            std::map<std::string, double> started;
            format_once(doc, dir / "out.docx", profile, [&](const std::string& row, bool done) {
                if (!done)
                    started[row] = cpu_ms();
                else
                    ms[row].push_back(cpu_ms() - started[row]);
            });
            const double zip_started = cpu_ms();
            zip_work(doc, dir / "out.docx", dir / "zip_out.zip");
            ms["zip"].push_back(cpu_ms() - zip_started);
        }
        std::map<std::string, unsigned long long> instructions;
        if (have_valgrind) {
            fs::path dumps = dir / ("cg_" + std::to_string(pages));
            fs::create_directories(dumps);
            const std::string self = fs::read_symlink("/proc/self/exe").string();
            const std::string cmd = "valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file=" +
                                    (dumps / "cg.out").string() + " " + self + " --count " + doc.string() +
                                    " " + (dir / "cg_out.docx").string() + " > /dev/null 2>&1";
            if (std::system(cmd.c_str()) == 0) instructions = read_dumps(dumps);
        }
        std::printf("%d pages (%s)\n%-20s %12s %16s\n", pages, doc.filename().c_str(), "stage", "cpu ms",
                    "instructions");
        double total_ms = 0;
        unsigned long long total_instr = 0;
        std::vector<std::string> rows = row_names();
        rows.insert(rows.begin() + 1, "zip");
        for (const std::string& row : rows) {
            double m = bench::median(ms[row]);
            auto it = instructions.find(row);
            std::string count = it == instructions.end() ? "" : std::to_string(it->second);
            if (row == "zip") {  // a share of open and save, not added to the total
                std::printf("%-20s %12.2f %16s\n", "  zip (in open+save)", m, count.c_str());
                continue;
            }
            total_ms += m;
            if (it != instructions.end()) total_instr += it->second;
            std::printf("%-20s %12.2f %16s\n", row.c_str(), m, count.c_str());
        }
        std::printf("%-20s %12.2f %16s\n\n", "total", total_ms,
                    total_instr ? std::to_string(total_instr).c_str() : "");
    }
    std::printf("medians of %d runs of CPU time; instructions from one callgrind run per document;\n"
                "zip: every entry of the source inflated and of the result deflated, alone (part of open and save)\n",
                runs);
    fs::remove_all(dir);
    return 0;
}
