// Folders, files and the environment on the real file system.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/fs.h"
#include "platform/process.h"
#include "platform_test_env.h"

using namespace platform;
using qf_test::EnvVar;
using qf_test::TempFolder;
namespace stdfs = std::filesystem;

TEST(PlatformFs, TempAndHomeFollowTheEnvironment) {
    TempFolder dir;
    {
        EnvVar tmp("TMPDIR", dir.path());
        // A TMPDIR that names an existing folder is returned unchanged.
        EXPECT_EQ(temp_dir(), dir.path());
    }
    {
        // A TMPDIR that names no folder is passed over.
        EnvVar tmp("TMPDIR", dir / "missing");
        // Passing nullopt clears the other temp variables, so with TMPDIR unusable the result is
        // `/tmp`.
        EnvVar t1("TMP", std::nullopt), t2("TEMP", std::nullopt), t3("TEMPDIR", std::nullopt);
        EXPECT_EQ(temp_dir(), "/tmp");
    }
    {
        EnvVar home("HOME", dir / "家");
        // The `家` folder is never created; unlike TMPDIR, HOME is returned without any check that
        // it exists.
        EXPECT_EQ(home_dir(), dir / "家");
    }
    EXPECT_EQ(get_env("QF_SURELY_UNSET_VARIABLE"), std::nullopt);
    EnvVar empty("QF_EMPTY_VARIABLE", "");
    // An empty value stays distinct from an unset variable.
    EXPECT_EQ(get_env("QF_EMPTY_VARIABLE"), std::optional<std::string>(""));
}

TEST(PlatformFs, ExecutablePathIsThisTestProgram) {
    std::string exe = executable_path();
    EXPECT_TRUE(stdfs::path(exe).is_absolute());
    // Compared by file identity, since the two spellings differ as text.
    EXPECT_TRUE(stdfs::equivalent(exe, "/proc/self/exe"));
}

TEST(PlatformFs, WhichSearchesPathForExecutableFiles) {
    TempFolder a, b;
    qf_test::write_file(a / "tool", "#!/bin/sh\n", 0644);   // not executable: passed over
    qf_test::write_file(b / "tool", "#!/bin/sh\n", 0755);
    stdfs::create_directory(a / "dirtool");                     // a folder is no program
    qf_test::write_file(b / "dirtool", "#!/bin/sh\n", 0755);
    // The `::` leaves an empty element between the two folders.
    std::string path = a.path() + "::" + b.path();

    // `a/tool` is not executable, so the search moves on to `b`.
    EXPECT_EQ(which("tool", path), b / "tool");
    // A directory fails the search even though its mode has execute bits.
    EXPECT_EQ(which("dirtool", path), b / "dirtool");
    EXPECT_EQ(which("absent", path), std::nullopt);
    // An empty PATH string finds nothing, while an unset PATH falls back to a default list.
    EXPECT_EQ(which("tool", std::string()), std::nullopt);        // empty PATH finds nothing
    // A name containing a slash is checked where it points, and PATH is ignored.
    EXPECT_EQ(which(b / "tool", std::string()), b / "tool");      // a path is checked, not searched
    // The non-executable file is refused outright, with no fallback to searching PATH.
    EXPECT_EQ(which(a / "tool", path), std::nullopt);
    EXPECT_TRUE(which("sh", std::nullopt).has_value());           // unset PATH: the system default

    // The current folder is never searched implicitly, even through an empty PATH element.
    std::string old = stdfs::current_path();
    stdfs::current_path(a.path());
    qf_test::write_file(a / "here", "#!/bin/sh\n", 0755);
    // The leading `:` is an empty element; the executable `here` in the current folder is still
    // not found.
    EXPECT_EQ(which("here", ":" + b.path()), std::nullopt);
    stdfs::current_path(old);

    EnvVar env_path("PATH", b.path());
    // Without a second argument the search reads the PATH variable.
    EXPECT_EQ(which("tool"), b / "tool");
}

