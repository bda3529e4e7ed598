// /api/zip and /api/open-output: archives read back (central directory parsed by hand for flags,
// method and times; contents through libzip), the refused inputs, and the folder opener.
#include "shell/export_zip.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <chrono>
#include <ctime>
#include <regex>
#include <thread>

#include "links_export_env.h"
#include "shell/application.h"
#include "shell/export.h"
#include "text/json.h"

namespace {

namespace fs = std::filesystem;
using qf_env::read_file;
using qf_env::write_file;
using text::Json;

// Reads a little-endian 16-bit value from two bytes at `at`. The bytes are cast to unsigned char
// so bytes of 0x80 and above are not sign-extended. For example, bytes 0x50 0x4B give 0x4B50.
uint16_t le16(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1])
                                                                         << 8);
}
// Joins two 16-bit halves with the low half first, so the bytes "PK\x05\x06" read as 0x06054B50.
uint32_t le32(const std::string& b, size_t at) {
    return le16(b, at) | static_cast<uint32_t>(le16(b, at + 2)) << 16;
}

// Holds one entry's fields from both the central directory and its local header, so a test can
// check that the two copies agree.
struct RawEntry {
    std::string name;
    uint16_t flags, method, time, date, local_flags, local_method;
    uint32_t crc, local_crc;
};

// The central directory of an archive without comment, with each entry's local header.
std::vector<RawEntry> raw_entries(const std::string& zip) {
    // The end-of-central-directory record is the last 22 bytes only when the archive comment is
    // empty. Its entry count is at offset 10 and the central directory's start is at offset 16.
    size_t eocd = zip.size() - 22;
    EXPECT_EQ(le32(zip, eocd), 0x06054b50u);
    size_t count = le16(zip, eocd + 10), at = le32(zip, eocd + 16);
    std::vector<RawEntry> out;
    for (size_t i = 0; i < count; ++i) {
        // Each central header has 46 fixed bytes: flags at 8, method at 10, DOS time at 12, date
        // at 14, CRC at 16, then the name, extra and comment lengths at 28, 30 and 32, and the
        // local header offset at 42.
        EXPECT_EQ(le32(zip, at), 0x02014b50u);
        RawEntry e{};
        e.flags = le16(zip, at + 8);
        e.method = le16(zip, at + 10);
        e.time = le16(zip, at + 12);
        e.date = le16(zip, at + 14);
        e.crc = le32(zip, at + 16);
        size_t nlen = le16(zip, at + 28), xlen = le16(zip, at + 30), clen = le16(zip, at + 32);
        size_t local = le32(zip, at + 42);
        e.name = zip.substr(at + 46, nlen);
        // The local header has 30 fixed bytes: flags at 6, method at 8, CRC at 14 and name length
        // at 26, with the name itself at 30.
        EXPECT_EQ(le32(zip, local), 0x04034b50u);
        e.local_flags = le16(zip, local + 6);
        e.local_method = le16(zip, local + 8);
        e.local_crc = le32(zip, local + 14);
        EXPECT_EQ(zip.substr(local + 30, le16(zip, local + 26)), e.name);
        out.push_back(e);
        // Skips the variable-length name, extra field and comment to reach the next central
        // header.
        at += 46 + nlen + xlen + clen;
    }
    return out;
}

// Names, contents and modification times as libzip reads them.
struct ReadEntry {
    std::string name, data;
    std::time_t mtime;
};
// Reads every entry fully through libzip. If the archive fails to open, it returns an empty list,
// so the callers' size assertions fail instead of crashing.
std::vector<ReadEntry> libzip_entries(const fs::path& archive) {
    int err = 0;
    zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &err);
    EXPECT_NE(z, nullptr) << "libzip error " << err;
    std::vector<ReadEntry> out;
    if (!z) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
        std::string data(st.size, '\0');
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        // A short read means the stored size and the inflated data disagree.
        EXPECT_EQ(zip_fread(f, data.data(), st.size), static_cast<zip_int64_t>(st.size));
        zip_fclose(f);
        out.push_back({st.name, data, st.mtime});
    }
    zip_close(z);
    return out;
}

class ExportZipTest : public ::testing::Test {
  protected:
    qf_env::PrivateEnv env;
    void SetUp() override {
        // tzset makes the C time functions pick up the new TZ. Without it, local-time conversions
        // could still use the previous zone.
        env.set("TZ", "CST-8");  // UTC+8, no summer time: DOS times below are in this zone
        tzset();
    }
    void TearDown() override { tzset(); }

