// The LibreOffice converter with stand-in `soffice` scripts (real child processes): the command
// line, every failure message, the time limit with kill, and the work folder that never stays.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/default_profile.h"
#include "engine/formatter.h"
#include "office/soffice_converter.h"
#include "platform_test_env.h"
#include "tests/support/docx_fixture.h"

using office::ConversionUnavailable;
using office::SofficeConverter;
using qf_test::EnvVar;
using qf_test::TempFolder;
namespace stdfs = std::filesystem;

namespace {

// Every test runs with a private system temp folder, so leftovers can be counted.
class SofficeTest : public ::testing::Test {
protected:
    // Every path the tests use lives under this folder: the fixture, the fake scripts, the input
    // document, the `args` record and the private temp folder.
    TempFolder scratch;
    // Built from `scratch` in its member initializer, so `scratch` must stay declared above it,
    // because members initialize in declaration order.
    std::string tmp = scratch / "tmp";
    // Held in an optional so the variable is set only in SetUp, after the folder it names has been
    // created.
    std::optional<EnvVar> tmpdir;

    void SetUp() override {
        stdfs::create_directories(tmp);
        // Pointing TMPDIR at `tmp` makes the converter's work folders appear there, where TearDown
        // and the failure cases count them.
        tmpdir.emplace("TMPDIR", tmp);
        // The document that `converting_fake` copies into the output folder as the conversion
        // result.
        fixture::write_body(scratch / "fixture.docx", fixture::p("转换结果"));
        // The input name has a space and non-ASCII characters, so the command line, the quoting in
        // the scripts and the log lines all have to carry it intact.
        qf_test::write_file(scratch / "in/公文 草稿.doc", "legacy bytes");
    }
    // Runs after every test, including those whose conversion threw, so any path that skips
    // removing its work folder fails here.
    void TearDown() override { EXPECT_EQ(qf_test::count_entries(tmp, "quillfast_soffice_"), 0) << "work folder left behind"; }

    // A stand-in soffice: `$out` is the --outdir argument, `$in` the last argument.
    std::string fake(const std::string& name, const std::string& body) {
        // Each fake gets its own file under `bin/`, so several fakes can exist at once in one
        // test.
        std::string path = scratch / ("bin/" + name);
        // The loop walks the arguments while remembering the previous one: the argument after
        // `--outdir` becomes `$out`, and after the loop `$prev` holds the last argument, which
        // becomes `$in`; the given body runs after that.
        qf_test::write_file(path,
                            "#!/bin/sh\nout=''; prev=''\nfor a in \"$@\"; do [ \"$prev\" = --outdir ] && out=\"$a\"; "
                            "prev=\"$a\"; done\nin=\"$prev\"\n" +
                                body,
                            0755);
        return path;
    }
    // Writes `$0` and then each argument, one per line, to `args`, and copies the fixture to
    // `$out/<input name minus its last suffix>.docx`, for example `公文 草稿.doc` to `公文 草稿.docx`; `cp
    // -p` keeps the fixture's time stamp for the engine test.
    std::string converting_fake() {
        return fake("soffice", "printf '%s\\n' \"$0\" \"$@\" > '" + scratch / "args" + "'\nb=$(basename \"$in\")\ncp -p '" +
                                   scratch / "fixture.docx" + "' \"$out/${b%.*}.docx\"\necho \"convert $in\"\n");
    }
    std::string input() { return scratch / "in/公文 草稿.doc"; }
    // Resolves dot segments and symbolic links; the converter is expected to pass exactly this
    // form as the last argument and in its messages.
    std::string canonical_input() { return stdfs::canonical(input()).string(); }
};

}  // namespace