TEST(PlatformFs, GlobSortsMatchesComponentByComponent) {
    TempFolder root;
    for (const char* d : {"libreoffice7.6", "libreoffice24.2", "libreoffice", "libreoffice-dev", ".libreofficeX",
                          "other"}) {
        qf_test::write_file(root / (std::string(d) + "/program/soffice"), "x");
    }
    // `libreoffice9` matches the first component but lacks the rest, so it is left out.
    stdfs::create_directories(root / "libreoffice9/program");  // no soffice inside
    auto m = glob(root / "libreoffice*/program/soffice");
    std::vector<std::string> expected{root / "libreoffice/program/soffice", root / "libreoffice-dev/program/soffice",
                                      root / "libreoffice24.2/program/soffice",
                                      root / "libreoffice7.6/program/soffice"};
    // Sorted by bytes: `libreoffice` before `libreoffice-dev` before `libreoffice24.2` before
    // `libreoffice7.6`; `.libreofficeX` is left out because `*` does not match a leading dot.
    EXPECT_EQ(m, expected);

    // `?` matches one character and `[0-9]` one character of the range.
    EXPECT_EQ(glob(root / "libre?ffice7.[0-9]/program/soffice"),
              std::vector<std::string>{root / "libreoffice7.6/program/soffice"});
    // `[!l]` matches any single character except `l`, so only `other` remains.
    EXPECT_EQ(glob(root / "[!l]*/program/soffice"), std::vector<std::string>{root / "other/program/soffice"});
    // A pattern that spells out the leading dot does match the hidden folder.
    EXPECT_EQ(glob(root / ".libre*/program/soffice"),
              std::vector<std::string>{root / ".libreofficeX/program/soffice"});
    EXPECT_TRUE(glob(root / "nothing*/program/soffice").empty());
    // A missing folder gives an empty result rather than an error.
    EXPECT_TRUE(glob(root / "missing/*").empty());

    // Component order differs from whole-text order when a name is a prefix of another.
    qf_test::write_file(root / "z/a/f", "x");
    qf_test::write_file(root / "z/a-b/f", "x");
    // As whole text `z/a-b/f` would come first, since '-' sorts before '/'; per component `a`
    // precedes `a-b`.
    EXPECT_EQ(glob(root / "z/*/f"), (std::vector<std::string>{root / "z/a/f", root / "z/a-b/f"}));
}

TEST(PlatformFs, TempFoldersAreNewPrivateAndNamedByPrefix) {
    TempFolder parent;
    EnvVar tmp("TMPDIR", parent.path());
    // Without a parent argument the folder is made under the TMPDIR set above.
    std::string a = make_temp_dir("quillfast_soffice_");
    std::string b = make_temp_dir("quillfast_soffice_");
    EXPECT_NE(a, b);
    for (const auto& p : {a, b}) {
        EXPECT_EQ(stdfs::path(p).parent_path(), parent.path());
        std::string name = stdfs::path(p).filename();
        EXPECT_EQ(name.rfind("quillfast_soffice_", 0), 0u);
        // The name is the prefix followed by eight more characters.
        EXPECT_EQ(name.size(), std::string("quillfast_soffice_").size() + 8);
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        // Only the owner may read, write or enter the folder.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    // An explicit parent that does not exist makes creation throw.
    EXPECT_THROW(make_temp_dir("x_", parent / "missing"), std::system_error);
}

TEST(PlatformFs, CopyKeepsPermissionsAndTimes) {
    TempFolder dir;
    std::string src = dir / "src.docx", dst = dir / "dst.docx";
    qf_test::write_file(src, "contents", 0640);
    // The existing destination is longer and has another mode, so a copy that neither truncated it
    // nor replaced its mode would show.
    qf_test::write_file(dst, "older and longer contents", 0600);
    // For `utimensat` the first entry is the access time and the second the modification time.
    struct timespec times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, src.c_str(), times, 0), 0);

    copy_file_with_metadata(src, dst);
    struct stat st {};
    ASSERT_EQ(::stat(dst.c_str(), &st), 0);
    // The source's mode replaces the destination's 0600.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
    // Modification time is kept to the nanosecond.
    EXPECT_EQ(st.st_mtim.tv_nsec, 987654321);
    EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
    EXPECT_EQ(qf_test::read_file(dst), "contents");  // read last: reading moves the access time

    EXPECT_THROW(copy_file_with_metadata(dir / "missing", dir / "x"), stdfs::filesystem_error);
    // Both a missing source and a missing destination folder throw.
    EXPECT_THROW(copy_file_with_metadata(src, dir / "no/such/folder/x"), stdfs::filesystem_error);
}

