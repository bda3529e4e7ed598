// Speed of the pipeline's block stages (recognition, titles and the paragraph pass) on documents
// built to punish quadratic walks: many tables with captions, long runs of picture-only paragraphs
// between anchors, and many attachment markers whose title search finds nothing nearby. Each shape
// is measured at n and 4n blocks; a linear stage shows a ratio close to 4.
//
//   engine_stages_bench [runs] [name filter]

#include <algorithm>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/doc_gen.h"
#include "docx/document.h"
#include "engine/default_profile.h"
#include "engine/format_context.h"
#include "engine/pipeline.h"

namespace fs = std::filesystem;

namespace {

const char* kNs =
    R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
    R"(xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" )"
    R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
    R"(xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture")";

std::string para(const std::string& text, const std::string& ppr = "") {
    std::string s = "<w:p>";
    if (!ppr.empty()) s += "<w:pPr>" + ppr + "</w:pPr>";
    if (!text.empty()) s += R"(<w:r><w:rPr><w:sz w:val="24"/></w:rPr><w:t xml:space="preserve">)" + text + "</w:t></w:r>";
    return s + "</w:p>";
}
const std::string kCenter = R"(<w:jc w:val="center"/>)";
const std::string kPicture =
    R"(<w:p><w:r><w:drawing><wp:inline><a:graphic><a:graphicData><pic:pic/></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>)";
const std::string kTable =
    R"(<w:tbl><w:tblPr/><w:tblGrid><w:gridCol w:w="2000"/></w:tblGrid><w:tr><w:tc><w:p><w:r><w:t>格</w:t></w:r></w:p></w:tc></w:tr></w:tbl>)";

// Tables, each with a centred caption above, body text between.
std::string many_tables(size_t units) {
    std::string b = para("一、总则");
    for (size_t i = 0; i < units; ++i)
        b += para("表" + std::to_string(i) + " 统计表", kCenter) + kTable + para("　　说明文字第" + std::to_string(i) + "段。");
    return b;
}

// Pictures separated only by picture-only (blank) paragraphs: every anchor's upward and downward
// search crosses the whole run unless the scan skips it.
std::string picture_runs(size_t units) {
    std::string b = para("一、总则");
    for (size_t i = 0; i < units; ++i) b += kPicture + kPicture + para("");
    b += para("图 结尾", kCenter);
    return b;
}

// Attachment markers followed by body text and no centred line: each title search would run to
// the end of the document unless it remembers what lies ahead.
std::string many_attachments(size_t units) {
    std::string b = para("一、总则");
    for (size_t i = 0; i < units; ++i)
        b += para("附件" + std::to_string(i + 1)) + para("　　附件说明" + std::to_string(i)) + para("") +
             para("（一）要求。具体内容" + std::to_string(i));
    return b;
}

// Attachment markers each with a real centred title and subtitle.
std::string attachments_with_titles(size_t units) {
    std::string b = para("关于印发方案的通知", kCenter) + para("一、总则");
    for (size_t i = 0; i < units; ++i)
        b += para("附件" + std::to_string(i + 1)) + para("") + para("方案" + std::to_string(i), kCenter) +
             para("（试行）", kCenter + std::string()) + para("　　正文" + std::to_string(i) + "。");
    return b;
}

void write_package(const fs::path& path, const std::string& body) {
    bench::write_zip(path, {
        {"[Content_Types].xml",
        R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)"},
        {"_rels/.rels",
        R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)"},
        {"word/document.xml",
        std::string(R"(<?xml version="1.0" encoding="UTF-8"?><w:document )") + kNs + "><w:body>" + body +
            R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/></w:sectPr></w:body></w:document>)"},
    });
}

double cpu_ms() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Times {
    double wall, cpu;
};

// Milliseconds (wall clock and CPU time of this thread) of the block stages on a freshly
// opened copy of the package. CPU time stays meaningful on a machine shared with other work.
Times stages_ms(const fs::path& path) {
    auto doc = docx::Document::open(path);
    engine::Profile cfg = engine::default_profile();
    size_t lines = 0;
    auto t0 = std::chrono::steady_clock::now();
    double c0 = cpu_ms();
    engine::FormatContext ctx(*doc, cfg, [&lines](const std::string&) { ++lines; }, false);
    engine::run_stages(ctx, {.block_stages_only = true, .left_out = {}});
    auto t1 = std::chrono::steady_clock::now();
    return {std::chrono::duration<double, std::milli>(t1 - t0).count(), cpu_ms() - c0};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    fs::path dir = fs::temp_directory_path() / ("qf_bench_stages_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    struct Shape {
        const char* name;
        std::function<std::string(size_t)> make;
        size_t units;
    };
    const Shape shapes[] = {
        {"many tables with captions", many_tables, 2000},
        {"picture-only runs", picture_runs, 2000},
        {"attachments, no titles", many_attachments, 2000},
        {"attachments with titles", attachments_with_titles, 2000},
    };
    std::printf("%-26s %7s %9s %9s %7s %9s %9s %6s %8s\n", "document", "blocks", "wall ms", "cpu ms", "blocks",
                "wall ms", "cpu ms", "ratio", "us/block");
    const char* filter = argc > 2 ? argv[2] : "";
    for (const auto& s : shapes) {
        if (!std::strstr(s.name, filter)) continue;
        double wall[2], cpu[2];
        size_t blocks[2];
        for (int k = 0; k < 2; ++k) {
            size_t units = s.units * (k ? 4 : 1);
            fs::path path = dir / (std::string("doc") + std::to_string(k) + ".docx");
            write_package(path, s.make(units));
            blocks[k] = docx::Document::open(path)->blocks().size();
            std::vector<double> w, c;
            for (int r = 0; r < runs; ++r) {
                Times t = stages_ms(path);
                w.push_back(t.wall);
                c.push_back(t.cpu);
            }
            wall[k] = median(w);
            cpu[k] = median(c);
        }
        std::printf("%-26s %7zu %9.1f %9.1f %7zu %9.1f %9.1f %6.2f %8.1f\n", s.name, blocks[0], wall[0], cpu[0], blocks[1],
                    wall[1], cpu[1], cpu[1] / cpu[0], 1000 * cpu[1] / blocks[1]);
    }
    std::printf("medians of %d runs; ratio = cpu(4n) / cpu(n), near 4 when the stages are linear\n", runs);
    fs::remove_all(dir);
    return 0;
}