TEST_F(SofficeTest, CandidatesPerSystem) {
    // The environment lookup is injected; this one finds no variable at all.
    auto none = [](const std::string&) { return std::optional<std::string>(); };
    // The last entry is a glob pattern, which `first_existing` expands later, not a literal path.
    EXPECT_EQ(SofficeConverter::soffice_candidates(platform::Os::other, none),
              (std::vector<std::string>{"/usr/bin/soffice", "/usr/local/bin/soffice", "/usr/bin/libreoffice",
                                        "/usr/local/bin/libreoffice", "/snap/bin/libreoffice",
                                        "/opt/libreoffice/program/soffice", "/opt/libreoffice*/program/soffice"}));
    EXPECT_EQ(SofficeConverter::soffice_candidates(platform::Os::macos, none),
              (std::vector<std::string>{"/Applications/LibreOffice.app/Contents/MacOS/soffice",
                                        "/opt/homebrew/bin/soffice", "/usr/local/bin/soffice"}));
    // Windows candidates come only from the program-folder variables, so with none set the list is
    // empty.
    EXPECT_TRUE(SofficeConverter::soffice_candidates(platform::Os::windows, none).empty());
    auto env = [](const std::string& n) -> std::optional<std::string> {
        if (n == "PROGRAMFILES") return "C:\\Program Files";
        if (n == "PROGRAMFILES(X86)") return "D:\\x86\\";
        return std::nullopt;
    };
    // Each folder gives `soffice.com` before `soffice.exe`; the x86 value's trailing backslash is
    // not doubled when the rest is joined.
    EXPECT_EQ(SofficeConverter::soffice_candidates(platform::Os::windows, env),
              (std::vector<std::string>{"C:\\Program Files\\LibreOffice\\program\\soffice.com",
                                        "C:\\Program Files\\LibreOffice\\program\\soffice.exe",
                                        "D:\\x86\\LibreOffice\\program\\soffice.com",
                                        "D:\\x86\\LibreOffice\\program\\soffice.exe"}));
    auto empty_x86 = [](const std::string& n) -> std::optional<std::string> {
        return n == "PROGRAMFILES" ? std::optional<std::string>("") : std::optional<std::string>("E:\\P");
    };
    // An empty PROGRAMFILES is skipped, leaving only the two names from `E:\P`.
    EXPECT_EQ(SofficeConverter::soffice_candidates(platform::Os::windows, empty_x86).size(), 2u);
}

TEST_F(SofficeTest, VersionedInstallationsPickTheFirstByText) {
    std::string opt = scratch / "opt";
    qf_test::write_file(opt + "/libreoffice7.6/program/soffice", "x", 0755);
    qf_test::write_file(opt + "/libreoffice24.2/program/soffice", "x", 0755);
    // The first candidate does not exist; the pattern matches both versioned folders.
    std::vector<std::string> candidates{opt + "/libreoffice/program/soffice", opt + "/libreoffice*/program/soffice"};
    // The match is by text, not version: `libreoffice24.2` sorts before `libreoffice7.6` because
    // '2' precedes '7'.
    EXPECT_EQ(SofficeConverter::first_existing(candidates), opt + "/libreoffice24.2/program/soffice");

    // A match that is no regular file is passed over; whether it is executable is not asked.
    stdfs::remove(opt + "/libreoffice24.2/program/soffice");
    // A directory now sits where the 24.2 executable was.
    stdfs::create_directory(opt + "/libreoffice24.2/program/soffice");
    ::chmod((opt + "/libreoffice7.6/program/soffice").c_str(), 0644);
    // The 7.6 file was made non-executable just before, yet is still chosen.
    EXPECT_EQ(SofficeConverter::first_existing(candidates), opt + "/libreoffice7.6/program/soffice");
    // A pattern with no match and a missing path both give nullopt.
    EXPECT_EQ(SofficeConverter::first_existing({opt + "/none*/soffice", opt + "/missing"}), std::nullopt);
}

TEST_F(SofficeTest, SearchPrefersThePathNamesInOrder) {
    std::string bin = scratch / "pathbin";
    qf_test::write_file(bin + "/libreoffice", "#!/bin/sh\n", 0755);
    qf_test::write_file(bin + "/soffice.com", "#!/bin/sh\n", 0755);
    // PATH holds only `bin`, so nothing installed on the machine can interfere.
    EnvVar path("PATH", bin);
    // With `libreoffice` and `soffice.com` both present, `soffice.com` wins.
    EXPECT_EQ(SofficeConverter::find_soffice(), bin + "/soffice.com");
    qf_test::write_file(bin + "/soffice", "#!/bin/sh\n", 0755);
    // Adding `soffice` takes over, so the names are tried as soffice, then soffice.com, then
    // libreoffice.
    EXPECT_EQ(SofficeConverter::find_soffice(), bin + "/soffice");

    // A converter given a path keeps it without searching; an empty one searches.
    EXPECT_EQ(SofficeConverter("/nowhere/soffice").soffice_path, "/nowhere/soffice");
    EXPECT_EQ(SofficeConverter("").soffice_path, bin + "/soffice");
    // `available()` only asks whether a path is set; this one does not exist.
    EXPECT_TRUE(SofficeConverter("/nowhere/soffice").available());
}

