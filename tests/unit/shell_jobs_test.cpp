// The records that the parent makes when a worker fails, checked with fake worker programs, and
// the error log they write.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <regex>

#include "platform_test_env.h"
#include "shell/http_message.h"
#include "shell/window_jobs.h"
#include "shell/worker_process.h"
#include "text/unicode.h"

namespace {

using qf_test::EnvVar;
using qf_test::TempFolder;

// Points TMPDIR and HOME inside a fresh root, so job folders and the log land where the test can
// inspect and remove them. root is built first so the EnvVars can use its path, and in reverse
// order the variables are restored before the folder goes.
class WorkerRecords : public ::testing::Test {
protected:
    TempFolder root{"qf_jobs_"};
    EnvVar tmpdir{"TMPDIR", root / "tmp"};
    EnvVar home{"HOME", root / "home"};
    std::string src = root / "tmp/报告.docx";

    void SetUp() override {
        std::filesystem::create_directories(root / "tmp");
        std::filesystem::create_directories(root / "home");
        qf_test::write_file(src, "input");
    }
    // A fake worker: a shell script with this body.
    std::string worker(const std::string& body) {
        // The counter keeps script names distinct when one test runs several fakes.
        static int n = 0;
        std::string path = root / ("worker" + std::to_string(++n) + ".sh");
        qf_test::write_file(path, "#!/bin/sh\n" + body + "\n", 0755);
        return path;
    }
    // Writes the fake worker, sets its limit (30 s unless given) and returns the record
    // format_via_worker builds.
    text::Json run(const std::string& body, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        shell::WorkerOptions o;
        o.executable = worker(body);
        o.time_limit = limit;
        return shell::format_via_worker(src, o);
    }
    std::string log() { return qf_test::read_file(root / "home/.plumeth/app.log"); }
    // The crash error names the log file under the fixture's HOME.
    std::string crash_message() { return "排版进程异常退出（详情见 " + (root / "home/.plumeth/app.log") + "）"; }
};

TEST_F(WorkerRecords, TheWorkerGetsItsArgumentsAndItsRecordPassesUnchanged) {
    std::string args = root / "args.txt";
    const std::string record = R"({"ok": false, "error": "不支持的文件格式: .pdf", "logs": [], "extra": {"z": 1, "a": 0.0}})";
    // The fake writes each argument on its own line, then prints the record as its only output.
    text::Json r = run("printf '%s\\n' \"$@\" > '" + args + "'\nprintf '%s' '" + record + "'");
    // The results folder is named to the worker, whose own temp folder is the job's folder.
    EXPECT_EQ(qf_test::read_file(args), "--worker\n" + src + "\n--output-dir\n" + (root / "tmp/plumeth_output") + "\n");
    // The record's text comes back exactly, extra keys, order and 0.0 included.
    EXPECT_EQ(text::json_text(r), record);
    // A record from the worker writes nothing to the log.
    EXPECT_TRUE(log().empty());
}

TEST_F(WorkerRecords, ACrashGivesTheLastThreeHundredCharactersAndTheLogHoldsAll) {
    // 1,000 characters of standard error, Chinese ones among them, with blank lines around.
    std::string err;
    // Each piece is 第, one digit, 行错误信息 and abc, ten characters in all, so 100 pieces make 1,000
    // characters, counted by text::length rather than in bytes.
    for (int i = 0; i < 100; ++i) err += "第" + std::to_string(i % 10) + "行错误信息abc";  // 10 characters each
    ASSERT_EQ(text::length(err), 1000u);
    std::string errfile = root / "err.txt";
    // The surrounding newline, spaces and blank lines are absent from both the detail and the log,
    // so the captured error text is trimmed first.
    qf_test::write_file(errfile, "\n  " + err + "\n\n");
    // "partial" is no record, so exit code 3 makes this a crash.
    text::Json r = run("printf 'partial' \ncat '" + errfile + "' >&2\nexit 3");
    EXPECT_EQ(text::json_text(r), text::json_text(text::Json{
                                      {"ok", false}, {"error", crash_message()}, {"detail", text::slice(err, 700)}}));
    // The entry is a bracketed timestamp, the crash line with rc and source path, then the whole
    // trimmed error text and a final newline. [^] matches any character, newlines included.
    std::regex entry(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] worker crashed rc=3 file=(.*)\n([^]*)\n$)");
    std::smatch m;
    std::string logged = log();
    ASSERT_TRUE(std::regex_match(logged, m, entry)) << logged;
    EXPECT_EQ(m[1].str(), src);
    EXPECT_EQ(m[2].str(), err);
}

