// Legacy formats with the real LibreOffice: a .doc made at test time (from a generated .docx) goes
// through the converter, the engine and the worker binary; a missing LibreOffice and a time-out
// with the real program; no work folder is ever left in the temp folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <atomic>
#include <thread>

#include "docx/document.h"
#include "engine/default_profile.h"
#include "engine/formatter.h"
#include "office/soffice_converter.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "tests/support/docx_fixture.h"
#include "text/json.h"

namespace stdfs = std::filesystem;
using fixture::p;

namespace {

using Lines = std::vector<std::string>;

// rfind from position 0 matches the prefix only at the start of the name, so this counts the
// converter's work folders directly inside dir.
int work_folders(const stdfs::path& dir) {
    int n = 0;
    for (const auto& e : stdfs::directory_iterator(dir))
        if (e.path().filename().string().rfind("quillfast_soffice_", 0) == 0) ++n;
    return n;
}

// Processes whose command line mentions `needle` (and `also`, when given), other than this test program.
int processes_mentioning(const std::string& needle, const std::string& also = {}) {
    // Reads every /proc/<pid>/cmdline. A process that is gone or cannot be read gives an empty
    // string and is not counted. The error_code overloads end the scan quietly instead of
    // throwing.
    int n = 0;
    std::error_code ec;
    for (auto it = stdfs::directory_iterator("/proc", ec); !ec && it != stdfs::directory_iterator(); it.increment(ec)) {
        const auto& e = *it;
        std::ifstream in(e.path() / "cmdline", std::ios::binary);
        std::string cmd((std::istreambuf_iterator<char>(in)), {});
        if (cmd.find(needle) != std::string::npos && (also.empty() || cmd.find(also) != std::string::npos) &&
            e.path().filename() != std::to_string(::getpid()))
            ++n;
    }
    return n;
}

// The .doc is made once in SetUpTestSuite. If that fails, skip_reason is set and every test skips
// in SetUp. Each test points TMPDIR at its own folder so that TearDown can count the work folders
// left there.
class LegacySoffice : public ::testing::Test {
protected:
    // One .doc for the whole suite: LibreOffice takes seconds per run.
    static inline stdfs::path suite_dir;
    static inline stdfs::path doc_path;
    static inline std::string skip_reason;

    // Writes a seven-paragraph .docx, with the first paragraph centred, and converts it to .doc.
    // Success is judged only by whether the .doc exists; the run's output is used just for the
    // skip message. The LibreOffice profile lives under suite_dir, which TearDownTestSuite
    // removes.
    static void SetUpTestSuite() {
        suite_dir = fixture::temp_dir("qf_legacy_");
        auto soffice = platform::which("soffice");
        if (!soffice) {
            skip_reason = "soffice is not installed (scripts/deps installs libreoffice-writer-nogui)";
            return;
        }
        stdfs::path docx = suite_dir / "通知.docx";
        fixture::write_body(docx, p("关于开展安全生产检查的通知", R"(<w:jc w:val="center"/>)") + p("各科室：") +
                                      p("一、检查范围") + p("全体在岗人员及办公场所。") + p("二、工作要求") +
                                      p("（一）提高认识") + p("各单位要高度重视，认真组织。"));
        platform::RunOptions o;
        o.timeout = std::chrono::seconds(240);
        auto r = platform::run_process({*soffice, "--headless", "--norestore",
                                        "-env:UserInstallation=file://" + (suite_dir / "lo_profile").string(),
                                        "--convert-to", "doc", "--outdir", suite_dir.string(), docx.string()},
                                       o);
        doc_path = suite_dir / "通知.doc";
        if (!stdfs::exists(doc_path))
            skip_reason = "soffice could not make the .doc: " + r.out + r.err;
    }
    static void TearDownTestSuite() { platform::remove_tree_quietly(suite_dir.string()); }

    stdfs::path tmp;
    void SetUp() override {
        // A skip happens before tmp is set, so tmp stays empty, and TearDown uses that to do
        // nothing.
        if (!skip_reason.empty()) GTEST_SKIP() << skip_reason;
        tmp = fixture::temp_dir("qf_legacy_tmp_");
        // Conversions run in this process are expected to make their work folders and working
        // copies here, where TearDown checks for leftovers.
        setenv("TMPDIR", tmp.c_str(), 1);
    }
    void TearDown() override {
        if (tmp.empty()) return;
        EXPECT_EQ(work_folders(tmp), 0) << "a quillfast_soffice_ folder was left behind";
        unsetenv("TMPDIR");
        platform::remove_tree_quietly(tmp.string());
    }