TEST_F(SofficeTest, TimeLimitInWholeSeconds) {
    struct Case {
        std::optional<double> given;
        int used;
    } cases[] = {{std::nullopt, 120}, {0.0, 120}, {30.9, 30}, {1.0, 1}, {300.0, 300}, {0.5, 120}, {-5.0, 120}};
    for (const auto& c : cases)
        EXPECT_EQ(SofficeConverter("/x/soffice", c.given).timeout, c.used) << c.given.value_or(-1);
}

TEST_F(SofficeTest, ConvertsWithTheExactCommandLine) {
    SofficeConverter conv(converting_fake(), 30);
    std::vector<std::string> logs;
    // A relative input with "." and ".." is made absolute and resolved.
    std::string old = stdfs::current_path();
    // The relative input below only resolves from `scratch`; the old folder is restored straight
    // after the call.
    stdfs::current_path(scratch.path());
    auto [docx, work] = conv.convert_to_docx("./in/../in/公文 草稿.doc", [&](const std::string& l) { logs.push_back(l); });
    stdfs::current_path(old);

    std::string name = stdfs::path(work).filename();
    EXPECT_EQ(name.rfind("quillfast_soffice_", 0), 0u);
    EXPECT_EQ(stdfs::path(work).parent_path(), tmp);
    // The result is named after the input's stem and lies in the work folder's `out` subfolder.
    EXPECT_EQ(docx, work + "/out/公文 草稿.docx");
    EXPECT_TRUE(stdfs::is_directory(work + "/profile"));
    EXPECT_EQ(qf_test::read_file(scratch / "args"), *conv.soffice_path + "\n--headless\n--norestore\n"
                                                    "-env:UserInstallation=file://" + work + "/profile\n"
                                                    "--convert-to\ndocx\n--outdir\n" + work + "/out\n" +
                                                    canonical_input() + "\n");
    EXPECT_EQ(logs, (std::vector<std::string>{"  > 正在使用 LibreOffice 转换为 .docx: 公文 草稿.doc",
                                              "  > LibreOffice 转换完成: 公文 草稿.docx"}));
    // `convert_to_docx` hands the work folder back; without this removal TearDown reports it as
    // left behind.
    platform::remove_tree_quietly(work);  // the caller owns it
}

TEST_F(SofficeTest, HomeFolderAndLinksInTheInput) {
    // With HOME at `in`, `~/公文 草稿.doc` names the input; `link` reaches the same folder through a
    // symbolic link.
    EnvVar home("HOME", scratch / "in");
    stdfs::create_directory_symlink(scratch / "in", scratch / "link");
    SofficeConverter conv(converting_fake());
    for (const std::string& given : {std::string("~/公文 草稿.doc"), scratch / "link/公文 草稿.doc"}) {
        auto [docx, work] = conv.convert_to_docx(given);
        std::string args = qf_test::read_file(scratch / "args");
        // Takes the last line of the record: the search for a newline starts before the trailing
        // one; both spellings must end up as the canonical input.
        EXPECT_EQ(args.substr(args.rfind('\n', args.size() - 2) + 1), canonical_input() + "\n") << given;
        platform::remove_tree_quietly(work);
    }
}

TEST_F(SofficeTest, EveryFailureHasItsMessage) {
    // Every message names the input in its canonical form.
    const std::string in = canonical_input();
    struct Case {
        std::string what;
        std::string script;  // empty: a path where nothing exists
        std::string message;
    } cases[] = {
        {"exit 1", "echo 'Error: source file could not be loaded' >&2\necho 'stdout ignored'\nexit 1\n",
         "LibreOffice 无法将 " + in + " 转为 .docx。请先手动转为 .docx 后再处理。详细错误: Error: source file could not be loaded"},
        {"exit 3, output only", "printf '  \\n  partial output \\n'\nexit 3\n",
         "LibreOffice 无法将 " + in + " 转为 .docx。请先手动转为 .docx 后再处理。详细错误: partial output"},
        {"exit 0, nothing written", "echo 'convert: nothing to do'\n",
         "LibreOffice 未生成 " + in + " 对应的 .docx。请先手动转为 .docx 后再处理。详细信息: convert: nothing to do"},
        {"exit 0, blank stderr", "echo 'stdout text'\nprintf ' \\n\\t\\n' >&2\n",
         "LibreOffice 未生成 " + in + " 对应的 .docx。请先手动转为 .docx 后再处理。详细信息: "},
        {"exit 0, wrong kind of file", "touch \"$out/x.pdf\"\n",
         "LibreOffice 未生成 " + in + " 对应的 .docx。请先手动转为 .docx 后再处理。详细信息: "},
        {"missing executable", "", "找不到 soffice 可执行文件: " + scratch / "bin/absent"},
    };
    // Numbers the fakes so each case runs its own script file.
    int n = 0;
    for (const auto& c : cases) {
        // An empty script selects a path where nothing exists.
        std::string path = c.script.empty() ? scratch / "bin/absent" : fake("fake" + std::to_string(n++), c.script);
        SofficeConverter conv(path, 20);
        try {
            conv.convert_to_docx(input());
            ADD_FAILURE() << c.what << ": no error";
        } catch (const std::runtime_error& e) {
            // As the cases show, stderr supplies the detail whenever it has any bytes;
            // whitespace-only stderr trims to an empty detail. Without stderr, stdout is used,
            // trimmed at both ends. A run that exits 0 without any `.docx` gets the "not
            // generated" form.
            EXPECT_EQ(std::string(e.what()), c.message) << c.what;
        }
        // A work folder must be removed on each failure, not only when the test ends.
        EXPECT_EQ(qf_test::count_entries(tmp, "quillfast_soffice_"), 0) << c.what;
    }
}

