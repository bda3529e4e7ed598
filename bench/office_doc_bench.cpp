// Times a .doc job end to end (the worker on a .doc, which LibreOffice converts) and splits it into
// LibreOffice's share and ours. The split comes from the engine run in this process on the same
// .doc with time-stamped log lines: LibreOffice's share runs from "正在使用 LibreOffice 转换" to
// "LibreOffice 转换完成" (child start, fresh profile, conversion, exit), ours is the rest of
// format_document (intake, copy, work folder removal, formatting, saving), of which the copy of the
// result and the removal of a work folder (timed apart on copies of a real one) are shown. Baseline: the worker on
// the .docx that LibreOffice produced, i.e. the same job without the legacy route. Prints medians;
// runs of the three kinds are interleaved so that a busy machine weighs on all of them alike.
//   office_doc_bench [runs] [binary]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/doc_gen.h"
#include "engine/default_profile.h"
#include "engine/formatter.h"
#include "office/soffice_converter.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    std::string binary = argc > 2 ? argv[2] : QF_BINARY;
    auto soffice = platform::which("soffice");
    if (!soffice) {
        std::fprintf(stderr, "soffice not found; install libreoffice-writer-nogui\n");
        return 1;
    }
    fs::path dir = platform::make_temp_dir("qf_bench_office_");
    setenv("TMPDIR", dir.c_str(), 1);  // the converter's work folders and the worker's files go here

    std::printf("%-10s %8s | %12s %14s %10s %8s %11s | %14s %8s\n", "document", "chars", "doc job ms", "LibreOffice ms",
                "ours ms", "copy ms", "rm work ms", "docx job ms", "ratio");
    for (int pages : {3, 30}) {
        fs::path docx = dir / ("bench_" + std::to_string(pages) + ".docx");
        size_t chars = bench::write_document(docx, {pages, -1, 0, false});
        platform::RunOptions o;
        o.timeout = std::chrono::seconds(300);
        platform::run_process({*soffice, "--headless", "--norestore",
                               "-env:UserInstallation=file://" + (dir / "setup_profile").string(), "--convert-to",
                               "doc", "--outdir", dir.string(), docx.string()},
                              o);
        fs::path doc = docx;
        doc.replace_extension(".doc");
        if (!fs::exists(doc)) {
            std::fprintf(stderr, "could not make %s\n", doc.c_str());
            return 1;
        }
        // The .docx that LibreOffice makes of the .doc: what our part of the job works on.
        office::SofficeConverter converter(*soffice);
        fs::path converted = dir / ("converted_" + std::to_string(pages) + ".docx");
        // Removing a work folder (LibreOffice's fresh profile is most of it), timed on copies of a real one.
        std::vector<double> rm;
        {
            auto [out, work] = converter.convert_to_docx(doc.string());
            fs::copy_file(out, converted, fs::copy_options::overwrite_existing);
            for (int i = 0; i < runs; ++i) {
                fs::path copy = dir / "work_copy";
                fs::copy(work, copy, fs::copy_options::recursive);
                auto t0 = Clock::now();
                platform::remove_tree_quietly(copy.string());
                rm.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            }
            platform::remove_tree_quietly(work);
        }

        std::vector<double> job, lo, ours, tidy, base;
        bool ok = true;
        engine::Profile config = engine::default_profile();
        for (int i = 0; i < runs; ++i) {
            auto r = bench::run_worker(binary, doc, dir);
            ok &= r.ok;
            job.push_back(r.seconds);

            Clock::time_point lo_start{}, lo_end{}, copied{};
            engine::Formatter wp(config, [&](const std::string& line) {
                if (line.find("正在使用 LibreOffice 转换") != std::string::npos) lo_start = Clock::now();
                if (line.find("LibreOffice 转换完成") != std::string::npos) lo_end = Clock::now();
                if (line == "LibreOffice 文件格式转换完成。") copied = Clock::now();
            });
            auto t0 = Clock::now();
            wp.format_document(doc.string(), (dir / "engine_out.docx").string());
            double total = std::chrono::duration<double>(Clock::now() - t0).count();
            double lo_secs = std::chrono::duration<double>(lo_end - lo_start).count();
            lo.push_back(lo_secs);
            ours.push_back(total - lo_secs);
            tidy.push_back(std::chrono::duration<double>(copied - lo_end).count());
            wp.intake.remove_working_copies();

            auto b = bench::run_worker(binary, converted, dir);
            ok &= b.ok;
            base.push_back(b.seconds);
        }
        double job_ms = bench::median(job) * 1000, base_ms = bench::median(base) * 1000;
        std::printf("%2d pages   %8zu | %12.0f %14.0f %10.1f %8.1f %11.1f | %14.1f %7.1fx%s\n", pages, chars, job_ms,
                    bench::median(lo) * 1000, bench::median(ours) * 1000, bench::median(tidy) * 1000,
                    bench::median(rm) * 1000, base_ms,
                    job_ms / base_ms,
                    ok ? "" : "  (a worker failed)");
    }
    std::printf("runs per figure: %d; LibreOffice: one conversion with its own fresh profile, as every job does\n", runs);
    platform::remove_tree_quietly(dir.string());
    return 0;
}
