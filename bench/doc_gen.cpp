/*
 * Builds synthetic official-document .docx packages for the benchmarks, and runs child processes
 * while measuring their wall time, CPU time and peak memory. generate assembles the body XML from
 * para, run and table, counts the characters it emits, and hands the body to write_body, which
 * wraps it in the package parts that write_zip stores. write_document runs generate in a forked
 * child and gets the character count back through a pipe. run_child spawns a program with a
 * rebuilt environment, captures its standard output and collects its resource usage; run_worker
 * adds a check on the success record.
 */
#include "bench/doc_gen.h"

#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "docx/zip.h"
#include "platform/process.h"
#include "text/unicode.h"

// Read by run_child to copy the inherited environment into the child's.
extern char** environ;

namespace bench {

namespace {

// Must keep seven entries: generate indexes it with % 7.
const char* kSentences[] = {
    "为深入贯彻落实党中央、国务院关于优化营商环境的决策部署，进一步提升政务服务效能，",
    "各地区各部门要坚持以人民为中心的发展思想，聚焦企业和群众办事的难点堵点，",
    "加快推进政务服务标准化、规范化、便利化，推动更多事项网上办、掌上办、就近办，",
    "切实做到一次告知、一表申请、一套材料、一窗受理、一网通办，不断增强人民群众的获得感。",
    "要加强组织领导，明确责任分工，细化工作措施，确保各项任务落到实处、取得实效。",
    "对工作推进中遇到的新情况新问题，要及时研究解决，重大事项按程序请示报告。",
    "2024年全市共办理各类事项1,234,567件，同比增长12.5%，群众满意度达到98.6%以上。",
};
// Must keep two entries: generate indexes it with rng() % 2.
const char* kNoisy[] = {
    "根据\"十四五\"规划(2021-2025年)要求,各单位应当...做好相关工作;",
    "详见附表1:'年度任务清单'及说明......",
};
const char* kCn[] = {"一", "二", "三", "四", "五", "六", "七", "八", "九", "十"};

std::string esc(const std::string& s) {
    std::string o;
    for (char c : s) {
        if (c == '&') o += "&amp;";
        else if (c == '<') o += "&lt;";
        else if (c == '>') o += "&gt;";
        else if (c == '"') o += "&quot;";
        else o += c;
    }
    return o;
}

// Only the text is escaped; the font name goes into the attributes as given, so it must not
// contain a quote or an ampersand.
std::string run(const std::string& t, const std::string& font = "宋体", int half_points = 24) {
    return "<w:r><w:rPr><w:rFonts w:ascii=\"" + font + "\" w:eastAsia=\"" + font + "\" w:hAnsi=\"" + font +
           "\"/><w:sz w:val=\"" + std::to_string(half_points) + "\"/></w:rPr><w:t xml:space=\"preserve\">" + esc(t) +
           "</w:t></w:r>";
}

std::string para(const std::string& t, const std::string& ppr = "", const std::string& font = "宋体", int hp = 24) {
    std::string out = "<w:p>";
    if (!ppr.empty()) out += "<w:pPr>" + ppr + "</w:pPr>";
    // Long paragraphs come in several runs, as word processors write them.
    std::u32string u = text::to_u32(t);
    // Splitting is done on code points rather than bytes, so no UTF-8 sequence is cut. For
    // example, 130 characters give runs of 60, 60 and 10. Empty text gives a paragraph with no
    // run.
    for (size_t i = 0; i < u.size(); i += 60) out += run(text::to_u8(u.substr(i, 60)), font, hp);
    return out + "</w:p>";
}

// Row 0 is a header row. After that, column 0 holds the row number and the last column holds
// seq*100 + r*7 followed by ".5"; for example, seq 2 and row 3 give "221.5".
std::string table(int rows, int cols, int seq) {
    std::string t = "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid>";
    for (int c = 0; c < cols; ++c) t += "<w:gridCol w:w=\"1800\"/>";
    t += "</w:tblGrid>";
    for (int r = 0; r < rows; ++r) {
        t += "<w:tr>";
        for (int c = 0; c < cols; ++c) {
            std::string cell = r == 0 ? (c == 0 ? "序号" : "项目名称" + std::to_string(c))
                                      : (c == 0 ? std::to_string(r) : c == cols - 1 ? std::to_string(seq * 100 + r * 7) + ".5"
                                                                                    : "完成情况良好");
            t += "<w:tc><w:tcPr><w:tcW w:w=\"1800\" w:type=\"dxa\"/></w:tcPr>" + para(cell) + "</w:tc>";
        }
        t += "</w:tr>";
    }
    return t + "</w:tbl>";
}


// With the fixed seed, the same shape always yields the same sequence of paragraphs.
size_t generate(const std::filesystem::path& path, const DocShape& shape) {
    std::mt19937 rng(42);
    std::string body;
    size_t chars = 0;
    // Only text passed through emit counts towards chars, measured before escaping; table cell
    // text does not count.
    auto emit = [&](const std::string& t, const std::string& ppr = "", const std::string& font = "宋体", int hp = 24) {
        body += para(t, ppr, font, hp);
        chars += text::length(t);
    };
    emit("某某市人民政府办公室文件");
    emit("关于印发2025年度政务服务工作要点的通知", "<w:jc w:val=\"center\"/>", "宋体", 44);
    emit("（2025年3月1日）", "<w:jc w:val=\"center\"/>", "楷体", 32);
    emit("各区人民政府，市政府各委、办、局：");
    // 600 characters a page, so 14 pages target 8400.
    const size_t target = static_cast<size_t>(shape.pages) * 600;
    // A negative value means pages/20 tables, with at least one. An explicit 0 means no tables,
    // and then table_every is 0.
    int tables_total = shape.tables >= 0 ? shape.tables : std::max(1, shape.pages / 20);
    // Tables are spread evenly: 1 table over 8400 characters gives a spacing of 4200, so the table
    // follows the first paragraph that reaches 4200.
    size_t table_every = tables_total > 0 ? std::max<size_t>(1, target / static_cast<size_t>(tables_total + 1)) : 0;
    size_t next_table = table_every;
    int tables_done = 0;
    int attachments_done = 0;
    size_t attach_every = shape.attachments > 0 ? target / static_cast<size_t>(shape.attachments + 1) : 0;
    size_t next_attach = attach_every;
    int h1 = 0, h2 = 0, h3 = 0, k = 0;
    // The loop stops after the paragraph that crosses the target, so chars can exceed it by one
    // paragraph plus any caption or attachment lines emitted in that pass.
    while (chars < target) {
        // k follows a 12-step cycle. 0 is a first-level heading and resets h2; 6 is a second-level
        // item and resets h3; 4 and 8 are third-level items; the other values are body paragraphs.
        // So k = 0, 4, 6, 8, 12 give heading, item, subheading, item, heading.
        if (k % 12 == 0) {
            emit(std::string(kCn[h1 % 10]) + "、工作任务之" + std::to_string(h1 + 1));
            ++h1;
            h2 = 0;
        } else if (k % 6 == 0) {
            std::string s = "（" + std::string(kCn[h2 % 10]) + "）推进重点改革。";
            s += kSentences[static_cast<size_t>(k) % 7];
            emit(s);
            ++h2;
            h3 = 0;
        } else if (k % 4 == 0) {
            emit(std::to_string(++h3) + ".明确工作要求");
        } else {
            std::string s = "\u3000\u3000";
            // Each body paragraph holds 2 to 4 random sentences.
            int n = 2 + static_cast<int>(rng() % 3);
            for (int i = 0; i < n; ++i) s += kSentences[rng() % 7];
            // Noise is added only to body paragraphs whose k is a multiple of 3, for example k = 3
            // or 9.
            if (shape.punctuation_noise && k % 3 == 0) s += kNoisy[rng() % 2];
            emit(s);
        }
        ++k;
        // This is checked once per paragraph, so at most one table is inserted per iteration, and
        // it lands at the first paragraph boundary past the threshold.
        if (table_every && tables_done < tables_total && chars >= next_table) {
            emit("表" + std::to_string(tables_done + 1) + " 任务分解表", "<w:jc w:val=\"center\"/>");
            body += table(6, 4, tables_done);
            ++tables_done;
            next_table += table_every;
        }
        if (attach_every && attachments_done < shape.attachments && chars >= next_attach) {
            emit("附件" + std::to_string(attachments_done + 1));
            emit("附件材料之" + std::to_string(attachments_done + 1), "<w:jc w:val=\"center\"/>", "宋体", 36);
            ++attachments_done;
            next_attach += attach_every;
        }
    }
    // A4 page size and margins in twips. This must come last in the body.
    body += "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1800\" w:bottom=\"1440\" "
            "w:left=\"1800\" w:header=\"851\" w:footer=\"992\" w:gutter=\"0\"/></w:sectPr>";

    write_body(path, body);
    return chars;
}

}  // namespace

void write_zip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    docx::zip::Writer z(path);
    for (const auto& [name, data] : entries) {
        z.begin_entry({name});
        z.write(data.data(), data.size());
        z.end_entry();
    }
    z.finish();
}

