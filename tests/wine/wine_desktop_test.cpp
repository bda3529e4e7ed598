// The Windows build as a desktop program: a window program with its console form beside it, the
// logo, manifest and version information as resources, command-line output that reaches a pipe
// through both, and no working files left in the temp folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "tests/support/docx_fixture.h"
#include "text/json.h"
#include "wine_support.h"

namespace fs = std::filesystem;
using winetest::from_windows;
using winetest::to_windows;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

uint32_t le(const std::string& b, size_t at, size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(b.at(at + i))) << (8 * i);
    return v;
}

// The Subsystem field of a PE32+ image: 2 a window program, 3 a console program.
uint32_t pe_subsystem(const std::string& image) {
    size_t pe = le(image, 0x3C, 4);
    EXPECT_EQ(image.substr(pe, 4), std::string("PE\0\0", 4));
    EXPECT_EQ(le(image, pe + 24, 2), 0x20Bu);  // PE32+
    return le(image, pe + 24 + 68, 2);
}

std::string utf16(const std::string& utf8) {
    std::u32string cps;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        cps.push_back(cp);
        i += static_cast<size_t>(n);
    }
    std::string out;
    for (char32_t cp : cps) {
        out += static_cast<char>(cp & 0xFF);
        out += static_cast<char>(cp >> 8);
    }
    return out;
}

// The names in the folder.
std::set<std::string> entries(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

class WineDesktop : public ::testing::Test {
protected:
    fs::path tmp = fixture::temp_dir("qf_wine_desktop_");
    const fs::path exe = QF_WINDOWS_EXE;
    const fs::path cli = fs::path(QF_WINDOWS_EXE).parent_path() / "quillfast-cli.exe";

    void SetUp() override {
        if (!winetest::wine_unusable().empty()) GTEST_SKIP() << "Wine cannot run here: " << winetest::wine_unusable();
        for (const auto& p : {exe, cli}) ASSERT_TRUE(fs::exists(p)) << p << " is missing: run scripts/build-windows";
    }
    void TearDown() override { fs::remove_all(tmp); }
};

}  // namespace

TEST_F(WineDesktop, AWindowProgramWithTheLogoManifestAndVersionAndItsConsoleForm) {
    const std::string image = slurp(exe), console = slurp(cli);
    EXPECT_EQ(pe_subsystem(image), 2u);
    EXPECT_EQ(pe_subsystem(console), 3u);
    for (const std::string* bytes : {&image, &console}) {
        // Version information (UTF-16 in the resource), from the project's version.
        for (const char* text : {"ProductName", "公文一键排版", "CompanyName", "Plumeth", "ProductVersion", "1.0.0"})
            EXPECT_NE(bytes->find(utf16(text)), std::string::npos) << text;
        // The manifest.
        for (const char* text : {"<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8<",
                                 "PerMonitorV2", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "asInvoker"})
            EXPECT_NE(bytes->find(text), std::string::npos) << text;
        // Every image of the logo's icon file, as it is.
        const std::string ico = slurp(fs::path(QF_SOURCE_DIR) / "packaging/windows/quillfast.ico");
        const uint32_t count = le(ico, 4, 2);
        EXPECT_GE(count, 4u);
        for (uint32_t i = 0; i < count; ++i) {
            size_t entry = 6 + 16 * i;
            std::string picture = ico.substr(le(ico, entry + 12, 4), le(ico, entry + 8, 4));
            EXPECT_NE(bytes->find(picture), std::string::npos) << "icon image " << i;
        }
    }
}

