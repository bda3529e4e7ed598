// The worker mode of the real binary: one JSON record on standard output, exit status 0.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/docx_fixture.h"
#include "tests/support/process_run.h"
#include "text/json.h"

namespace fs = std::filesystem;
using fixture::p;

namespace {

class WorkerCli : public ::testing::Test {
protected:
    fs::path tmp = fixture::temp_dir("qf_worker_");
    void TearDown() override { fs::remove_all(tmp); }
    fixture::Ran worker(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {QF_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        return fixture::run(argv, {{"TMPDIR", tmp.string()}, {"HOME", tmp.string()}});
    }
};

}  // namespace

TEST_F(WorkerCli, FormatsADocumentAndPrintsTheSuccessRecord) {
    fs::path in = tmp / "a.b.docx";
    std::string body = p("关于做好年度工作的通知", R"(<w:jc w:val="center"/>)") + p("各单位：") +
                       p("一、总体要求") + p("正文内容。");
    fixture::write_body(in, body);
    auto r = worker({"--worker", in.string(), "ignored-extra"});
    EXPECT_EQ(r.status, 0);
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.back(), '}');  // no line end after the record
    auto rec = text::Json::parse(r.out);
    std::vector<std::string> keys;
    for (auto it = rec.begin(); it != rec.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"ok", "out", "name", "preview", "stats", "elements"}));
    EXPECT_EQ(rec["ok"], true);
    EXPECT_EQ(rec["name"], "a.b.docx");
    EXPECT_EQ(rec["out"], (tmp / "plumeth_output" / "a.b.docx").string());
    EXPECT_TRUE(fs::exists(rec["out"].get<std::string>()));
    std::vector<std::string> stat_keys;
    for (auto it = rec["stats"].begin(); it != rec["stats"].end(); ++it) stat_keys.push_back(it.key());
    EXPECT_EQ(stat_keys, (std::vector<std::string>{"words", "chars", "paras", "pages", "h1", "h2", "secs"}));
    EXPECT_EQ(rec["stats"]["paras"], 4);
    EXPECT_TRUE(rec["stats"]["secs"].is_number_float());
    EXPECT_EQ(rec["preview"][0]["t"], "关于做好年度工作的通知");
    EXPECT_EQ(rec["preview"][0]["align"], "center");
    // Chinese is written as UTF-8, never escaped.
    EXPECT_NE(r.out.find("关于做好年度工作的通知"), std::string::npos);
    EXPECT_EQ(r.out.find("\\u"), std::string::npos);
    // Numbers of the record are written with ", " and ": ".
    EXPECT_NE(r.out.find(R"({"ok": true, "out": ")"), std::string::npos);

    // A second run overwrites the same result.
    auto again = worker({"--worker", in.string()});
    EXPECT_EQ(text::Json::parse(again.out)["out"], rec["out"]);
}

TEST_F(WorkerCli, FailuresAreRecordsWithStatusZero) {
    auto pdf = worker({"--worker", (tmp / "x.pdf").string()});
    EXPECT_EQ(pdf.status, 0);
    EXPECT_EQ(pdf.out, R"({"ok": false, "error": "不支持的文件格式: .pdf", "logs": []})");
    EXPECT_FALSE(fs::exists(tmp / "plumeth_output" / "x.docx"));

    auto missing = worker({"--worker", (tmp / "missing.docx").string()});
    EXPECT_EQ(missing.status, 0);
    auto m = text::Json::parse(missing.out);
    EXPECT_EQ(m["ok"], false);
    EXPECT_NE(m["error"].get<std::string>().find("missing.docx"), std::string::npos);

    std::ofstream(tmp / "corrupt.docx") << "PK\x03\x04 garbage";
    auto corrupt = worker({"--worker", (tmp / "corrupt.docx").string()});
    EXPECT_EQ(corrupt.status, 0);
    auto c = text::Json::parse(corrupt.out);
    EXPECT_EQ(c["ok"], false);
    EXPECT_NE(c["error"].get<std::string>().find("corrupt.docx"), std::string::npos);
    // The log lines before the failure travel with it (intake, copy, automation unavailable).
    ASSERT_EQ(c["logs"].size(), 3u);
    EXPECT_EQ(c["logs"][0], "检测到 .docx 文件，正在创建安全的处理副本...");
}

// The worker on its own removes its working copies and its own working folder before it exits,
// whether the job succeeded or failed, and removes what a worker that ended abruptly left; the
// result stays in the results folder.
TEST_F(WorkerCli, WorkingCopiesAreRemovedWhateverTheOutcome) {
    pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    const fs::path orphan = tmp / ("quillfast-" + std::to_string(ended) + "-abcd1234");
    fs::create_directories(orphan / "lo_profile" / "user");
    std::ofstream(orphan / "~temp_copy_通知.docx") << "left by a crash";
    fixture::write_body(tmp / "通知.docx", p("关于做好年度工作的通知") + p("正文内容。"));
    std::ofstream(tmp / "纪要.txt") << "会议纪要\n正文内容。\n";
    std::ofstream(tmp / "坏的.docx") << "PK\x03\x04 garbage";
    const struct {
        const char* input;
        bool ok;
    } cases[] = {{"通知.docx", true}, {"纪要.txt", true}, {"坏的.docx", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto r = worker({"--worker", (tmp / c.input).string()});
        EXPECT_EQ(text::Json::parse(r.out)["ok"], c.ok) << r.out;
        for (const auto& e : fs::directory_iterator(tmp)) {
            EXPECT_NE(e.path().filename().string().rfind("~temp_", 0), 0u) << e.path();
            EXPECT_NE(e.path().filename().string().rfind("quillfast-", 0), 0u) << e.path();
        }
    }
    EXPECT_TRUE(fs::exists(tmp / "plumeth_output" / "通知.docx"));
    EXPECT_TRUE(fs::exists(tmp / "plumeth_output" / "纪要.docx"));
}