void write_body(const std::filesystem::path& path, const std::string& body) {
    write_zip(path, {
        {"[Content_Types].xml",
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)"},
        {"_rels/.rels",
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)"},
        {"word/document.xml",
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><w:body>)" +
            body + "</w:body></w:document>"},
        {"word/_rels/document.xml.rels",
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"/>)"},
    });
}

// Protocol: the child writes exactly sizeof(size_t) bytes holding the count. The parent accepts
// the result only if it got all of them and the child exited with status 0.
size_t write_document(const std::filesystem::path& path, const DocShape& shape) {
    // Generated in a child process, so that this process's resident memory stays small: the
    // kernel carries a process's high-water mark over to a child it starts (posix_spawn shares
    // the memory until exec), and a worker's peak would otherwise read as this generator's.
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    // _exit skips the atexit handlers and stdio flushes that the child inherited from this
    // process.
    if (pid == 0) {
        close(fds[0]);
        size_t chars = 0;
        int status = 0;
        try {
            chars = generate(path, shape);
        } catch (const std::exception&) {
            status = 1;
        }
        ssize_t w = write(fds[1], &chars, sizeof chars);
        _exit(w == static_cast<ssize_t>(sizeof chars) ? status : 1);
    }
    // Closing the write end lets read see end of file if the child dies without writing; otherwise
    // the read would block forever.
    close(fds[1]);
    size_t chars = 0;
    ssize_t n = read(fds[0], &chars, sizeof chars);
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    if (n != static_cast<ssize_t>(sizeof chars) || !WIFEXITED(st) || WEXITSTATUS(st) != 0)
        throw std::runtime_error("cannot write " + path.string());
    return chars;
}