// Each job runs with a folder of its own as its temp folder, and that folder goes when the worker
// has ended: with a record, by a crash, or killed at the time limit.
TEST_F(WorkerRecords, EachJobHasItsOwnTempFolderThatGoesWithTheWorker) {
    const std::string seen = root / "seen.txt";
    // The script records TMPDIR, TMP and TEMP and leaves a file in TMPDIR, so removing the job
    // folder must take its contents too.
    const std::string copy_and_note =
        "printf '%s\\n%s\\n%s\\n' \"$TMPDIR\" \"$TMP\" \"$TEMP\" > '" + seen + "'\n"
        "printf 'secret' > \"$TMPDIR/~temp_copy_报告.docx\"\n";
    const struct {
        const char* what;
        std::string rest;
        std::chrono::milliseconds limit;
    } cases[] = {
        {"a record", "printf '{\"ok\": true}'", std::chrono::seconds(30)},
        {"a crash", "kill -SEGV $$", std::chrono::seconds(30)},
        {"a time-out", "exec sleep 30", std::chrono::milliseconds(500)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        run(copy_and_note + c.rest, c.limit);
        std::string dirs = qf_test::read_file(seen);
        std::string job = dirs.substr(0, dirs.find('\n'));
        // All three variables name the same folder.
        EXPECT_EQ(dirs, job + "\n" + job + "\n" + job + "\n");
        EXPECT_EQ(std::filesystem::path(job).parent_path(), std::filesystem::path(root / "tmp"));
        // The job folder sits directly in the test's TMPDIR, with the prefix plumeth_job_.
        EXPECT_EQ(std::filesystem::path(job).filename().string().rfind("plumeth_job_", 0), 0u) << job;
        EXPECT_FALSE(std::filesystem::exists(job)) << job;
        std::vector<std::string> left;
        // Only the output folder and the input remain, so no earlier case left a job folder
        // behind.
        for (const auto& e : std::filesystem::directory_iterator(root / "tmp")) left.push_back(e.path().filename());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"plumeth_output", "报告.docx"}));
    }
}

// Status 0 with no output still counts as a crash; an empty error stream gives an empty detail.
TEST_F(WorkerRecords, SilenceWithStatusZeroIsACrashWithRcZero) {
    text::Json r = run("exit 0");
    EXPECT_EQ(r["error"], crash_message());
    EXPECT_EQ(r["detail"], "");
    EXPECT_NE(log().find("] worker crashed rc=0 file=" + src + "\n"), std::string::npos) << log();
}

TEST_F(WorkerRecords, ADeathBySignalShowsMinusTheSignal) {
    // Signal 9 shows as rc=-9, and the detail is the error text without its line end.
    text::Json r = run("echo dying >&2\nkill -9 $$");
    EXPECT_EQ(r["detail"], "dying");
    EXPECT_NE(log().find("worker crashed rc=-9 file="), std::string::npos) << log();
}

TEST_F(WorkerRecords, TextBeforeTheRecordIsSkipped) {
    // The warning line and the leading spaces are skipped before the record is read; the trailing
    // newline is absent from the result too.
    text::Json r = run(R"(printf 'Fontconfig warning: no config\n  {"ok": true, "name": "报告.docx"}\n')");
    EXPECT_EQ(text::json_text(r), R"({"ok": true, "name": "报告.docx"})");
}