TEST_F(SofficeTest, MissingExecutableKeepsThePlatformErrorAsCause) {
    SofficeConverter conv(scratch / "bin/absent");
    try {
        conv.convert_to_docx(input());
        FAIL();
    } catch (const std::runtime_error& e) {
        // The thrown error is also a `std::nested_exception`, as `std::throw_with_nested`
        // produces, so the start failure is kept as its cause.
        auto* nested = dynamic_cast<const std::nested_exception*>(&e);
        ASSERT_NE(nested, nullptr);
        try {
            nested->rethrow_nested();
        } catch (const std::system_error& cause) {
            // ENOENT is the code for a path that does not exist.
            EXPECT_EQ(cause.code().value(), ENOENT);
        }
    }
}

TEST_F(SofficeTest, OtherStartFailuresPassOnUnchanged) {
    std::string path = scratch / "bin/not-executable";
    // Mode 0644: the file exists but cannot be run.
    qf_test::write_file(path, "#!/bin/sh\n", 0644);
    SofficeConverter conv(path);
    try {
        conv.convert_to_docx(input());
        FAIL();
    } catch (const std::system_error& e) {
        // Here the `std::system_error` itself reaches the caller, not wrapped in a LibreOffice
        // message, and its text includes the path.
        EXPECT_EQ(e.code().value(), EACCES);
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
    }
}

TEST_F(SofficeTest, TimeLimitKillsLibreOfficeAndWhatItStarted) {
    std::string pids = scratch / "pids";
    // The script starts `sleep 60` in the background, records its pid and waits, so it outlives
    // the one-second limit unless its whole process tree is killed.
    SofficeConverter conv(fake("slow", "sleep 60 &\necho $! > '" + pids + "'\nwait\n"), 1);
    auto t0 = std::chrono::steady_clock::now();
    try {
        conv.convert_to_docx(input());
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "LibreOffice 转换超时 (1s): " + canonical_input());
        EXPECT_NE(dynamic_cast<const std::nested_exception*>(&e), nullptr);
    }
    // Well under the 60-second sleep, so the converter did not wait for the background child.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    pid_t sleeper = static_cast<pid_t>(std::stol(qf_test::read_file(pids)));
    bool gone = false;
    // Polls up to 100 times at 20 ms (about two seconds); the process counts as gone when its stat
    // file is absent or its state, the field after the closing parenthesis of the name, is `Z`:
    // killed but not yet reaped.
    for (int i = 0; i < 100 && !gone; ++i) {
        std::ifstream stat("/proc/" + std::to_string(sleeper) + "/stat");
        std::string line;
        gone = !std::getline(stat, line) || line.find(") Z") != std::string::npos;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(gone) << "the process LibreOffice started survived the time-out";
}

TEST_F(SofficeTest, ConverterWithoutExecutable) {
    SofficeConverter conv("/x/soffice");
    // Clearing the path puts the converter in the state of a failed search.
    conv.soffice_path.reset();
    EXPECT_FALSE(conv.available());
    try {
        conv.convert_to_docx(input());
        FAIL();
    } catch (const std::runtime_error& e) {
        // The message differs from the missing-file one: it names the input and gives the ways
        // round.
        EXPECT_EQ(std::string(e.what()), "LibreOffice (soffice) 不可用，无法转换 " + canonical_input() +
                                             "。请安装 LibreOffice，或先将文档另存为 .docx 后再处理。");
    }
}

