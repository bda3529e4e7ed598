// Benchmark: a 1,000-page official document with 200 tables, formatted the way the worker does it
// (engine, then the read-back for preview and statistics), with table formatting and punctuation
// normalisation switched on. Each run is a child process, so its peak memory is its own.
//
//   bench_tables_bench [runs] [quillfast binary]
//
// Prints the median wall time, CPU time and peak resident memory of:
//   worker (default profile)   the real `quillfast --worker` (tables and punctuation off);
//   worker, stages on          this program re-run as a worker that does the worker's steps with
//                              both stages switched on (the worker itself always uses the defaults);
// each also with glibc's malloc on transparent huge pages (GLIBC_TUNABLES), and, in this process,
// the median time of each of the three stages alone.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "docx/document.h"
#include "engine/dravik_config.h"
#include "engine/dravik_core.h"
#include "shell/app.h"
#include "text/json.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPages = 1000;
constexpr int kTables = 200;
// About 590 characters fill one page of the house style; a paragraph here holds about 120.
constexpr int kParagraphsPerPage = 5;

std::string run_xml(const std::string& t) { return "<w:r><w:t xml:space=\"preserve\">" + t + "</w:t></w:r>"; }
std::string para_xml(const std::string& t) { return "<w:p>" + run_xml(t) + "</w:p>"; }

// Body text with the punctuation the normaliser looks at: ASCII commas, stops, colons, brackets,
// quotes and dot runs around Chinese, and numbers that must stay as they are.
std::string body_paragraph(int n) {
    static const char* pieces[] = {
        "根据工作安排,现将有关事项通知如下:",
        "各单位要高度重视(特别是基层单位),认真组织实施.",
        "他说\"要按期完成\",并提出了具体要求;",
        "2024年预算为3,000.50万元,同比增长12.5%,",
        "请于5月10日前报送材料...",
        "加强组织领导,明确责任分工,确保各项措施落到实处。",
    };
    std::string s;
    for (int i = 0; i < 4; ++i) s += pieces[(n + i) % 6];
    return s;
}

std::string table_xml(int n) {
    std::string t = "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr>";
    const char* header[] = {"序号", "项目名称", "责任单位", "金额（万元）"};
    t += "<w:tr>";
    for (const char* h : header) t += "<w:tc>" + para_xml(h) + "</w:tc>";
    t += "</w:tr>";
    for (int r = 1; r <= 6; ++r) {
        t += "<w:tr><w:tc>" + para_xml(std::to_string(r)) + "</w:tc><w:tc>" +
             para_xml("第" + std::to_string(n) + "项重点工程建设,含配套设施") + "</w:tc><w:tc>" +
             para_xml("办公室") + "</w:tc><w:tc>" + para_xml(std::to_string(100 * r + n) + ".50") + "</w:tc></w:tr>";
    }
    t += "<w:tr><w:tc>" + para_xml("合计") + "</w:tc><w:tc>" + para_xml("") + "</w:tc><w:tc>" + para_xml("") +
         "</w:tc><w:tc>" + para_xml("2,100.00") + "</w:tc></w:tr>";
    return t + "</w:tbl>";
}

void add_entry(zip_t* z, const std::string& name, const std::string& data) {
    void* buf = std::malloc(data.size());
    std::memcpy(buf, data.data(), data.size());
    zip_source_t* s = zip_source_buffer(z, buf, data.size(), 1);
    zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
}

void generate(const fs::path& path) {
    std::string body = para_xml("关于印发2024年度重点工作任务分解方案的通知");
    int paragraphs = kPages * kParagraphsPerPage;
    int table_every = paragraphs / kTables;
    for (int i = 0; i < paragraphs; ++i) {
        if (i % 50 == 0) body += para_xml("一、总体要求");
        if (i % 10 == 0) body += para_xml("（一）工作目标");
        body += para_xml(body_paragraph(i));
        if (i % table_every == table_every - 1) body += table_xml(i / table_every + 1);
    }
    body +=
        "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1800\" "
        "w:bottom=\"1440\" w:left=\"1800\" w:header=\"851\" w:footer=\"992\" w:gutter=\"0\"/></w:sectPr>";
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    add_entry(z, "[Content_Types].xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
              "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
              "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
              "ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
              "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>");
    add_entry(z, "_rels/.rels",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
              "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
              "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
              "Target=\"word/document.xml\"/></Relationships>");
    add_entry(z, "word/document.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document "
              "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
              "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><w:body>" +
                  body + "</w:body></w:document>");
    zip_close(z);
}

struct Sample {
    double ms;
    double cpu_ms;
    double peak_mb;
};

