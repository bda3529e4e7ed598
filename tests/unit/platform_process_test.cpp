// Child processes with real programs: capture, exit codes, arguments, environment, time limit
// with kill, detached start.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/desktop.h"
#include "platform/process.h"
#include "platform_test_env.h"

using namespace platform;
using qf_test::TempFolder;

namespace {

// Builds an argv that runs the script through /bin/sh -c. The extra "sh" entry becomes $0 inside
// the script, so the given args arrive as $1, $2 and onward, and "$@" holds exactly them. Example:
// sh("echo $1", {"x"}) gives {"/bin/sh", "-c", "echo $1", "sh", "x"}.
std::vector<std::string> sh(const std::string& script, std::vector<std::string> args = {}) {
    std::vector<std::string> v{"/bin/sh", "-c", script, "sh"};
    v.insert(v.end(), args.begin(), args.end());
    return v;
}

// True while a process with this id exists and is not a zombie.
bool alive(long long pid) {
    // A missing stat file means there is no such process; the failed getline then returns false.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The state letter sits two characters after the ')' that closes the command name. The search
    // goes from the end because the name itself may contain ')' or spaces.
    auto close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
}

// Polls the condition every 20 ms until it holds or the limit passes.
bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last check, so a condition that became true during the final sleep still counts.
    return cond();
}

}  // namespace

TEST(PlatformProcess, CapturesBothStreamsInFullWithoutDeadlock) {
    // 3 MB to standard error before anything to standard output: a parent that read the streams
    // one after the other would wait forever on a full pipe.
    auto r = run_process(sh("head -c 3000000 /dev/zero | tr '\\0' e >&2; head -c 2000000 /dev/zero | tr '\\0' o; "
                            "printf end"));
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err.size(), 3000000u);
    // 2,000,000 'o' bytes from tr plus the three bytes of "end" make 2,000,003.
    EXPECT_EQ(r.out.size(), 2000003u);
    EXPECT_EQ(r.out.substr(r.out.size() - 4), "oend");
    // No byte other than 'e' means nothing from standard output leaked into standard error.
    EXPECT_EQ(r.err.find_first_not_of('e'), std::string::npos);
}

TEST(PlatformProcess, ExitStatusAndSignal) {
    struct Case {
        std::string script;
        int code;
    } cases[] = {{"exit 0", 0}, {"exit 7", 7}, {"kill -9 $$", -SIGKILL}, {"kill -TERM $$", -SIGTERM}};
    for (const auto& c : cases) {
        auto r = run_process(sh(c.script));
        EXPECT_TRUE(r.started) << c.script;
        EXPECT_EQ(r.exit_code, c.code) << c.script;
    }
}

TEST(PlatformProcess, ArgumentsReachTheChildUnchanged) {
    // Each argument holds something a shell or a command-line parser would alter: emptiness, a
    // space, metacharacters, a variable, command substitution, quotes, a newline, non-ASCII text
    // and a leading dash.
    std::vector<std::string> args{"", "a b", "x;rm -rf /tmp/nothing", "$HOME", "`id`", "\"q\"", "line\nbreak", "公文.doc", "-n"};
    auto r = run_process(sh("for a in \"$@\"; do printf '[%s]' \"$a\"; done", args));
    std::string expected;
    for (const auto& a : args) expected += "[" + a + "]";
    // The empty argument must appear as "[]", so dropping it or splitting any other argument
    // changes the text.
    EXPECT_EQ(r.out, expected);
}

TEST(PlatformProcess, EnvironmentOverridesAndWorkingFolder) {
    TempFolder dir;
    // Set in the test process so the child inherits them. This lets the run show env_set replacing
    // an inherited value and env_unset removing one.
    qf_test::EnvVar keep("QF_KEEP", "kept");
    qf_test::EnvVar drop("QF_DROP", "dropped");
    RunOptions o;
    o.env_set = {{"QF_NEW", "新值 with space"}, {"QF_KEEP", "replaced"}};
    o.env_unset = {"QF_DROP"};
    o.cwd = dir.path();
    // ${QF_DROP-unset} prints "unset" only when the variable is absent, not when it is empty. pwd
    // shows that cwd took effect.
    auto r = run_process(sh("printf '%s|%s|%s|' \"$QF_NEW\" \"$QF_KEEP\" \"${QF_DROP-unset}\"; pwd"), o);
    EXPECT_EQ(r.out, "新值 with space|replaced|unset|" + dir.path() + "\n");
}

