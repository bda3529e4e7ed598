// The Windows build's worker under Wine against the Linux build on the same inputs: the same
// result documents part for part, the same records, the same error records.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/docx_fixture.h"
#include "text/json.h"
#include "wine_support.h"

namespace fs = std::filesystem;
using winetest::from_windows;
using winetest::to_windows;

namespace {

void write_bytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// Replaces every occurrence of `from` in the strings of a JSON value.
void replace_in(text::Json& v, const std::string& from, const std::string& to) {
    if (v.is_string()) {
        std::string s = v.get<std::string>();
        for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
            s.replace(at, from.size(), to);
        v = s;
    } else if (v.is_structured()) {
        for (auto& child : v) replace_in(child, from, to);
    }
}

// The two documents hold the same parts with the same bytes.
void expect_same_parts(const fs::path& windows_result, const fs::path& linux_result) {
    auto lin_parts = fixture::read_zip(linux_result);
    auto win_parts = fixture::read_zip(windows_result);
    std::vector<std::string> lin_names, win_names;
    for (const auto& [part, bytes] : lin_parts) lin_names.push_back(part);
    for (const auto& [part, bytes] : win_parts) win_names.push_back(part);
    EXPECT_EQ(win_names, lin_names);
    for (const auto& [part, bytes] : lin_parts) {
        auto it = win_parts.find(part);
        if (it != win_parts.end()) {
            EXPECT_TRUE(it->second == bytes) << "part " << part << " differs";
        }
    }
}

class WineWorker : public ::testing::Test {
protected:
    fs::path tmp = fixture::temp_dir("qf_wine_worker_");
    fs::path in = tmp / "输入 文件";
    fs::path linux_tmp = tmp / "linux";

    void SetUp() override {
        if (!winetest::wine_unusable().empty()) GTEST_SKIP() << "Wine cannot run here: " << winetest::wine_unusable();
        ASSERT_TRUE(fs::exists(QF_WINDOWS_EXE)) << QF_WINDOWS_EXE << " is missing: run scripts/build-windows";
        for (const auto& d : {in, linux_tmp}) fs::create_directories(d);
    }
    void TearDown() override { fs::remove_all(tmp); }

    text::Json linux_record(const fs::path& file) {
        fixture::Ran r = fixture::run({QF_BINARY, "--worker", file.string()},
                                      {{"TMPDIR", linux_tmp.string()}, {"HOME", linux_tmp.string()}});
        EXPECT_EQ(r.status, 0) << r.err;
        return text::Json::parse(r.out);
    }