TEST(PlatformFs, RemoveTreeNeverFollowsLinksAndNeverFails) {
    TempFolder dir, outside;
    qf_test::write_file(outside / "keep.txt", "keep");
    qf_test::write_file(dir / "work/out/a.docx", "a");
    qf_test::write_file(dir / "work/profile/user/registrymodifications.xcu", "p");
    // A link inside the tree points at a folder that must survive.
    stdfs::create_directory_symlink(outside.path(), dir / "work/link");
    remove_tree_quietly(dir / "work");
    EXPECT_FALSE(stdfs::exists(dir / "work"));
    // The link was removed as a link; the file it led to is untouched.
    EXPECT_EQ(qf_test::read_file(outside / "keep.txt"), "keep");
    remove_tree_quietly(dir / "work");  // nothing there: no error
    // An empty path is accepted without error as well.
    remove_tree_quietly("");
}

// A process's own folder carries its id; a later start removes the folders of processes that have
// ended, whatever they hold, and never one of a running process or anything else.
TEST(PlatformFs, FoldersOfEndedProcessesAreRemovedAndOthersStay) {
    TempFolder parent;
    // The folder name is the prefix, this process's id, a dash and a suffix.
    std::string own = make_process_dir("quillfast-", parent.path());
    EXPECT_EQ(stdfs::path(own).filename().string().rfind("quillfast-" + std::to_string(process_id()) + "-", 0), 0u) << own;
    // A child that has ended gives the id of a process that surely is not running.
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_FALSE(process_running(child));
    EXPECT_TRUE(process_running(process_id()));
    EXPECT_TRUE(process_running(1));  // another user's process counts as running

    const stdfs::path p = parent.path();
    const std::string dead = "quillfast-" + std::to_string(child) + "-";
    // The ended process's folder holds subfolders and a file with a non-ASCII name, and is removed
    // with all of it.
    stdfs::create_directories(p / (dead + "abcd1234") / "profile" / "user");
    std::ofstream(p / (dead + "abcd1234") / "~temp_copy_通知.docx") << "x";
    const std::vector<std::string> kept = {
        dead + "short",                                  // not the folder name this program makes
        "quillfast-x" + std::to_string(child) + "-abcd1234",  // no id
        "other-" + std::to_string(child) + "-abcd1234",  // another program's prefix
    };
    for (const auto& name : kept) stdfs::create_directory(p / name);
    // A plain file whose name has the folder's form is not removed.
    std::ofstream(p / (dead + "file0000")) << "a file, not a folder";

    remove_orphaned_process_dirs("quillfast-", p.string());
    EXPECT_FALSE(stdfs::exists(p / (dead + "abcd1234")));
    // The folder of the running process stays.
    EXPECT_TRUE(stdfs::is_directory(own));
    for (const auto& name : kept) EXPECT_TRUE(stdfs::exists(p / name)) << name;
    EXPECT_TRUE(stdfs::exists(p / (dead + "file0000")));
}

TEST(FileNames, StemAndSuffixOfTheLastComponent) {
    struct Case {
        std::string name, last, suffix, stem;
    };
    const std::vector<Case> cases = {
        {"报告.final.docx", "报告.final.docx", ".docx", "报告.final"},
        {"dir.v2/会议纪要.TXT", "会议纪要.TXT", ".TXT", "会议纪要"},
        {".docx", ".docx", "", ".docx"},
        {"..x", "..x", "", "..x"},
        {"name.", "name.", ".", "name"},
        {"报告", "报告", "", "报告"},
        {"folder/", "", "", ""},
    };
    for (const auto& c : cases) {
        // Labels every failure below with the name of the case.
        SCOPED_TRACE(c.name);
        // `.docx` and `..x` have no suffix, `name.` has the suffix `.`, and a trailing slash
        // leaves an empty last component.
        EXPECT_EQ(platform::last_component(c.name), c.last);
        EXPECT_EQ(platform::file_suffix(c.name), c.suffix);
        EXPECT_EQ(platform::file_stem(c.name), c.stem);
    }
    // A backslash separates folders on Windows only.
    bool windows = platform::current_os() == platform::Os::windows;
    // Elsewhere the backslash is part of the name.
    EXPECT_EQ(platform::last_component("a\\b.doc"), windows ? "b.doc" : "a\\b.doc");
}