    fs::path out() const { return shell::output_dir(); }
    // A result file in the results folder with the given bytes and modification time.
    std::string result(const std::string& name, const std::string& bytes, std::time_t mtime = 1683328091) {
        fs::path p = out() / platform::u8path(name);
        write_file(p, bytes);
        // Converts the time_t through system_clock into file_clock so the file's modification time
        // is exactly that second.
        fs::last_write_time(p,
                            std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(mtime)));
        return platform::path_string(p);
    }
    static Json zip_body(const std::vector<std::string>& paths) {
        Json b = Json::object();
        b["paths"] = paths;
        return b;
    }
    // Lists the results folder's file names, sorted, so tests can require that no stray or
    // temporary file remains.
    std::vector<std::string> out_entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(out()))
            names.push_back(platform::path_string(e.path().filename()));
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The missing middle path is dropped. The answer holds only "ok" and "zip".
TEST_F(ExportZipTest, ThreePathsWithOneMissingPackTheOtherTwo) {
    const std::string a = result("报告.docx", "第一份结果的内容"),
                      b = result("通知.docx", std::string(5000, 'n'));
    // The archive name comes from the clock, so the times taken just before and after the call
    // bracket it; the name must match one of the two seconds.
    auto before = std::time(nullptr);
    Json r = shell::api_zip(zip_body({a, platform::path_string(out() / "没有这个.docx"), b}));
    auto after = std::time(nullptr);
    ASSERT_EQ(r["ok"], true) << r.dump();
    ASSERT_EQ(r.size(), 2u);
    fs::path archive = platform::u8path(r["zip"].get<std::string>());
    EXPECT_EQ(archive.parent_path(), fs::absolute(out()));
    std::string name = platform::path_string(archive.filename());
    EXPECT_TRUE(name == shell::zip_archive_name(before) || name == shell::zip_archive_name(after)) << name;
    EXPECT_TRUE(std::regex_match(name, std::regex("Plumeth批量排版_\\d{8}_\\d{6}\\.zip"))) << name;

    auto raw = raw_entries(read_file(archive));
    ASSERT_EQ(raw.size(), 2u);
    EXPECT_EQ(raw[0].name, "报告.docx");
    EXPECT_EQ(raw[1].name, "通知.docx");
    for (const auto& e : raw) {
        EXPECT_EQ(e.flags, 0x0800) << e.name;  // UTF-8 names
        EXPECT_EQ(e.local_flags, 0x0800) << e.name;
        EXPECT_EQ(e.method, 8) << e.name;  // deflate
        EXPECT_EQ(e.local_method, 8) << e.name;
        // The local header must carry the same CRC as the central directory rather than leaving it
        // for a trailing descriptor.
        EXPECT_EQ(e.local_crc, e.crc) << e.name;
        // 2023-05-06 07:08:11 local time; DOS times keep seconds halved.
        EXPECT_EQ(e.date, (43 << 9) | (5 << 5) | 6) << e.name;
        EXPECT_EQ(e.time, (7 << 11) | (8 << 5) | 5) << e.name;
    }
    auto read = libzip_entries(archive);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].data, "第一份结果的内容");
    EXPECT_EQ(read[1].data, std::string(5000, 'n'));
    // One second is lost to halving: 11 seconds is stored as 5 and read back as 10, so 1683328091
    // comes back as 1683328090.
    EXPECT_EQ(read[0].mtime, 1683328090);
    // Only the two results and the archive: no temporary file left behind.
    EXPECT_EQ(out_entries(), (std::vector<std::string>{name, "报告.docx", "通知.docx"}));

    // The archive is itself an accepted path (it can be saved or packed again).
    EXPECT_TRUE(shell::accepted_path(r["zip"]).has_value());
}

TEST_F(ExportZipTest, PathListedTwiceIsPackedTwiceAndAsciiNamesHaveNoUtf8Flag) {
    // Large enough to cross the writer's 64 KiB reading steps, varied enough not to shrink to nothing.
    std::string big;
    uint32_t x = 12345;
    // A linear congruential sequence over seven letters gives 300,000 bytes that deflate shrinks
    // without collapsing.
    for (int i = 0; i < 300000; ++i) {
        x = x * 1103515245u + 12345u;
        big += static_cast<char>('a' + (x >> 16) % 7);
    }
    // 157835045 falls in 1975.
    const std::string report = result("report.docx", big), old = result("old.docx", "from 1975", 157835045);
    Json r = shell::api_zip(zip_body({report, old, report}));
    ASSERT_EQ(r["ok"], true) << r.dump();
    fs::path archive = platform::u8path(r["zip"].get<std::string>());
    auto raw = raw_entries(read_file(archive));
    ASSERT_EQ(raw.size(), 3u);
    EXPECT_EQ(raw[0].name, "report.docx");
    EXPECT_EQ(raw[1].name, "old.docx");
    EXPECT_EQ(raw[2].name, "report.docx");
    // All names are ASCII, so no UTF-8 flag (0x0800) is set.
    for (const auto& e : raw) EXPECT_EQ(e.flags, 0) << e.name;
    // A time before 1980, which DOS dates cannot hold, becomes 1980-01-01 00:00.
    EXPECT_EQ(raw[1].date, (0 << 9) | (1 << 5) | 1);
    EXPECT_EQ(raw[1].time, 0);
    auto read = libzip_entries(archive);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].data, big);
    EXPECT_EQ(read[1].data, "from 1975");
    EXPECT_EQ(read[2].data, big);
    // The archive holds two copies of `big` but must be smaller than one, so each copy compresses
    // to under half.
    EXPECT_LT(fs::file_size(archive), big.size());  // really compressed
}