// Runs `child` in a forked process and returns its wall time, CPU time and peak resident memory.
Sample in_child(const std::function<int()>& child) {
    auto start = Clock::now();
    std::fflush(nullptr);  // the child must not write this process's buffered output again
    pid_t pid = fork();
    if (pid == 0) {
        int rc = 1;
        try {
            rc = child();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child failed: %s\n", e.what());
        }
        std::fflush(nullptr);
        _exit(rc);
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "warning: a run failed\n");
    double cpu = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
    return {ms, cpu, ru.ru_maxrss / 1024.0};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Medians, with the ratios against the targets of 500 ms and 100 MB.
void report(const char* what, const std::vector<Sample>& s) {
    std::vector<double> ms, cpu, mb;
    for (const auto& x : s) ms.push_back(x.ms), cpu.push_back(x.cpu_ms), mb.push_back(x.peak_mb);
    double m = median(ms), c = median(cpu), r = median(mb);
    std::printf("%-30s wall %7.1f ms (x%.2f)   cpu %7.1f ms (x%.2f)   peak RSS %6.1f MB (x%.2f)\n", what, m, m / 500,
                c, c / 500, r, r / 100);
}

// The worker's steps (engine, read-back for preview and statistics, the record) with both optional
// stages switched on; the output goes to `out`.
int worker_with_stages(const std::string& input, const std::string& out) {
    engine::Config on = engine::DEFAULT_CONFIG();
    on["normalize_punctuation"] = true;
    on["enable_table_formatting"] = true;
    on["table_smart_align"] = true;
    std::vector<std::string> logs;
    engine::WordProcessor wp(on, [&](const std::string& l) { logs.push_back(l); });
    wp.format_document(input, out);
    auto [preview, stats] = shell::analyze_docx(out);
    text::Json record = text::Json::object();
    record["ok"] = true;
    record["out"] = out;
    record["preview"] = std::move(preview);
    record["stats"] = std::move(stats);
    std::string bytes = text::dump_json(record);
    return bytes.empty() ? 1 : 0;
}

// Runs a program with arguments in a child, standard output discarded, optionally with malloc on
// transparent huge pages.
Sample exec_child(const std::vector<std::string>& args, const fs::path& tmpdir, bool huge_pages) {
    return in_child([&] {
        setenv("TMPDIR", tmpdir.c_str(), 1);
        if (huge_pages) setenv("GLIBC_TUNABLES", "glibc.malloc.hugetlb=1", 1);
        int fd = open("/dev/null", O_WRONLY);
        dup2(fd, 1);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        return 127;
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--worker-stages-on") {
        try {
            return worker_with_stages(argv[2], argv[3]);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    fs::path self = fs::canonical("/proc/self/exe");
    fs::path binary = argc > 2 ? fs::path(argv[2]) : self.parent_path().parent_path() / "quillfast";
    fs::path dir = fs::temp_directory_path() / ("qf_tables_bench_" + std::to_string(getpid()));
    fs::create_directories(dir / "tmp");
    fs::path input = dir / "千页文件.docx";
    generate(input);
    if (const char* keep = std::getenv("QF_BENCH_KEEP")) fs::copy_file(input, keep, fs::copy_options::overwrite_existing);
    std::printf("document: %d pages of text (about %d paragraphs), %d tables of 8 rows x 4 columns, %.0f KB; %d runs\n",
                kPages, kPages * kParagraphsPerPage, kTables, fs::file_size(input) / 1e3, runs);
    std::printf("medians; ratios against the targets of 500 ms and 100 MB\n");

    for (bool huge : {false, true}) {
        std::vector<Sample> worker, stages;
        for (int i = 0; i < runs; ++i) {
            if (fs::exists(binary)) worker.push_back(exec_child({binary.string(), "--worker", input.string()}, dir / "tmp", huge));
            stages.push_back(exec_child({self.string(), "--worker-stages-on", input.string(), (dir / "out.docx").string()},
                                        dir / "tmp", huge));
        }
        if (!worker.empty()) report(huge ? "worker, default, huge pages" : "worker, default profile", worker);
        report(huge ? "worker, stages on, huge pages" : "worker, stages on", stages);
    }
    if (!fs::exists(binary)) std::printf("(worker binary not found at %s)\n", binary.c_str());

    // Each stage alone, on a freshly opened document.
    engine::Config on = engine::DEFAULT_CONFIG();
    on["normalize_punctuation"] = true;
    on["enable_table_formatting"] = true;
    on["table_smart_align"] = true;
    engine::WordProcessor wp(on);
    std::vector<double> open_ms, punct, tables, page;
    for (int i = 0; i < runs; ++i) {
        auto t = Clock::now();
        auto doc = docx::Document::open(input);
        auto t0 = Clock::now();
        wp._normalize_document_symbols(*doc);
        auto t1 = Clock::now();
        wp._format_tables(*doc, true);
        auto t2 = Clock::now();
        wp._apply_page_setup(*doc, false);
        auto t3 = Clock::now();
        auto d = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
        open_ms.push_back(d(t, t0));
        punct.push_back(d(t0, t1));
        tables.push_back(d(t1, t2));
        page.push_back(d(t2, t3));
    }
    std::printf("stages in process: open %.1f ms, punctuation %.1f ms, tables %.1f ms, page setup %.2f ms\n",
                median(open_ms), median(punct), median(tables), median(page));
    fs::remove_all(dir);
    return 0;
}
