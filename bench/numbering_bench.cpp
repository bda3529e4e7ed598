// Benchmark: freezing automatic list numbers into the text, on a generated document of 800
// numbered paragraphs (the most a real document of the corpus has) in the heading scheme of
// official documents (一、 （一） 1. （1）, some numbered through the heading style, some in a
// table), on one ten times as long, to show the cost grows with the paragraphs and no faster, and
// on the 1,000-page benchmark document, which has no list numbering: what every document pays.
//
//   numbering_bench [runs] [paragraphs]     (paragraphs 0: the document without list numbering)
//
// Prints, per document, the median time to open it, to read its numbering (every number counted)
// and to freeze the numbers, and the median count of instructions the freezing takes where the
// system lets a process count its own (perf events); otherwise count them with
// `valgrind --tool=callgrind build/bench/numbering_bench 1 800` (docx::freeze_list_numbers).
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/doc_gen.h"
#include "docx/document.h"
#include "docx/numbering.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const char* kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

std::string numbered(const std::string& text, int num_id, int level) {
    return "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"" + std::to_string(level) + "\"/><w:numId w:val=\"" +
           std::to_string(num_id) +
           "\"/></w:numPr><w:rPr><w:rFonts w:eastAsia=\"仿宋_GB2312\"/><w:sz w:val=\"32\"/></w:rPr></w:pPr>"
           "<w:r><w:rPr><w:rFonts w:eastAsia=\"仿宋_GB2312\"/><w:sz w:val=\"32\"/></w:rPr><w:t>" +
           text + "</w:t></w:r></w:p>";
}

std::string plain(const std::string& text, const std::string& ppr = "") {
    return "<w:p>" + (ppr.empty() ? "" : "<w:pPr>" + ppr + "</w:pPr>") + "<w:r><w:t>" + text +
           "</w:t></w:r></w:p>";
}

std::string level(int i, const char* format, const char* text, const char* style = nullptr) {
    return "<w:lvl w:ilvl=\"" + std::to_string(i) + "\"><w:start w:val=\"1\"/><w:numFmt w:val=\"" + format +
           "\"/>" + (style ? std::string("<w:pStyle w:val=\"") + style + "\"/>" : "") +
           "<w:suff w:val=\"nothing\"/><w:lvlText w:val=\"" + text +
           "\"/><w:lvlJc w:val=\"left\"/>"
           "<w:pPr><w:ind w:left=\"0\" w:firstLine=\"640\"/></w:pPr><w:rPr><w:rFonts "
           "w:eastAsia=\"黑体\"/></w:rPr></w:lvl>";
}