    // The record of the Windows worker, with its Windows paths written back as Unix paths.
    text::Json windows_record(const fs::path& file) {
        fixture::Ran r = winetest::run_wine({QF_WINDOWS_EXE, "--worker", to_windows(file)});
        EXPECT_EQ(r.status, 0) << r.err;
        text::Json rec = text::Json::parse(r.out);
        if (rec.contains("out")) rec["out"] = from_windows(rec["out"].get<std::string>()).string();
        replace_in(rec, to_windows(file), file.string());
        return rec;
    }
};

TEST_F(WineWorker, FormatsDocxTextAndMarkdownLikeTheLinuxBuild) {
    std::string docx_body = fixture::p("关于做好年度工作的通知", R"(<w:jc w:val="center"/>)") +
                            fixture::p("各单位：") + fixture::p("一、总体要求") + fixture::p("（一）工作目标") +
                            fixture::p("正文内容，包括“引号”和数字 2026 年。") + fixture::p("附件：1. 工作方案");
    fixture::write_body(in / "关于 年度 工作.docx", docx_body);
    write_bytes(in / "会议 纪要.txt", "关于召开工作会议的通知\n各处室：\n一、会议时间\n二、会议地点\n（一）主会场\n");
    write_bytes(in / "说明 文档.md", "# 工作方案\n\n## 一、目标\n\n正文**加粗**段落。\n\n- 条目一\n- 条目二\n");
    // GBK text, and text that only GB18030 decodes (U+3400 takes four bytes): the converters of the
    // trimmed ICU data.
    write_bytes(in / "国标 编码.txt",
                "\xB9\xD8\xD3\xDA\xBF\xAA\xD5\xB9\xB0\xB2\xC8\xAB\xBC\xEC\xB2\xE9\xB5\xC4\xCD\xA8\xD6\xAA\x0A"
                "\xB8\xF7\xBF\xC6\xCA\xD2\xA3\xBA\x0A\xD2\xBB\xA1\xA2\xBC\xEC\xB2\xE9\xB7\xB6\xCE\xA7\x0A");
    write_bytes(in / "四字节 编码.txt", "\xD2\xBB\xA1\xA2\xC9\xFA\xC6\xA7\xD7\xD6\x81\x39\xEE\x39\x0A");

    for (const char* name : {"关于 年度 工作.docx", "会议 纪要.txt", "说明 文档.md", "国标 编码.txt", "四字节 编码.txt"}) {
        SCOPED_TRACE(name);
        text::Json lin = linux_record(in / name);
        text::Json win = windows_record(in / name);
        ASSERT_EQ(lin["ok"], true) << lin.dump();
        ASSERT_EQ(win["ok"], true) << win.dump();
        fs::path win_out = win["out"].get<std::string>();
        // Wine sets TEMP from its prefix: the results are in the prefix's temp folder.
        EXPECT_EQ(win_out.parent_path().filename(), "plumeth_output");
        EXPECT_EQ(win_out.parent_path().parent_path(), from_windows(winetest::windows_folder("TEMP")));
        EXPECT_EQ(win_out.filename(), fs::path(lin["out"].get<std::string>()).filename());

        expect_same_parts(win_out, lin["out"].get<std::string>());
        // The records agree but for where the result went and how long the job took.
        for (auto* rec : {&lin, &win}) {
            rec->erase("out");
            (*rec)["stats"].erase("secs");
        }
        EXPECT_EQ(win.dump(), lin.dump());
    }
}

TEST_F(WineWorker, ErrorRecordsAreTheLinuxBuildsOnes) {
    write_bytes(in / "扫描 件.pdf", "%PDF-1.4\n");
    write_bytes(in / "损坏 文件.docx", "PK\x03\x04 this is not a whole archive");
    for (const char* name : {"不存在 的文件.docx", "扫描 件.pdf", "损坏 文件.docx"}) {
        SCOPED_TRACE(name);
        text::Json lin = linux_record(in / name);
        text::Json win = windows_record(in / name);
        EXPECT_EQ(lin["ok"], false);
        EXPECT_EQ(win["ok"], lin["ok"]);
        EXPECT_EQ(win["error"], lin["error"]);
        // The logs tell each system's own way: on Windows a damaged .docx is first offered to WPS
        // or Word through COM automation (none is installed under Wine), elsewhere that step is
        // skipped.
        EXPECT_TRUE(win["logs"].is_array());
    }
}

// The format command formats a folder through its worker processes (CreateProcessW and the job
// object on Windows) into the given folder: the same documents as the Linux build's.
TEST_F(WineWorker, FormatCommandWritesTheLinuxBuildsDocuments) {
    fixture::write_body(in / "第一 份.docx", fixture::p("关于春季工作的通知", R"(<w:jc w:val="center"/>)") + fixture::p("一、工作安排"));
    write_bytes(in / "第二 份.txt", "关于秋季工作的通知\n各单位：\n一、工作安排\n");
    fs::path lin_out = tmp / "linux out", win_out = tmp / "windows out";
    fixture::Ran lin = fixture::run({QF_BINARY, "format", "-o", lin_out.string(), in.string()},
                                    {{"TMPDIR", linux_tmp.string()}, {"HOME", linux_tmp.string()}});
    ASSERT_EQ(lin.status, 0) << lin.out << lin.err;
    fixture::Ran win = winetest::run_wine({QF_WINDOWS_EXE, "format", "-o", to_windows(win_out), to_windows(in)});
    ASSERT_EQ(win.status, 0) << win.out << win.err;
    // Standard error is a pipe, not a console: no progress line.
    EXPECT_EQ(win.err.find("排版中"), std::string::npos) << win.err;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(lin_out)) names.push_back(e.path().filename().string());
    ASSERT_EQ(names.size(), 2u);
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::exists(win_out / name));
        expect_same_parts(win_out / name, lin_out / name);
    }
}

}  // namespace
