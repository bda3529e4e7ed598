// The Windows installer of scripts/package under Wine: a silent install puts the program, its page,
// the shortcuts and the uninstaller entry where they belong for the current user; the installed
// program formats a file; the silent uninstall takes all of it away again, and the user's data
// only when asked to.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/support/docx_fixture.h"
#include "text/json.h"
#include "wine_support.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const char* const kUninstallKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillfast";

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The UTF-16LE bytes of an ASCII text, as a shortcut file stores its strings.
std::string utf16(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

TEST(WineInstaller, SilentInstallFormatsAFileAndSilentUninstallRemovesIt) {
    if (!winetest::wine_unusable().empty()) GTEST_SKIP() << "Wine cannot run here: " << winetest::wine_unusable();
    fs::path setup;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(QF_SOURCE_DIR) / "dist", ec)) {
        std::string name = e.path().filename().string();
        if (name.rfind("Quillfast-", 0) == 0 && name.ends_with("-setup.exe")) setup = e.path();
    }
    ASSERT_FALSE(setup.empty()) << "no dist/Quillfast-<version>-setup.exe: run scripts/package";

    const fs::path dir = winetest::from_windows(winetest::windows_folder("LOCALAPPDATA")) / "Programs" / "Quillfast";
    const fs::path start_menu = winetest::from_windows(winetest::windows_folder("APPDATA")) /
                                "Microsoft/Windows/Start Menu/Programs/公文一键排版.lnk";
    const fs::path desktop = winetest::from_windows(winetest::windows_folder("USERPROFILE")) / "Desktop/公文一键排版.lnk";

    fixture::Ran install = winetest::run_wine({winetest::to_windows(setup), "/S"});
    ASSERT_EQ(install.status, 0) << install.err;
    EXPECT_TRUE(fs::exists(dir / "quillfast.exe"));
    EXPECT_TRUE(fs::exists(dir / "quillfast-cli.exe"));
    EXPECT_TRUE(fs::exists(dir / "uninstall.exe"));
    EXPECT_EQ(slurp(dir / "ui/index.html"), slurp(fs::path(QF_SOURCE_DIR) / "ui/index.html"));
    EXPECT_EQ(slurp(dir / "ui/logo.ico"), slurp(fs::path(QF_SOURCE_DIR) / "ui/logo.ico"));
    for (const auto& link : {start_menu, desktop}) {
        ASSERT_TRUE(fs::exists(link)) << link;
        std::string bytes = slurp(link);
        EXPECT_NE(bytes.find(utf16("quillfast.exe")), std::string::npos) << link;
        EXPECT_NE(bytes.find(utf16("logo.ico")), std::string::npos) << link;
    }
    fixture::Ran key = winetest::run_wine({"reg.exe", "query", kUninstallKey, "/v", "UninstallString"});
    EXPECT_EQ(key.status, 0) << key.out << key.err;
    EXPECT_NE(key.out.find("uninstall.exe"), std::string::npos) << key.out;
    fixture::Ran quiet = winetest::run_wine({"reg.exe", "query", kUninstallKey, "/v", "QuietUninstallString"});
    EXPECT_NE(quiet.out.find("/S"), std::string::npos) << quiet.out;

    // The installed program formats a file.
    fs::path tmp = fixture::temp_dir("qf_wine_setup_");
    fs::path in = tmp / "安装 测试.docx";
    fixture::write_body(in, fixture::p("关于安装测试的通知", R"(<w:jc w:val="center"/>)") + fixture::p("一、测试内容"));
    fixture::Ran job = winetest::run_wine({winetest::to_windows(dir / "quillfast.exe"), "--worker", winetest::to_windows(in)});
    EXPECT_EQ(job.status, 0) << job.err;
    text::Json rec = text::Json::parse(job.out);
    EXPECT_EQ(rec["ok"], true) << job.out;
    EXPECT_TRUE(fs::exists(winetest::from_windows(rec["out"].get<std::string>())));
    fs::remove_all(tmp);

    // The user's data, and a results folder the user chose.
    const fs::path temp = winetest::from_windows(winetest::windows_folder("TEMP"));
    const fs::path profile = winetest::from_windows(winetest::windows_folder("USERPROFILE"));
    const std::vector<fs::path> data = {profile / ".plumeth" / "profile.json", temp / "plumeth_output" / "结果.docx",
                                        temp / "plm_app_profile" / "Default" / "Local Storage"};
    const fs::path chosen = profile / "我的结果" / "通知.docx";
    for (const auto& file : data) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "the user's";
    }
    fs::create_directories(chosen.parent_path());
    std::ofstream(chosen) << "chosen by the user";

    // The uninstaller copies itself to the temp folder and carries on from there: wait for its work.
    // By default the data stays; with /REMOVEDATA it goes, the chosen folder never.
    for (bool remove_data : {false, true}) {
        SCOPED_TRACE(remove_data ? "/REMOVEDATA" : "default");
        if (remove_data) {  // installed again: the first round uninstalled it
            ASSERT_EQ(winetest::run_wine({winetest::to_windows(setup), "/S"}).status, 0);
        }
        std::vector<std::string> args = {winetest::to_windows(dir / "uninstall.exe"), "/S"};
        if (remove_data) args.push_back("/REMOVEDATA");
        fixture::Ran uninstall = winetest::run_wine(args);
        EXPECT_EQ(uninstall.status, 0) << uninstall.err;
        auto deadline = std::chrono::steady_clock::now() + 60s;
        while (fs::exists(dir) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(200ms);
        std::this_thread::sleep_for(1s);  // the data goes after the program folder
        EXPECT_FALSE(fs::exists(dir)) << "the program folder is still there";
        EXPECT_FALSE(fs::exists(start_menu));
        EXPECT_FALSE(fs::exists(desktop));
        EXPECT_NE(winetest::run_wine({"reg.exe", "query", kUninstallKey}).status, 0);
        for (const auto& file : data) EXPECT_EQ(fs::exists(file), !remove_data) << file;
        EXPECT_FALSE(remove_data && fs::exists(profile / ".plumeth"));
        EXPECT_FALSE(remove_data && fs::exists(temp / "plumeth_output"));
        EXPECT_EQ(slurp(chosen), "chosen by the user");
    }
    fs::remove_all(chosen.parent_path());
}

}  // namespace