WorkerRun run_child(const std::vector<std::string>& args, const std::filesystem::path& tmp, bool worker_env) {
    std::vector<std::string> env;
    // Variables in set take precedence: same-named inherited ones are dropped below, and TMPDIR
    // always points at tmp.
    std::map<std::string, std::string> set = worker_env ? platform::worker_environment() : std::map<std::string, std::string>{};
    set["TMPDIR"] = tmp.string();
    for (char** e = environ; e && *e; ++e) {
        std::string kv(*e);
        std::string name = kv.substr(0, kv.find('='));
        if (!set.count(name) && (worker_env || name != "GLIBC_TUNABLES")) env.push_back(std::move(kv));
    }
    for (const auto& [k, v] : set) env.push_back(k + "=" + v);
    std::vector<char*> envp;
    // envp and argv point into env and copy, which must stay alive until posix_spawn returns.
    for (auto& kv : env) envp.push_back(kv.data());
    envp.push_back(nullptr);
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout goes to the pipe and its stderr to /dev/null.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    int e = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // Without this close, the read loop below would never see end of file.
    close(out[1]);
    WorkerRun r;
    // A spawn failure returns the default WorkerRun: ok false and every figure 0.
    if (e != 0) {
        close(out[0]);
        return r;
    }
    char buf[65536];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) r.record.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int st = 0;
    rusage ru{};
    wait4(pid, &st, 0, &ru);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // User plus system time; for example, 1 s and 500000 µs in total give 1500 ms.
    r.cpu_ms = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
    // ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives MB.
    r.peak_mb = static_cast<double>(ru.ru_maxrss) / 1024.0;
    r.ok = WIFEXITED(st) && WEXITSTATUS(st) == 0;
    return r;
}

WorkerRun run_worker(const std::string& binary, const std::filesystem::path& input, const std::filesystem::path& tmp) {
    WorkerRun r = run_child({binary, "--worker", input.string()}, tmp, true);
    // rfind at position 0 tests whether the output starts with the success record.
    r.ok = r.ok && r.record.rfind("{\"ok\": true", 0) == 0;
    return r;
}

// Takes the vector by value, so sorting does not touch the caller's copy. An empty vector gives 0,
// and an even size averages the middle pair: {1,3,5,7} gives 4.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

}  // namespace bench
