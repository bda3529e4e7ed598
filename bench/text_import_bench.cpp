// Speed and memory of plain-text intake: a 1,000-page .txt notice (about 600,000 characters) and a
// Markdown file of the same size, formatted by the real worker process, and the intake stage alone
// inside this process. Prints medians and the ratio against the targets (500 ms, 100 MB per job).
//
//   text_import_bench [runs] [binary]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/doc_gen.h"
#include "engine/default_profile.h"
#include "engine/text_import.h"
#include "text/unicode.h"

namespace fs = std::filesystem;

namespace {

constexpr double kTargetMs = 500;
constexpr double kTargetMb = 100;

// About `chars` characters of a notice: title, 主送 line, headings of four levels, long body
// paragraphs led by ideographic spaces, blank lines, attachments. Markdown adds its own markup.
std::string make_notice(size_t chars, bool markdown) {
    static const char* sentences[] = {
        "为深入贯彻落实上级部署，进一步压实各方责任，切实防范化解重大风险，",
        "各单位要提高政治站位，强化组织领导，细化工作措施，确保各项任务落到实处，",
        "坚持问题导向和目标导向相结合，建立健全长效机制，",
        "加强督促检查，对工作不力、推诿扯皮的单位和个人严肃问责，",
        "统筹发展和安全，推动高质量发展取得新成效。",
    };
    std::mt19937 rng(20240601);
    std::string out = markdown ? "# 关于做好2024年度重点工作的通知\n\n" : "关于做好2024年度重点工作的通知\n\n";
    out += "各区县人民政府，市政府各部门，各有关单位：\n";
    size_t n = 0, h1 = 0, counted = 0, length = 0;
    // Count only what was added since the last look: measuring the whole text each time would
    // make the generator quadratic.
    while ((length += text::length(std::string_view(out).substr(counted)), counted = out.size(), length) < chars) {
        ++n;
        if (n % 40 == 1) {
            static const char* nums[] = {"一", "二", "三", "四", "五", "六", "七", "八", "九", "十"};
            out += std::string(markdown ? "\n## " : "\n") + nums[h1++ % 10] + "、重点任务第" + std::to_string(n) + "项\n";
        } else if (n % 10 == 2) {
            out += std::string(markdown ? "### " : "") + "（一）加强组织领导。各单位要高度重视。\n";
        } else if (n % 10 == 5) {
            out += "1.完善工作机制。\n（1）建立工作台账。\n";
        } else if (n % 97 == 0) {
            out += "\n\n附件" + std::to_string(n % 9 + 1) + "\n工作任务分解表\n";
        } else {
            std::string para = "\u3000\u3000";
            int k = 3 + static_cast<int>(rng() % 4);
            for (int i = 0; i < k; ++i) para += sentences[rng() % 5];
            if (markdown && n % 3 == 0) para += "**请认真贯彻执行**，详见[实施细则](https://example.org/a)。";
            out += para + "\n";
            if (n % 7 == 0) out += "\n";
        }
    }
    return out;
}

// The intake stage alone (read, clean, blank lines, build and save the working copy).
double intake_ms(const fs::path& input, const fs::path& working, bool markdown) {
    auto t0 = std::chrono::steady_clock::now();
    engine::import_text(input.string(), working.string(), engine::kDefaultBlankLineMode, markdown, nullptr);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::string bin = argc > 2 ? argv[2] : QF_BINARY;
    fs::path dir = fs::temp_directory_path() / ("qf_bench_textimport_" + std::to_string(getpid()));
    fs::create_directories(dir / "tmp");

    std::printf("text import, %d runs each, medians\n", runs);
    for (bool markdown : {false, true}) {
        std::string doc = make_notice(600000, markdown);
        fs::path input = dir / (markdown ? "notice.md" : "notice.txt");
        std::ofstream(input, std::ios::binary) << doc;
        size_t lines = static_cast<size_t>(std::count(doc.begin(), doc.end(), '\n')) + 1;

        std::vector<double> secs, mb, stage;
        bool ok = true;
        bench::run_worker(bin, input, dir / "tmp");  // warm the file cache
        for (int i = 0; i < runs; ++i) {
            bench::WorkerRun r = bench::run_worker(bin, input, dir / "tmp");
            ok &= r.ok;
            secs.push_back(r.seconds);
            mb.push_back(r.peak_mb);
            stage.push_back(intake_ms(input, dir / "working.docx", markdown));
        }
        double ms = bench::median(secs) * 1000, peak = bench::median(mb);
        std::printf("%-4s %zu chars, %zu lines, %.1f MB of text%s\n", markdown ? ".md" : ".txt", text::length(doc),
                    lines, doc.size() / 1048576.0, ok ? "" : "  (worker failed)");
        std::printf("  worker:        %7.1f ms  (%.2f of %.0f ms)   peak RSS %6.1f MB  (%.2f of %.0f MB)\n", ms,
                    ms / kTargetMs, kTargetMs, peak, peak / kTargetMb, kTargetMb);
        std::printf("  intake stage:  %7.1f ms\n", bench::median(stage));
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
