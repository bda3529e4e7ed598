// The user's profile on the command line, with the real binary: the worker's "--profile", and the
// `format` command over files and folders.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/support/docx_fixture.h"
#include "tests/support/process_run.h"
#include "text/json.h"

namespace fs = std::filesystem;
using fixture::p;

namespace {

// Parent folders are created first, so nested input trees can be written in one call; the bytes go
// out unchanged.
void write_text(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Splits on newlines and drops empty lines, so a final newline or blank lines do not change the
// line counts the tests assert.
std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

// The third line carries ASCII punctuation that normalize_punctuation turns into full-width forms,
// which is what the tests search the output for.
const char* kTxt = "关于开展测试工作的通知\n各单位：\n现将有关事项通知如下:\"测试\"(一)...\n一、总体要求\n正文内容。\n";

// Each test gets its own folder, also used as HOME and TMPDIR for every run, so
// .plumeth/profile.json and the default plumeth_output folder live inside it and vanish in
// TearDown.
class ProfileCli : public ::testing::Test {
protected:
    fs::path tmp = fixture::temp_dir("qf_profile_cli_");
    void TearDown() override { fs::remove_all(tmp); }
    fixture::Ran run(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {QF_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        return fixture::run(argv, {{"TMPDIR", tmp.string()}, {"HOME", tmp.string()}});
    }
    // An empty profile_json means no --profile flag; otherwise the JSON is written to p.json in
    // tmp, replacing the previous one. The worker must exit 0 even when its record says ok false,
    // and its stdout is parsed as that one record.
    text::Json worker(const fs::path& in, const std::string& profile_json) {
        std::vector<std::string> args = {"--worker", in.string()};
        if (!profile_json.empty()) {
            write_text(tmp / "p.json", profile_json);
            args.insert(args.end(), {"--profile", (tmp / "p.json").string()});
        }
        auto r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return text::Json::parse(r.out);
    }
};

}  // namespace

TEST_F(ProfileCli, WorkerProfileSwitchesStagesOnAndChangesTheBodyFont) {
    fs::path in = tmp / "表格.docx";
    // A two-by-two table gives the table stage something to format; the default run must leave it
    // without tblBorders.
    std::string table = "<w:tbl><w:tr><w:tc>" + p("项目") + "</w:tc><w:tc>" + p("金额") + "</w:tc></w:tr><w:tr><w:tc>" +
                        p("办公用品") + "</w:tc><w:tc>" + p("1,000") + "</w:tc></w:tr></w:tbl>";
    fixture::write_body(in, p("关于经费使用情况的报告", R"(<w:jc w:val="center"/>)") + p("一、总体情况") +
                                p("经费使用情况如下:\"办公\"(见下表)...") + table);

    text::Json plain = worker(in, "");
    ASSERT_EQ(plain["ok"], true);
    // read_part takes word/document.xml out of the result package, so the checks search the raw
    // XML text.
    std::string before = fixture::read_part(plain["out"].get<std::string>(), "word/document.xml");
    EXPECT_NE(before.find("如下:\"办公\"(见下表)..."), std::string::npos);
    EXPECT_EQ(before.find("<w:tblBorders>"), std::string::npos);

    // One profile turns on two stages and sets three fonts; afterwards the default body font
    // 仿宋_GB2312 must appear nowhere in the document.
    text::Json changed = worker(in, R"({"normalize_punctuation": true, "enable_table_formatting": true,
                                       "body_font": "楷体", "table_font": "黑体",
                                       "table_header_font": "宋体"})");
    ASSERT_EQ(changed["ok"], true) << changed.dump();
    std::string after = fixture::read_part(changed["out"].get<std::string>(), "word/document.xml");
    EXPECT_NE(after.find("如下：“办公”（见下表）……"), std::string::npos);
    EXPECT_NE(after.find("<w:tblBorders>"), std::string::npos);
    EXPECT_NE(after.find(R"(w:eastAsia="楷体")"), std::string::npos);
    EXPECT_NE(after.find(R"(w:eastAsia="黑体")"), std::string::npos);
    EXPECT_NE(after.find(R"(w:eastAsia="宋体")"), std::string::npos);
    EXPECT_EQ(after.find(R"(w:eastAsia="仿宋_GB2312")"), std::string::npos);
}

TEST_F(ProfileCli, WorkerRefusesABadProfileNamingTheKeyAndWritesNothing) {
    fs::path in = tmp / "a.txt";
    write_text(in, kTxt);
    // An out-of-range value, an unknown key and truncated JSON each make the record fail with an
    // error naming the key or JSON and the profile file p.json.
    for (const auto& [profile, names] : std::vector<std::pair<std::string, std::string>>{
             {R"({"body_size": 100})", "body_size"},
             {R"({"colour": "red"})", "colour"},
             {R"({"body_size": )", "JSON"}}) {
        SCOPED_TRACE(profile);
        text::Json rec = worker(in, profile);
        EXPECT_EQ(rec["ok"], false);
        std::string error = rec["error"].get<std::string>();
        EXPECT_NE(error.find(names), std::string::npos) << error;
        EXPECT_NE(error.find("p.json"), std::string::npos) << error;
        // No result may appear in the default results folder, the same one the run without -o uses
        // in the test below.
        EXPECT_FALSE(fs::exists(tmp / "plumeth_output" / "a.docx"));
    }
    // A profile path that does not exist fails too, though no named kind is checked here.
    auto missing = run({"--worker", in.string(), "--profile", (tmp / "none.json").string()});
    EXPECT_EQ(text::Json::parse(missing.out)["ok"], false);
}

TEST_F(ProfileCli, FormatsAFolderWithSubFoldersMirroredSkippingWhatIsNoDocument) {
    fs::path in = tmp / "in";
    // The tree holds a .txt, a nested .md, a .docx in a subfolder, a .pdf and a ~$ lock file; only
    // the first three are documents, hence three result lines.
    write_text(in / "通知.txt", kTxt);
    write_text(in / "sub" / "deeper" / "报告.md", kTxt);
    fixture::write_body(in / "sub" / "文件.docx", p("关于开展检查的通知") + p("正文。"));
    write_text(in / "扫描件.pdf", "%PDF-1.4");
    write_text(in / "~$文件.docx", "lock");
    write_text(tmp / "p.json", R"({"normalize_punctuation": true})");
    fs::path out = tmp / "out";

    // Two jobs run at once; results mirror the input's subfolders, and each input, .md included,
    // gets a .docx of the same stem.
    auto r = run({"format", "-o", out.string(), "--profile", (tmp / "p.json").string(), "-j", "2", in.string()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    // Every stdout line starts with 完成：; the count summary goes to stderr.
    for (const auto& line : lines) EXPECT_EQ(line.rfind("完成：", 0), 0u) << line;
    EXPECT_TRUE(fs::exists(out / "通知.docx"));
    EXPECT_TRUE(fs::exists(out / "sub" / "文件.docx"));
    EXPECT_TRUE(fs::exists(out / "sub" / "deeper" / "报告.docx"));
    EXPECT_FALSE(fs::exists(out / "扫描件.docx"));
    EXPECT_FALSE(fs::exists(out / "~$文件.docx"));
    EXPECT_NE(fixture::read_part(out / "通知.docx", "word/document.xml").find("如下：“测试”（一）……"), std::string::npos);
    EXPECT_NE(r.err.find("共 3 个文件：成功 3 个"), std::string::npos) << r.err;

    // Run again with the output folder inside the input folder: the earlier results are not inputs.
    auto again = run({"format", "-o", (in / "结果").string(), "-j1", in.string()});
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(lines_of(again.out).size(), 3u) << again.out;
    auto third = run({"format", "-o", (in / "结果").string(), in.string()});
    EXPECT_EQ(lines_of(third.out).size(), 3u) << third.out;
}

TEST_F(ProfileCli, FormatJsonLinesClashesAndExitStatuses) {
    // 报告.txt and 报告.docx both give 报告.docx in the output folder, so one of them must fail for the
    // clash.
    fs::path a = tmp / "a";
    write_text(a / "报告.txt", kTxt);
    fixture::write_body(a / "报告.docx", p("关于开展检查的通知") + p("正文。"));
    write_text(tmp / "x.pdf", "%PDF");

    // Two inputs with the same result: the second fails naming both; a file given by itself
    // that is not supported fails in its worker; a missing path fails too.
    auto r = run({"format", "--json", "-o", (tmp / "out").string(), a.string(), (tmp / "x.pdf").string(),
                  (tmp / "nothing").string()});
    EXPECT_EQ(r.status, 1);
    auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    std::map<std::string, text::Json> by_src;
    for (const auto& line : lines) {
        text::Json rec = text::Json::parse(line);  // each line one record
        // Records are keyed by their src, so the checks do not depend on the order of the lines.
        by_src[rec["src"].get<std::string>()] = rec;
    }
    EXPECT_EQ(by_src[(a / "报告.docx").string()]["ok"], true);
    // The .txt record fails, and its error names the .docx path it clashes with.
    const text::Json& clash = by_src[(a / "报告.txt").string()];
    EXPECT_EQ(clash["ok"], false);
    EXPECT_NE(clash["error"].get<std::string>().find((a / "报告.docx").string()), std::string::npos);
    EXPECT_EQ(by_src[(tmp / "x.pdf").string()]["error"], "不支持的文件格式: .pdf");
    EXPECT_EQ(by_src[(tmp / "nothing").string()]["ok"], false);

    // Without -o the results go to the results folder; the result never replaces its input.
    auto plain = run({"format", (a / "报告.txt").string()});
    EXPECT_EQ(plain.status, 0) << plain.out << plain.err;
    EXPECT_TRUE(fs::exists(tmp / "plumeth_output" / "报告.docx"));
    // Writing into the input's own folder would replace 报告.docx with its result, so it is refused
    // with exit 1 and a message containing 覆盖原文件.
    auto self = run({"format", "-o", a.string(), (a / "报告.docx").string()});
    EXPECT_EQ(self.status, 1);
    EXPECT_NE(self.out.find("覆盖原文件"), std::string::npos) << self.out;

    // Usage errors: exit 2 with the usage text.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"format"}, {"format", "-j", "0", "a"}, {"format", "-j"}, {"format", "--bogus", "a"}}) {
        auto u = run(args);
        EXPECT_EQ(u.status, 2) << args.size();
        EXPECT_NE(u.err.find("用法："), std::string::npos);
    }
    auto help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("quillfast format"), std::string::npos);
    EXPECT_NE(help.out.find("--worker"), std::string::npos);

    // A bad profile given: nothing runs.
    write_text(tmp / "bad.json", R"({"body_size": 0})");
    // body_size 0 is refused before any file runs: exit 1 and the key named on stderr.
    auto bad = run({"format", "--profile", (tmp / "bad.json").string(), (a / "报告.txt").string()});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("body_size"), std::string::npos) << bad.err;
}

