// The Debian package of scripts/package, unpacked into a private root with dpkg-deb -x: its program
// formats a file, finds its page in the /usr/share layout, its desktop entry is valid, and lintian
// reports no error that the package does not override with its reason.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/fs.h"
#include "tests/support/docx_fixture.h"
#include "tests/support/process_run.h"
#include "tests/support/shell_harness.h"
#include "text/json.h"

namespace fs = std::filesystem;

namespace {

// Uses the path platform::which finds and falls back to the bare name when it finds none, so
// fixture::run still gets a command and the test fails on that run's status instead of here.
std::string tool(const char* name) {
    auto found = platform::which(name);
    return found ? *found : std::string(name);
}

// Reads the whole file in binary mode into one string, so the byte-for-byte comparisons below see
// the exact bytes; a file that cannot be opened reads as an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets its own temporary folder: SetUp finds the built package in dist and unpacks its
// files under root, and TearDown removes the whole folder, unpacked tree included.
class DebPackage : public ::testing::Test {
protected:
    fs::path tmp = fixture::temp_dir("qf_deb_");
    fs::path root = tmp / "root";
    fs::path deb;

    void SetUp() override {
        std::error_code ec;
        // The error_code overload keeps a missing dist folder from throwing: the loop then runs
        // zero times and the assertion below reports the empty path.
        for (const auto& e : fs::directory_iterator(fs::path(QF_SOURCE_DIR) / "dist", ec)) {
            std::string name = e.path().filename().string();
            // rfind with position 0 is a prefix test; when several files match, the last one met
            // in directory order is kept.
            if (name.rfind("quillfast_", 0) == 0 && name.size() > 10 && name.ends_with("_amd64.deb")) deb = e.path();
        }
        ASSERT_FALSE(deb.empty()) << "no dist/quillfast_<version>_amd64.deb: run scripts/package";
        // dpkg-deb -x only extracts the data files into root, running no package scripts; every
        // later path check reads from this tree.
        fixture::Ran x = fixture::run({tool("dpkg-deb"), "-x", deb.string(), root.string()});
        ASSERT_EQ(x.status, 0) << x.err;
    }
    void TearDown() override { fs::remove_all(tmp); }
};

TEST_F(DebPackage, NameVersionAndDeclaredDependencies) {
    fixture::Ran f = fixture::run({tool("dpkg-deb"), "-f", deb.string(), "Package", "Version", "Architecture",
                                   "Depends", "Recommends"});
    ASSERT_EQ(f.status, 0) << f.err;
    EXPECT_NE(f.out.find("Package: quillfast\n"), std::string::npos) << f.out;
    EXPECT_NE(f.out.find("Architecture: amd64\n"), std::string::npos) << f.out;
    // Cuts the text between "Version: " (9 characters) and the next newline out of the control
    // fields and rebuilds the file name from it; e.g. "Version: 1.2.3\n" must give
    // "quillfast_1.2.3_amd64.deb", tying the file SetUp picked to its own control data.
    EXPECT_EQ(deb.filename().string(), "quillfast_" + f.out.substr(f.out.find("Version: ") + 9,
                                                                   f.out.find('\n', f.out.find("Version: ")) -
                                                                       f.out.find("Version: ") - 9) +
                                           "_amd64.deb");
    // Depends must begin with libc6, because the field label is part of the search; the two other
    // names are found anywhere in the printed fields, Depends or Recommends.
    EXPECT_NE(f.out.find("Depends: libc6"), std::string::npos) << f.out;
    EXPECT_NE(f.out.find("libreoffice-writer"), std::string::npos) << f.out;
    EXPECT_NE(f.out.find("chromium"), std::string::npos) << f.out;
}

TEST_F(DebPackage, TheUnpackedProgramFormatsAFile) {
    fs::path in = tmp / "会议 通知.docx";
    fixture::write_body(in, fixture::p("关于召开会议的通知", R"(<w:jc w:val="center"/>)") + fixture::p("一、会议时间"));
    // TMPDIR and HOME point into tmp, so whatever the worker writes stays inside the folder
    // TearDown removes.
    fixture::Ran r = fixture::run({(root / "usr/bin/quillfast").string(), "--worker", in.string()},
                                  {{"TMPDIR", tmp.string()}, {"HOME", tmp.string()}});
    ASSERT_EQ(r.status, 0) << r.err;
    text::Json rec = text::Json::parse(r.out);
    EXPECT_EQ(rec["ok"], true) << r.out;
    EXPECT_TRUE(fs::exists(rec["out"].get<std::string>()));
}

TEST_F(DebPackage, TheUnpackedProgramServesItsPageFromShare) {
    // The page under usr/share must equal the source copy, and no ui folder may sit beside the
    // binary, so the page served below can only come from share.
    EXPECT_EQ(slurp(root / "usr/share/quillfast/ui/index.html"), slurp(fs::path(QF_SOURCE_DIR) / "ui/index.html"));
    EXPECT_FALSE(fs::exists(root / "usr/bin/ui"));
    // The program started from usr/bin finds usr/share/quillfast/ui (a fake browser is all it opens).
    shelltest::Scratch s("qf_deb_app_");
    s.write_recorder("chromium");
    shelltest::App app(root / "usr/bin/quillfast", s);
    shelltest::Conn c(app.port());
    shelltest::HttpAnswer page = c.request("GET", "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, slurp(fs::path(QF_SOURCE_DIR) / "ui/index.html"));
    // The logo is compared with the packaged file, not a source copy.
    EXPECT_EQ(c.request("GET", "/logo.png").body, slurp(root / "usr/share/quillfast/ui/logo.png"));
}

TEST_F(DebPackage, DesktopEntryAndIconsAreValid) {
    fs::path entry = root / "usr/share/applications/quillfast.desktop";
    fixture::Ran v = fixture::run({tool("desktop-file-validate"), entry.string()});
    EXPECT_EQ(v.status, 0) << v.out << v.err;
    // The validator must print nothing at all, warnings included, not just exit with 0.
    EXPECT_EQ(v.out + v.err, "");
    std::string text = slurp(entry);
    // The newlines around each key make the search match whole lines only.
    EXPECT_NE(text.find("\nName[zh_CN]=公文一键排版\n"), std::string::npos);
    EXPECT_NE(text.find("\nExec=quillfast\n"), std::string::npos);
    EXPECT_NE(text.find("\nIcon=quillfast\n"), std::string::npos);
    for (const char* size : {"16x16", "32x32", "48x48", "192x192", "256x256"})
        EXPECT_TRUE(fs::exists(root / "usr/share/icons/hicolor" / size / "apps/quillfast.png")) << size;
    EXPECT_TRUE(fs::exists(root / "usr/share/icons/hicolor/scalable/apps/quillfast.svg"));
}

TEST_F(DebPackage, LintianReportsNoErrorBeyondTheOverriddenOnes) {
    // Overridden tags are listed too ("O:"), so the test sees that the overrides still match.
    fixture::Ran l = fixture::run({tool("lintian"), "--fail-on", "none", "--show-overrides", deb.string()});
    EXPECT_EQ(l.status, 0) << l.out << l.err;
    std::istringstream lines(l.out);
    int overridden = 0;
    for (std::string line; std::getline(lines, line);) {
        // An error that is not overridden starts with "E:"; overridden ones start with "O:" and
        // pass.
        EXPECT_NE(line.rfind("E:", 0), 0u) << line;
        if (line.rfind("O: quillfast: embedded-library", 0) == 0) ++overridden;
    }
    // At least one embedded-library override must still match, and the override file must still
    // carry its reason.
    EXPECT_GE(overridden, 1) << l.out;
    std::string overrides = slurp(root / "usr/share/lintian/overrides/quillfast");
    EXPECT_NE(overrides.find("linked statically on purpose"), std::string::npos);
}

}  // namespace