    // Runs the built worker with TMPDIR and HOME both set to tmp. With a prefix, the shell script
    // runs under unshare -m with QF_BINARY as $0 and the input as $1, so it can change mounts
    // before it execs the worker.
    platform::RunResult worker(const stdfs::path& input, const std::string& prefix = {}) {
        platform::RunOptions o;
        o.env_set = {{"TMPDIR", tmp.string()}, {"HOME", tmp.string()}};
        o.timeout = std::chrono::seconds(300);
        if (prefix.empty()) return platform::run_process({QF_BINARY, "--worker", input.string()}, o);
        return platform::run_process({"unshare", "-m", "/bin/sh", "-c", prefix, QF_BINARY, input.string()}, o);
    }
};

// Collects the paragraph texts in order, so that a conversion result can be compared with kTexts.
Lines texts(const stdfs::path& docx) {
    Lines out;
    auto doc = docx::Document::open(docx);
    for (const auto& para : doc->paragraphs()) out.push_back(para.text());
    return out;
}

// The same seven texts that write_body received, so a round trip has to keep every paragraph in
// order.
const Lines kTexts{"关于开展安全生产检查的通知", "各科室：", "一、检查范围", "全体在岗人员及办公场所。",
                   "二、工作要求", "（一）提高认识", "各单位要高度重视，认真组织。"};

}  // namespace

TEST_F(LegacySoffice, ConverterTurnsTheDocBackIntoADocx) {
    office::SofficeConverter conv;
    ASSERT_TRUE(conv.available());
    Lines logs;
    auto [docx, work] = conv.convert_to_docx(doc_path.string(), [&](const std::string& l) { logs.push_back(l); });
    // The .docx lies in an out folder inside the returned work folder. The caller owns that folder
    // and removes it here; otherwise TearDown would report it.
    EXPECT_EQ(stdfs::path(docx).parent_path(), stdfs::path(work) / "out");
    EXPECT_EQ(texts(docx), kTexts);
    EXPECT_EQ(logs, (Lines{"  > 正在使用 LibreOffice 转换为 .docx: 通知.doc", "  > LibreOffice 转换完成: 通知.docx"}));
    platform::remove_tree_quietly(work);
}

TEST_F(LegacySoffice, EngineFormatsTheDocWithTheLogLinesOfTheRoute) {
    Lines logs;
    engine::Profile config = engine::default_profile();
    engine::Formatter wp(config, [&](const std::string& l) { logs.push_back(l); });
    stdfs::path out = tmp / "结果.docx";
    wp.format_document(doc_path.string(), out.string());
    // Only the first six log lines are compared, in the order the .doc route emits them.
    ASSERT_GE(logs.size(), 6u);
    EXPECT_EQ(Lines(logs.begin(), logs.begin() + 6),
              (Lines{"正在转换 .doc 文件为 .docx...",
                     "  > 当前环境无法使用 WPS/Word COM 直接转换 .doc 文件。程序会改用 LibreOffice soffice "
                     "转换；如 soffice 不可用，请安装 LibreOffice，或先将文件另存为 .docx 后再处理。",
                     "  > 正在使用 LibreOffice 转换为 .docx: 通知.doc", "  > LibreOffice 转换完成: 通知.docx",
                     "LibreOffice 文件格式转换完成。",
                     "  > 当前环境无法使用 WPS/Word COM 自动化，已跳过接受修订（自动编号照常转换为文本）。在 macOS/Kylin/Linux "
                     "等非 Windows 系统上这是预期行为。"}));
    EXPECT_EQ(texts(out), kTexts);
    ASSERT_EQ(wp.intake.working_copies.size(), 1u);
    EXPECT_EQ(stdfs::path(wp.intake.working_copies[0]).parent_path(), tmp);
    EXPECT_EQ(stdfs::path(wp.intake.working_copies[0]).filename().string().rfind("~temp_converted_通知_", 0), 0u);
}

TEST_F(LegacySoffice, WorkerFormatsDocAndWpsNames) {
    // The same bytes named .wps: LibreOffice recognises the content, whatever the extension says.
    stdfs::copy_file(doc_path, tmp / "通知副本.wps");
    for (const stdfs::path& input : {doc_path, tmp / "通知副本.wps"}) {
        auto r = worker(input);
        ASSERT_TRUE(r.started) << r.error;
        EXPECT_EQ(r.exit_code, 0) << r.err;
        auto rec = text::Json::parse(r.out);
        ASSERT_EQ(rec["ok"], true) << r.out;
        EXPECT_EQ(rec["name"], input.stem().string() + ".docx");
        // The output folder is expected under HOME, which worker() sets to tmp.
        EXPECT_EQ(rec["out"], (tmp / "plumeth_output" / (input.stem().string() + ".docx")).string());
        Lines preview;
        for (const auto& item : rec["preview"]) preview.push_back(item["t"].get<std::string>());
        EXPECT_EQ(preview, kTexts) << input;
        EXPECT_EQ(texts(rec["out"].get<std::string>()), kTexts);
    }
}