// A document of `count` numbered paragraphs, with a body paragraph after every three of them.
void write_numbered_document(const fs::path& path, int count) {
    const std::string text = "为进一步做好相关工作，现就有关事项通知如下，请结合实际认真贯彻落实。";
    std::string body;
    int made = 0;
    for (int chapter = 0; made < count; ++chapter) {
        // Chapter headings through the heading style, the levels below named directly; every
        // tenth chapter holds a table of numbered rows.
        body += plain("总体要求与工作安排", "<w:pStyle w:val=\"H1\"/>");
        ++made;
        for (int i = 0; i < 12 && made < count; ++i, ++made) {
            int lvl = i % 4 == 0 ? 1 : i % 4 == 3 ? 3 : 2;
            body += numbered("明确职责分工", 1, lvl);
            if (i % 3 == 2) body += plain(text + text);
        }
        if (chapter % 10 == 9 && made + 3 <= count) {
            body +=
                "<w:tbl><w:tblPr/><w:tblGrid><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"6000\"/></w:tblGrid>";
            for (int row = 0; row < 3; ++row, ++made)
                body +=
                    "<w:tr><w:tc>" + numbered("", 2, 0) + "</w:tc><w:tc>" + plain("事项") + "</w:tc></w:tr>";
            body += "</w:tbl>";
        }
    }
    body += "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr>";
    const std::string head = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
    std::string numbering =
        head + "<w:numbering xmlns:w=\"" + kW + "\"><w:abstractNum w:abstractNumId=\"0\">" +
        level(0, "chineseCounting", "%1、", "H1") + level(1, "chineseCounting", "（%2）") +
        level(2, "decimal", "%3.") + level(3, "decimal", "（%4）") +
        "</w:abstractNum><w:abstractNum w:abstractNumId=\"1\">" + level(0, "decimal", "%1") +
        "</w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
        "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"1\"/></w:num></w:numbering>";
    std::string styles = head + "<w:styles xmlns:w=\"" + kW +
                         "\"><w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name "
                         "w:val=\"Normal\"/></w:style>"
                         "<w:style w:type=\"paragraph\" w:styleId=\"H1\"><w:name w:val=\"heading "
                         "1\"/><w:basedOn w:val=\"Normal\"/>"
                         "<w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr></w:pPr></w:style></w:styles>";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    bench::write_zip(
        path,
        {{"[Content_Types].xml",
          head +
              R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/><Override PartName="/word/numbering.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"/><Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/></Types>)"},
         {"_rels/.rels",
          head +
              R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type=")" +
              rel + R"(officeDocument" Target="word/document.xml"/></Relationships>)"},
         {"word/_rels/document.xml.rels",
          head +
              R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type=")" +
              rel + R"(numbering" Target="numbering.xml"/><Relationship Id="rId2" Type=")" + rel +
              R"(styles" Target="styles.xml"/></Relationships>)"},
         {"word/document.xml",
          head + "<w:document xmlns:w=\"" + kW + "\"><w:body>" + body + "</w:body></w:document>"},
         {"word/numbering.xml", numbering},
         {"word/styles.xml", styles}});
}

// Counts the instructions this process runs in user space while `f` runs; -1 where the system
// does not let it.
long long instructions(const std::function<void()>& f) {
    perf_event_attr attr{};
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof(attr);
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.disabled = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    int fd = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    if (fd < 0) {
        f();
        return -1;
    }
    ioctl(fd, PERF_EVENT_IOC_RESET, 0);
    ioctl(fd, PERF_EVENT_IOC_ENABLE, 0);
    f();
    ioctl(fd, PERF_EVENT_IOC_DISABLE, 0);
    long long count = -1;
    if (read(fd, &count, sizeof(count)) != sizeof(count)) count = -1;
    close(fd);
    return count;
}

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    fs::path dir = fs::temp_directory_path() / ("qf_numbering_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::printf("medians of %d runs\n", runs);
    std::vector<int> counts = {800, 8000, 0};
    if (argc > 2) counts = {std::max(0, std::atoi(argv[2]))};
    for (int count : counts) {
        fs::path input = dir / ("numbered_" + std::to_string(count) + ".docx");
        if (count > 0)
            write_numbered_document(input, count);
        else
            bench::write_document(input, bench::DocShape{1000});
        std::vector<double> open_ms, read_ms, freeze_ms, instr;
        size_t frozen = 0;
        for (int i = 0; i < runs; ++i) {
            auto t = Clock::now();
            auto doc = docx::Document::open(input);
            open_ms.push_back(ms_since(t));
            t = Clock::now();
            { docx::Numbering n(*doc); }
            read_ms.push_back(ms_since(t));
            docx::ListFreeze r;
            t = Clock::now();
            long long n = instructions([&] { r = docx::freeze_list_numbers(*doc); });
            freeze_ms.push_back(ms_since(t));
            if (n >= 0) instr.push_back(static_cast<double>(n));
            frozen = r.frozen.size();
        }
        double freeze = bench::median(freeze_ms);
        if (count > 0)
            std::printf("%5d numbered paragraphs (%zu frozen):", count, frozen);
        else
            std::printf("1,000 pages without list numbering:");
        std::printf(" open %6.2f ms   read numbering %6.2f ms   freeze %6.2f ms", bench::median(open_ms),
                    bench::median(read_ms), freeze);
        if (count > 0) std::printf(" (%.2f µs a paragraph)", freeze * 1000 / count);
        if (!instr.empty())
            std::printf("   freeze %.3f M instructions\n", bench::median(instr) / 1e6);
        else
            std::printf("   (instruction counts not available to this process)\n");
    }
    fs::remove_all(dir);
    return 0;
}