// ---- the engine's LibreOffice route

TEST_F(SofficeTest, EngineRouteCopiesTheResultAndRemovesTheWorkFolder) {
    std::vector<std::string> logs;
    engine::Profile config = engine::default_profile();
    // The trailing 45.7 is the time limit, truncated to 45 below.
    engine::Formatter wp(config, [&](const std::string& l) { logs.push_back(l); }, true, nullptr, nullptr,
                             converting_fake(), 45.7);
    // Repeated calls return the same object, so the converter is created once.
    EXPECT_EQ(&wp.intake.soffice_converter(), &wp.intake.soffice_converter());  // made once
    EXPECT_EQ(wp.intake.soffice_converter().timeout, 45);

    // The fixture's time stamp travels with the copy.
    stdfs::last_write_time(scratch / "fixture.docx", stdfs::file_time_type::clock::now() - std::chrono::hours(24 * 30));
    std::string working = tmp + "/working.docx";
    // Converts into a work folder, then copies the result to `working`.
    wp.intake.convert_with_soffice(input(), working);
    EXPECT_EQ(qf_test::read_file(working), qf_test::read_file(scratch / "fixture.docx"));
    // Holds because `cp -p` kept the fixture's time in the work folder and the copy keeps it
    // again.
    EXPECT_EQ(stdfs::last_write_time(working), stdfs::last_write_time(scratch / "fixture.docx"));
    EXPECT_EQ(logs.back(), "LibreOffice 文件格式转换完成。");

    // A copy that fails still removes the work folder, and its error passes on.
    EXPECT_THROW(wp.intake.convert_with_soffice(input(), tmp + "/no/such/folder/w.docx"), stdfs::filesystem_error);
}

TEST_F(SofficeTest, EngineWithoutAnyConverterSkipsTheFile) {
    engine::Profile config = engine::default_profile();
    engine::Formatter wp(config, nullptr, true, nullptr, nullptr, "/x/soffice");
    // After this reset no program at all is left for the conversion.
    wp.intake.soffice_converter().soffice_path.reset();  // as if nothing had been found
    for (const std::string& name : {std::string("a.doc"), std::string("B.DOC"), std::string("c.Wps")}) {
        // The extension starts at the first dot and is lowercased, so `B.DOC` gives `.doc` and
        // `c.Wps` gives `.wps` in the message.
        std::string ext = name.substr(name.find('.'));
        for (char& ch : ext) ch = static_cast<char>(std::tolower(ch));
        try {
            // None of these files exists; the error comes before the input is touched.
            wp.intake.convert_with_soffice(scratch / name, tmp + "/w.docx");
            FAIL();
        } catch (const ConversionUnavailable& e) {
            // Plain words, no fallback that already failed: which programs would do, and the way
            // round without any.
            EXPECT_EQ(std::string(e.what()), "没有找到可以转换 " + ext +
                                                 " 的程序。请安装 WPS、Microsoft Word 或 LibreOffice，或先用它们把文件另存为 .docx。");
        }
    }
}

TEST_F(SofficeTest, EngineJobWithAMissingGivenExecutable) {
    std::vector<std::string> logs;
    engine::Profile config = engine::default_profile();
    engine::Formatter wp(config, [&](const std::string& l) { logs.push_back(l); }, true, nullptr, nullptr,
                             scratch / "bin/absent");
    try {
        wp.format_document(input(), scratch / "out.docx");
        FAIL();
    } catch (const std::runtime_error& e) {
        // The job passes on the converter's own message.
        EXPECT_EQ(std::string(e.what()), "找不到 soffice 可执行文件: " + scratch / "bin/absent");
    }
    // The log stops at the start of LibreOffice, with no completion line.
    EXPECT_EQ(logs, (std::vector<std::string>{
                        "正在转换 .doc 文件为 .docx...",
                        "  > 当前环境无法使用 WPS/Word COM 直接转换 .doc 文件。程序会改用 LibreOffice soffice "
                        "转换；如 soffice 不可用，请安装 LibreOffice，或先将文件另存为 .docx 后再处理。",
                        "  > 正在使用 LibreOffice 转换为 .docx: 公文 草稿.doc"}));
    // A failed conversion leaves no output file behind.
    EXPECT_FALSE(stdfs::exists(scratch / "out.docx"));
}