// Every body below gets the same refusal: a path outside the folder, no paths, a single path, a
// symlink, a directory, a path escaping through "..", and a missing, null, non-list or non-string
// "paths". Afterwards no archive may exist. Only a top-level array throws.
TEST_F(ExportZipTest, FewerThanTwoAcceptedPathsAnswerNotEnoughFiles) {
    const std::string a = result("甲.docx", "a");
    const fs::path outside = env.root() / "elsewhere" / "乙.docx";
    write_file(outside, "b");
    fs::create_directories(out() / "sub.docx");
    fs::create_symlink(outside, out() / "link.docx");
    const std::string refused = R"({"ok": false, "error": "有效文件不足"})";
    const std::vector<Json> bodies = {
        zip_body({a, platform::path_string(outside)}),
        zip_body({}),
        zip_body({a}),
        zip_body({a, platform::path_string(out() / "link.docx")}),
        zip_body({a, platform::path_string(out() / "sub.docx")}),
        zip_body({a, platform::path_string(out() / ".." / "elsewhere" / "乙.docx")}),
        Json::parse("{}"),
        Json::parse(R"({"paths": null})"),
        Json::parse(R"({"paths": "not a list"})"),
        Json::parse(R"({"paths": [1, null, {}, ""]})"),
    };
    for (const Json& body : bodies) {
        EXPECT_EQ(text::json_text(shell::api_zip(body)), refused) << body.dump();
    }
    for (const auto& name : out_entries())
        EXPECT_EQ(name.find("Plumeth批量排版_"), std::string::npos) << name;
    EXPECT_THROW(shell::api_zip(Json::parse("[]")), std::runtime_error);
}

// write_zip aborts on an unreadable source with an error naming it. Afterwards the earlier file at
// the target keeps its bytes and no other file is left.
TEST_F(ExportZipTest, FailedPackingLeavesNothingAndReplacesNothing) {
    const fs::path target = out() / "archive.zip";
    write_file(target, "the earlier archive");
    const std::string a = result("a.docx", "aaa");
    std::vector<shell::ZipEntrySource> entries = {{platform::u8path(a), "a.docx"},
                                                  {out() / "vanished.docx", "vanished.docx"}};
    try {
        shell::write_zip(target, entries);
        FAIL() << "packing a missing file succeeded";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("vanished.docx"), std::string::npos) << e.what();
    }
    EXPECT_EQ(read_file(target), "the earlier archive");
    EXPECT_EQ(out_entries(), (std::vector<std::string>{"a.docx", "archive.zip"}));

    // A complete archive replaces one of the same name.
    entries.pop_back();
    entries.push_back({platform::u8path(a), "again.docx"});
    shell::write_zip(target, entries);
    EXPECT_EQ(libzip_entries(target).size(), 2u);
}

class OpenOutputTest : public ::testing::Test {
  protected:
    qf_env::PrivateEnv env;
};

TEST_F(OpenOutputTest, StartsTheOpenerWithTheCreatedFolderAlone) {
    const fs::path bin = env.root() / "bin", log = env.root() / "opener.log";
    write_file(bin / "xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"" +
                                     log.string() + ".part\"\nmv \"" + log.string() + ".part\" \"" +
                                     log.string() + "\"\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    env.set("PATH", bin.string() + ":/usr/bin:/bin");
    const fs::path folder = env.tmp() / "plumeth_output";
    // The folder must not exist beforehand, so the check below shows that the call creates it.
    ASSERT_FALSE(fs::exists(folder));

    Json r = shell::api_open_output(Json());
    EXPECT_EQ(text::json_text(r), "{\"ok\": true, \"dir\": \"" + folder.string() + "\"}");
    EXPECT_TRUE(fs::is_directory(folder));
    // The opener runs separately; polling waits up to 250 × 20 ms = 5 s for its log.
    for (int i = 0; i < 250 && !fs::exists(log); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A single bracketed line means the opener got exactly one argument, the folder.
    EXPECT_EQ(read_file(log), "[" + folder.string() + "]\n");

    // With no opener anywhere on PATH, the call throws.
    env.set("PATH", (env.root() / "empty").string());
    EXPECT_THROW(shell::api_open_output(Json()), std::runtime_error);
}

}  // namespace