TEST(PlatformProcess, BareNamesAreLookedUpOnTheChildsPath) {
    TempFolder dir;
    qf_test::write_file(dir / "qf-hello", "#!/bin/sh\necho hello from path\n", 0755);
    RunOptions o;
    // Only the child's PATH holds the folder, so finding qf-hello shows the lookup uses the
    // environment given to the child.
    o.env_set = {{"PATH", dir.path() + ":/usr/bin:/bin"}};
    auto r = run_process({"qf-hello"}, o);
    EXPECT_TRUE(r.started) << r.error;
    EXPECT_EQ(r.out, "hello from path\n");
}

// A missing path and an unknown bare name set not_found. A 0644 file and a folder exist but cannot
// run, so not_found stays false. Every case must still report a message and a nonzero code.
TEST(PlatformProcess, StartFailuresAreReportedNotThrown) {
    TempFolder dir;
    qf_test::write_file(dir / "not-executable", "#!/bin/sh\necho no\n", 0644);
    struct Case {
        std::vector<std::string> argv;
        bool not_found;
    } cases[] = {
        {{dir / "missing"}, true},
        {{"qf-no-such-program-anywhere"}, true},
        {{dir / "not-executable"}, false},
        {{dir.path()}, false},
    };
    for (const auto& c : cases) {
        auto r = run_process(c.argv);
        EXPECT_FALSE(r.started) << c.argv[0];
        EXPECT_EQ(r.not_found, c.not_found) << c.argv[0];
        EXPECT_FALSE(r.error.empty());
        EXPECT_NE(r.error_code, 0);
    }
}

TEST(PlatformProcess, TimeLimitKillsTheChildAndWhatItStarted) {
    TempFolder dir;
    std::string pidfile = dir / "grandchild";
    RunOptions o;
    o.timeout = std::chrono::milliseconds(500);
    auto t0 = std::chrono::steady_clock::now();
    // The shell backgrounds sleep, records its pid and waits on it, so only the limit can end the
    // run.
    auto r = run_process(sh("sleep 30 & echo $! > '" + pidfile + "'; echo started; wait"), o);
    auto elapsed = std::chrono::steady_clock::now() - t0;
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timed_out);
    // A time-out kill reports -SIGKILL, the same form as a death by that signal.
    EXPECT_EQ(r.exit_code, -SIGKILL);
    EXPECT_EQ(r.out, "started\n");  // what came before the limit is kept
    // Far below the 30 s sleep, so the run did not wait for the grandchild.
    EXPECT_LT(elapsed, std::chrono::seconds(5));
    // Gone by the time the run returns: a caller may remove the folders it worked in right away.
    long long grandchild = std::stoll(qf_test::read_file(pidfile));
    // The sleep was started by the shell, not by the test, so its absence shows the kill reached
    // descendants.
    EXPECT_FALSE(alive(grandchild));
}

TEST(PlatformProcess, TimeLimitCanSpareWhatTheChildStarted) {
    TempFolder dir;
    std::string pidfile = dir / "grandchild";
    RunOptions o;
    o.timeout = std::chrono::milliseconds(300);
    // The sleep sends its output to /dev/null, so it holds no pipe that the run could wait on once
    // the shell is killed.
    o.kill_descendants = false;
    auto r = run_process(sh("sleep 30 >/dev/null 2>&1 & echo $! > '" + pidfile + "'; wait"), o);
    EXPECT_TRUE(r.timed_out);
    long long grandchild = std::stoll(qf_test::read_file(pidfile));
    // The test then kills the surviving sleep itself, so it does not outlive the test.
    EXPECT_TRUE(alive(grandchild));
    ::kill(static_cast<pid_t>(grandchild), SIGKILL);
}