TEST_F(WorkerRecords, OutputThatIsNotJsonIsReportedAndLogged) {
    struct Case {
        std::string name, script, logged;
    };
    // Neither output yields a record, so both get the same fixed error, and the output itself goes
    // to the log.
    std::vector<Case> cases = {
        {"plain text without a brace", "printf 'hello from the worker\\n'", "hello from the worker"},
        {"a brace that starts no JSON", "printf 'x { not json'", "x { not json"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        std::filesystem::remove(root / "home/.plumeth/app.log");
        text::Json r = run(k.script);
        EXPECT_EQ(text::json_text(r), R"({"ok": false, "error": "排版进程返回异常数据"})");
        std::string logged = log();
        EXPECT_NE(logged.find("] worker bad output file=" + src + "\n"), std::string::npos) << logged;
        // The log ends with the output without its own trailing newline, then the entry's newline.
        EXPECT_TRUE(text::ends_with(logged, "\n" + k.logged + "\n")) << logged;
    }
    // Only the last 500 characters of a long output are logged.
    std::filesystem::remove(root / "home/.plumeth/app.log");
    // 120 times 10 characters make 1,200 with no line end. The log keeps the last 500 and adds its
    // own newline.
    run("i=0; while [ $i -lt 120 ]; do printf '一二三四五六七八九十'; i=$((i+1)); done");
    std::string logged = log();
    size_t body = logged.find('\n') + 1;
    EXPECT_EQ(text::length(logged.substr(body)), 501u);  // 500 characters and the line end
}

TEST_F(WorkerRecords, InvalidBytesInTheOutputAreDropped) {
    // \377 is not valid UTF-8; it is removed, leaving "ab".
    text::Json r = run(R"(printf '{"ok": true, "t": "a\377b"}')");
    EXPECT_EQ(r["t"], "ab");
}

TEST_F(WorkerRecords, AWorkerPastTheTimeLimitIsKilled) {
    std::string pidfile = root / "pid";
    auto start = std::chrono::steady_clock::now();
    // exec turns the shell into sleep, so the recorded pid is the sleeping process itself.
    text::Json r = run("echo $$ > '" + pidfile + "'\nexec sleep 60", std::chrono::milliseconds(500));
    auto took = std::chrono::steady_clock::now() - start;
    // A time-out gives this record alone, with no detail, and writes no log entry.
    EXPECT_EQ(text::json_text(r), R"({"ok": false, "error": "处理超时（超过180秒），文件可能过大"})");
    EXPECT_LT(took, std::chrono::seconds(30));  // it did not wait for the sleep
    pid_t pid = std::stoi(qf_test::read_file(pidfile));
    // kill with signal 0 still succeeds on a zombie, so failure here shows the process was also
    // reaped.
    EXPECT_NE(::kill(pid, 0), 0);  // gone (and reaped)
    EXPECT_TRUE(log().empty());
}

TEST_F(WorkerRecords, AWorkerThatCannotStartGivesTheStartRecord) {
    shell::WorkerOptions o;
    o.executable = root / "no-such-worker";
    text::Json r = shell::format_via_worker(src, o);
    EXPECT_EQ(r["ok"], false);
    std::string error = r["error"];
    // The fixed prefix must be followed by a reason, and the record holds only ok and error.
    EXPECT_TRUE(text::starts_with(error, "无法启动排版进程：")) << error;
    EXPECT_GT(text::length(error), text::length("无法启动排版进程："));
    EXPECT_EQ(r.size(), 2u);
}

TEST_F(WorkerRecords, LogEntriesAreAppended) {
    shell::log_error("first");
    shell::log_error("second\nwith a second line");
    // Each entry is a 19-character timestamp in brackets, then the message as given, line breaks
    // included. The second call appends rather than replaces.
    std::regex two(R"(^\[[-0-9: ]{19}\] first\n\[[-0-9: ]{19}\] second\nwith a second line\n$)");
    EXPECT_TRUE(std::regex_match(log(), two)) << log();
}

TEST(UploadNames, FolderPartsAreDroppedAndTheSuffixKeepsItsCase) {
    struct Case {
        std::string name, suffix, stored;
    };
    // The suffix is taken from the last dot in the final path part, and is ".docx" where there is
    // none. A leading dot does not count, so ".bashrc" gives ".docx", and a dot in a folder name
    // is ignored. The stored name drops the folders and appends the suffix when the name lacks it.
    std::vector<Case> cases = {
        {"报告.docx", ".docx", "报告.docx"},   {"报告", ".docx", "报告.docx"},
        {"notes.TXT", ".TXT", "notes.TXT"},   {"../../x.docx", ".docx", "x.docx"},
        {"a.b.docx", ".docx", "a.b.docx"},    {"dir/会议纪要.doc", ".doc", "会议纪要.doc"},
        {".bashrc", ".docx", ".bashrc.docx"}, {"dir.v2/报告", ".docx", "报告.docx"},
        {"x.", ".", "x."},                    {"folder/", ".docx", ".docx"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(shell::upload_suffix(k.name), k.suffix);
        EXPECT_EQ(shell::upload_file_name(k.name), k.stored);
    }
}

TEST(QueryParameters, DecodedFirstValueWinsAndEmptyValuesAreDropped) {
    struct Case {
        std::string query;
        std::map<std::string, std::string> params;
    };
    // Values are percent-decoded and '+' becomes a space. Empty values are dropped before the
    // first value wins, so "name=&name=second" gives "second". A key without '=' is ignored, and a
    // broken escape is kept literally.
    std::vector<Case> cases = {
        {"name=%E6%8A%A5%E5%91%8A.docx", {{"name", "报告.docx"}}},
        {"name=a+b%20c.docx", {{"name", "a b c.docx"}}},
        {"name=first&name=second", {{"name", "first"}}},
        {"name=&name=second", {{"name", "second"}}},
        {"flag&name=x", {{"name", "x"}}},
        {"name=100%", {{"name", "100%"}}},
        {"name=%zz", {{"name", "%zz"}}},
        {"", {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.query);
        EXPECT_EQ(shell::parse_query(k.query), k.params);
    }
}

}  // namespace