TEST_F(ProfileCli, FormatUsesTheSavedProfileAndWarnsOfADamagedOne) {
    fs::path in = tmp / "a.txt";
    write_text(in, kTxt);
    // HOME is tmp, so this saved profile is used without --profile being given.
    write_text(tmp / ".plumeth" / "profile.json", R"({"normalize_punctuation": true})");
    auto r = run({"format", "-o", (tmp / "o1").string(), in.string()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(fixture::read_part(tmp / "o1" / "a.docx", "word/document.xml").find("如下：“测试”"), std::string::npos);

    write_text(tmp / ".plumeth" / "profile.json", "{damaged");
    // A damaged saved profile still lets the job succeed with defaults: exit 0, a warning naming
    // profile.json on stderr, ASCII punctuation kept, and the file left unchanged.
    auto d = run({"format", "-o", (tmp / "o2").string(), in.string()});
    EXPECT_EQ(d.status, 0) << d.out << d.err;
    EXPECT_NE(d.err.find("profile.json"), std::string::npos) << d.err;
    EXPECT_NE(fixture::read_part(tmp / "o2" / "a.docx", "word/document.xml").find("如下:\"测试\""), std::string::npos);
    std::ifstream kept(tmp / ".plumeth" / "profile.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "{damaged");
}

TEST_F(ProfileCli, FormatShowsAProgressLineOnATerminalOnly) {
    if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "no script(1) to give the command a terminal";
    fs::path in = tmp / "in";
    write_text(in / "a.txt", kTxt);
    write_text(in / "b.txt", kTxt);
    // Paths are wrapped in single quotes for the shell that script starts, since they contain
    // spaces-free but non-ASCII names and could hold spaces.
    std::string cmd = std::string("'") + QF_BINARY + "' format -j1 -o '" + (tmp / "out").string() + "' '" + in.string() + "'";
    // script -q -e -c runs the command on a pseudo-terminal and returns its exit status; /dev/null
    // takes the typescript.
    auto tty = fixture::run({"/usr/bin/script", "-qec", cmd, "/dev/null"}, {{"TMPDIR", tmp.string()}, {"HOME", tmp.string()}});
    EXPECT_EQ(tty.status, 0) << tty.out;
    // Each progress line starts with a carriage return and ESC[K, which clears the line, then
    // done/total and the file; with one job the files go one at a time, a.txt first, as 0/2 then
    // 1/2.
    EXPECT_NE(tty.out.find("\r\x1b[K排版中 0/2：" + (in / "a.txt").string()), std::string::npos) << tty.out;
    EXPECT_NE(tty.out.find("\r\x1b[K排版中 1/2：" + (in / "b.txt").string()), std::string::npos) << tty.out;
    // Into a pipe: result lines only.
    auto piped = run({"format", "-j1", "-o", (tmp / "out").string(), in.string()});
    EXPECT_EQ(piped.err.find("排版中"), std::string::npos);
    EXPECT_EQ(piped.out.find('\x1b'), std::string::npos);
}

TEST_F(ProfileCli, AProfileThatIsNoRegularFileIsNamedForWhatItIs) {
    fs::path in = tmp / "a.txt";
    write_text(in, kTxt);
    // Four profile paths that are not regular files: a folder, a link to it, a named pipe and a
    // link to /dev/zero; each must be refused by its kind, never reported as missing.
    fs::create_directories(tmp / "folder.json");
    ASSERT_EQ(mkfifo((tmp / "fifo.json").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", tmp / "zero.json");
    fs::create_symlink(tmp / "folder.json", tmp / "link-to-folder.json");
    struct Case {
        std::string name, what;
    };
    for (const Case& k : std::vector<Case>{{"folder.json", "是文件夹，不是文件"},
                                           {"link-to-folder.json", "是文件夹，不是文件"},
                                           {"fifo.json", "是管道，不是普通文件"},
                                           {"zero.json", "是设备，不是普通文件"}}) {
        SCOPED_TRACE(k.name);
        // Neither the command nor its worker waits on the pipe or reads the device without end.
        auto r = run({"format", "--profile", (tmp / k.name).string(), in.string()});
        EXPECT_EQ(r.status, 1);
        // The command names the file with its links resolved.
        EXPECT_EQ(r.err.rfind("设置文件 ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(" " + k.what + "，请给出一个 JSON 格式的设置文件"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("找不到"), std::string::npos) << r.err;
        // The worker's JSON error names the same kind as the command does.
        auto w = run({"--worker", in.string(), "--profile", (tmp / k.name).string()});
        EXPECT_NE(text::Json::parse(w.out)["error"].get<std::string>().find(k.what), std::string::npos) << w.out;
    }
    auto missing = run({"format", "--profile", (tmp / "none.json").string(), in.string()});
    // Only a path that does not exist gets 找不到设置文件.
    EXPECT_NE(missing.err.find("找不到设置文件"), std::string::npos) << missing.err;
}

TEST_F(ProfileCli, FormatReportsASubFolderItCannotReadAndFails) {
    fs::path in = tmp / "in";
    write_text(in / "通知.txt", kTxt);
    write_text(in / "secret" / "报告.txt", kTxt);
    // With no permissions on secret its listing fails, while the file at the top level is still
    // formatted.
    fs::permissions(in / "secret", fs::perms::none);
    std::vector<std::string> argv = {QF_BINARY, "format", "-o", (tmp / "out").string(), in.string()};
    // Root ignores these permissions, so the command runs as uid and gid 65534 with no groups, and
    // tmp is opened to all (0777) so that user can reach the input and write the output.
    if (geteuid() == 0) {
        // Root reads every folder whatever its permissions: the command runs as nobody.
        fs::permissions(tmp, fs::perms::all);
        argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    auto r = fixture::run(argv, {{"TMPDIR", tmp.string()}, {"HOME", tmp.string()}});
    // Owner permissions come back right after the run so TearDown's remove_all can list and delete
    // secret's contents.
    fs::permissions(in / "secret", fs::perms::owner_all);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    // The unreadable folder counts as one failed file: one 失败： line, a summary of two files with
    // one failure, and exit 1.
    EXPECT_EQ(lines[0], "失败：" + (in / "secret").string() + "：无法读取文件夹：没有读取权限，其中的文件未排版");
    EXPECT_EQ(lines[1].rfind("完成：" + (in / "通知.txt").string(), 0), 0u) << lines[1];
    EXPECT_NE(r.err.find("共 2 个文件：成功 1 个，失败 1 个"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(tmp / "out" / "通知.docx"));
}