// Both forms write the command-line modes' output to a pipe; the console form also hands back the
// exit status, and its help names it.
TEST_F(WineDesktop, CommandLineOutputReachesAPipeThroughBoth) {
    fixture::write_body(tmp / "管道 测试.docx", fixture::p("关于管道测试的通知", R"(<w:jc w:val="center"/>)") + fixture::p("一、内容"));
    for (const fs::path& program : {exe, cli}) {
        SCOPED_TRACE(program.filename().string());
        fixture::Ran help = winetest::run_wine({to_windows(program), "--help"});
        EXPECT_EQ(help.status, 0) << help.err;
        EXPECT_NE(help.out.find("quillfast --worker 文件"), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("quillfast-cli"), std::string::npos) << help.out;

        fixture::Ran worker = winetest::run_wine({to_windows(program), "--worker", to_windows(tmp / "管道 测试.docx"),
                                                  "--output-dir", to_windows(tmp / "out")});
        EXPECT_EQ(worker.status, 0) << worker.err;
        text::Json rec = text::Json::parse(worker.out);
        EXPECT_EQ(rec["ok"], true) << worker.out;
        EXPECT_EQ(rec["preview"][0]["t"], "关于管道测试的通知");

        fixture::Ran format = winetest::run_wine({to_windows(program), "format", "--json", "-o", to_windows(tmp / "formatted"),
                                                  to_windows(tmp / "管道 测试.docx")});
        EXPECT_EQ(format.status, 0) << format.err;
        EXPECT_NE(format.out.find("\"ok\": true"), std::string::npos) << format.out;
        EXPECT_TRUE(fs::exists(tmp / "formatted" / "管道 测试.docx"));

        // A failed command: its status and its message come through.
        fixture::Ran missing = winetest::run_wine({to_windows(program), "format", to_windows(tmp / "不存在.docx")});
        EXPECT_NE(missing.status, 0);
        EXPECT_NE((missing.out + missing.err).find("不存在.docx"), std::string::npos) << missing.out << missing.err;
    }
}

// Twenty workers on their own and a format of ten files leave nothing in the temp folder: the working
// copies are closed before they are removed, and each process's own folder goes with it. A folder
// that a process which ended abruptly left behind is removed by the next start.
TEST_F(WineDesktop, WorkersAndFormatLeaveNothingInTheTempFolder) {
    const fs::path temp = from_windows(winetest::windows_folder("TEMP"));
    fs::create_directories(temp / "plumeth_output");
    const fs::path orphan = temp / "quillfast-3999996-abcd1234";
    fs::create_directories(orphan / "profile" / "user");
    std::ofstream(orphan / "~temp_copy_通知_3999996_abcd1234.docx") << "left by a crash";
    const std::set<std::string> before = [&] {
        auto names = entries(temp);
        names.erase(orphan.filename().string());
        return names;
    }();

    fs::path in = tmp / "输入";
    fs::create_directories(in);
    for (int i = 0; i < 10; ++i) {
        std::string name = "机密 测试" + std::to_string(i);
        if (i % 3 == 2)
            std::ofstream(in / (name + ".txt")) << "关于第" << i << "次测试的通知\n各单位：\n一、测试内容\n";
        else
            fixture::write_body(in / (name + ".docx"), fixture::p("关于第" + std::to_string(i) + "次测试的通知") + fixture::p("一、测试内容"));
    }
    std::vector<fs::path> inputs;
    for (const auto& e : fs::directory_iterator(in)) inputs.push_back(e.path());
    std::sort(inputs.begin(), inputs.end());
    // A read-only document: its copy keeps the attribute, which Windows will not remove by itself.
    fs::permissions(inputs[0], fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    for (int run = 0; run < 20; ++run) {
        const fs::path& file = inputs[static_cast<size_t>(run) % inputs.size()];
        fixture::Ran r = winetest::run_wine({to_windows(exe), "--worker", to_windows(file), "--output-dir", to_windows(tmp / "out")});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(text::Json::parse(r.out)["ok"], true) << r.out;
    }
    fixture::Ran format = winetest::run_wine({to_windows(exe), "format", "-o", to_windows(tmp / "formatted"), to_windows(in)});
    ASSERT_EQ(format.status, 0) << format.out << format.err;
    EXPECT_EQ(entries(tmp / "formatted").size(), 10u);

    EXPECT_FALSE(fs::exists(orphan));
    std::set<std::string> after = entries(temp), added;
    for (const auto& name : after)
        if (!before.count(name)) added.insert(name);
    EXPECT_TRUE(added.empty()) << "left in %TEMP%: " << *added.begin();
}