TEST(PlatformProcess, ChildThatEndsWhileItsOwnChildHoldsThePipes) {
    // The background sleep inherits standard output; the run ends after the grace period, not
    // after the sleep, and is no time-out.
    TempFolder dir;
    std::string pidfile = dir / "bg";
    auto t0 = std::chrono::steady_clock::now();
    auto r = run_process(sh("sleep 20 & echo $! > '" + pidfile + "'; echo done"));
    auto elapsed = std::chrono::steady_clock::now() - t0;
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "done\n");
    // Six seconds lies well under the sleep's twenty.
    EXPECT_LT(elapsed, std::chrono::seconds(6));
    ::kill(static_cast<pid_t>(std::stoll(qf_test::read_file(pidfile))), SIGKILL);
}

TEST(PlatformProcess, DetachedStartReturnsAtOnceAndTheProcessRunsOn) {
    TempFolder dir;
    std::string out = dir / "out";
    // After a one-second pause the script writes its own pid and its parent's pid; "ignored" goes
    // to standard output, which the test never checks.
    auto s = spawn_detached(sh("sleep 1; echo \"$$ $PPID\" > '" + out + "'; echo ignored"));
    // Back before the process has done its work (a second of margin on a loaded machine).
    EXPECT_TRUE(qf_test::read_file(out).empty());
    ASSERT_TRUE(s.started) << s.error;
    EXPECT_GT(s.pid, 0);
    ASSERT_TRUE(wait_until([&] { return !qf_test::read_file(out).empty(); }, std::chrono::seconds(5)));
    std::string content = qf_test::read_file(out);
    // $$ equals s.pid, so the reported pid is the started process itself.
    EXPECT_EQ(std::stoll(content), s.pid);
    // Adopted by init (or a subreaper), not our child.
    EXPECT_NE(std::stoll(content.substr(content.find(' ') + 1)), static_cast<long long>(::getpid()));

    // A missing program started detached is also reported as not_found rather than thrown.
    auto missing = spawn_detached({dir / "missing"});
    EXPECT_FALSE(missing.started);
    EXPECT_TRUE(missing.not_found);
}

// Quoting is added only for empty text or text with a space. A run of backslashes is doubled only
// where a quote follows it, plus one more backslash to escape an inner quote. So the trailing
// backslash before the closing quote is doubled, "back\slash" stays as it is, and two backslashes
// before a quote become five.
TEST(PlatformProcess, WindowsQuoting) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"C:\\Program Files\\LibreOffice\\", "\"C:\\Program Files\\LibreOffice\\\\\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
        {"back\\slash", "back\\slash"},
        {"-env:UserInstallation=file:///C:/x", "-env:UserInstallation=file:///C:/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(quote_windows_argument(c.in), c.out) << c.in;
}

// A fake xdg-open placed first on PATH logs each argument it receives in brackets.
TEST(PlatformDesktop, OpenerGetsTheTargetAsOneArgument) {
    TempFolder dir;
    std::string log = dir / "args";
    qf_test::write_file(dir / "xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > '" + log + "'\n",
                        0755);
    qf_test::EnvVar path("PATH", dir.path() + ":/usr/bin:/bin");
    // The URL holds &, $() and ;, so passing through a shell would split or expand it. A single
    // bracketed entry shows it came as one argument.
    EXPECT_TRUE(open_with_desktop("http://127.0.0.1:8080/?a=1&b=$(id);x"));
    // The log is polled because the opener may not have written it by the time open_with_desktop
    // returns.
    ASSERT_TRUE(wait_until([&] { return !qf_test::read_file(log).empty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(qf_test::read_file(log), "[http://127.0.0.1:8080/?a=1&b=$(id);x]");
    EXPECT_FALSE(open_with_desktop(""));

    // The "empty" folder is never created, so no opener can be found and the call returns false.
    qf_test::EnvVar nothing("PATH", dir / "empty");
    EXPECT_FALSE(open_with_desktop("/tmp"));
}