TEST_F(LegacySoffice, WorkerFormatsARealWpsMadeFileNamedWps) {
    // A .doc saved by WPS Office (from the corpus of published documents), under a .WPS name.
    stdfs::path source = stdfs::path(QF_CORPUS_DIR) / "gd_contest_coding_req.doc";
    if (!stdfs::exists(source)) GTEST_SKIP() << "corpus file missing: " << source;
    stdfs::copy_file(source, tmp / "计算思维.WPS");
    auto r = worker(tmp / "计算思维.WPS");
    auto rec = text::Json::parse(r.out);
    ASSERT_EQ(rec["ok"], true) << r.out;
    EXPECT_EQ(rec["name"], "计算思维.docx");
    // Index 1 is the second preview paragraph.
    EXPECT_EQ(rec["preview"][1]["t"], "计算思维类项目相关要求（大学生组）");
}

TEST_F(LegacySoffice, WorkerWithoutAnyLibreOffice) {
    // A private mount namespace hides the installation (the /usr/bin links then lead nowhere), and
    // PATH is emptied: nothing on PATH, nothing at the candidate paths.
    auto probe = platform::run_process({"unshare", "-m", "/bin/sh", "-c",
                                        "mount -t tmpfs none /usr/lib/libreoffice/program && "
                                        "test ! -f /usr/bin/soffice && test ! -f /usr/bin/libreoffice"});
    if (!probe.started || probe.exit_code != 0) GTEST_SKIP() << "no private mount namespace here: " << probe.err;

    stdfs::copy_file(doc_path, tmp / "报告.DOC");
    // The same mount is made again, and PATH is emptied before exec. The worker must still exit 0,
    // report the failure in its JSON, and log only the first two lines.
    auto r = worker(tmp / "报告.DOC",
                    "mount -t tmpfs none /usr/lib/libreoffice/program && PATH='' exec \"$0\" --worker \"$1\"");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    auto rec = text::Json::parse(r.out);
    EXPECT_EQ(rec["ok"], false);
    EXPECT_EQ(rec["error"],
              "没有找到可以转换 .doc 的程序。请安装 WPS、Microsoft Word 或 LibreOffice，或先用它们把文件另存为 .docx。");
    EXPECT_EQ(rec["logs"], text::Json::parse(R"(["正在转换 .doc 文件为 .docx...", "  > 当前环境无法使用 WPS/Word COM 直接转换 .doc 文件。程序会改用 LibreOffice soffice 转换；如 soffice 不可用，请安装 LibreOffice，或先将文件另存为 .docx 后再处理。"])"));
}

TEST_F(LegacySoffice, RealLibreOfficeKilledAtTheTimeLimit) {
    // The soffice script starts oosplash, which starts soffice.bin. A watcher notes whether
    // soffice.bin was running on this conversion's profile before the limit struck; the kill must
    // end it too, or it would run on as an orphan.
    const std::string needle = tmp.string() + "/quillfast_soffice_";
    std::atomic<bool> done{false}, seen{false};
    std::thread watcher([&] {
        while (!done) {
            if (processes_mentioning(needle, "soffice.bin") > 0) seen = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    // The message expected below reads 3s, and the skip at the end says 3 seconds.
    office::SofficeConverter conv(std::nullopt, 3);
    bool timed_out = false;
    try {
        auto [docx, work] = conv.convert_to_docx(doc_path.string());
        platform::remove_tree_quietly(work);
    } catch (const std::runtime_error& e) {
        timed_out = true;
        EXPECT_EQ(std::string(e.what()), "LibreOffice 转换超时 (3s): " + stdfs::canonical(doc_path).string());
    }
    done = true;
    watcher.join();
    // Both skips cover runs where the timing never arose: the conversion finished in time, or
    // soffice.bin was never seen.
    if (!timed_out) GTEST_SKIP() << "LibreOffice converted within 3 seconds; no time-out to observe";
    if (!seen) GTEST_SKIP() << "soffice.bin had not started within 3 seconds; nothing to observe";
    // Waits up to 5 s (50 checks, 100 ms apart) for every process that names the work folder to
    // end, then fails if any is still there.
    for (int i = 0; i < 50 && processes_mentioning(needle) > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(processes_mentioning(needle), 0) << "soffice.bin survived the time-out";
}
