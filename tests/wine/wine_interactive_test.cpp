// The Windows build in interactive mode under Wine: it opens a (fake) browser, answers a Linux HTTP
// client over loopback, runs a job in a worker process (started without a console window, in a job
// object), opens the results folder through the shell, and ends by itself once the pings stop.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/support/docx_fixture.h"
#include "tests/support/shell_harness.h"
#include "text/json.h"
#include "wine_support.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// A stand-in for Edge: writes its command line (UTF-8) to the file named by QF_FAKE_BROWSER_LOG.
const char* const kFakeBrowser = R"(#include <windows.h>
#include <stdlib.h>
int main(void) {
    const wchar_t* line = GetCommandLineW();
    char buf[4096];
    int n = WideCharToMultiByte(CP_UTF8, 0, line, -1, buf, sizeof buf, NULL, NULL);
    const char* log = getenv("QF_FAKE_BROWSER_LOG");
    if (!log || n <= 0) return 1;
    HANDLE f = CreateFileA(log, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    DWORD written = 0;
    WriteFile(f, buf, (DWORD)(n - 1), &written, NULL);
    CloseHandle(f);
    return 0;
}
)";

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// `wine quillfast.exe` with no argument, its standard output on a pipe.
class WineApp {
public:
    explicit WineApp(const std::map<std::string, std::string>& env) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        std::vector<std::string> vars;
        for (char** e = environ; *e; ++e) vars.emplace_back(*e);
        for (auto& v : winetest::wine_environment(env)) vars.push_back(v);
        std::vector<char*> envp;
        for (auto& v : vars) envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string wine = winetest::wine_program(), exe = QF_WINDOWS_EXE;
        char* argv[] = {wine.data(), exe.data(), nullptr};
        int rc = posix_spawn(&pid_, wine.c_str(), &fa, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[1]);
        fd_ = fds[0];
        if (rc != 0) throw std::runtime_error("cannot start wine");
    }
    ~WineApp() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) ::close(fd_);
    }

    // Everything printed until `needle` appears (or the time is up).
    std::string read_until(const std::string& needle, std::chrono::milliseconds limit) {
        auto deadline = Clock::now() + limit;
        while (out_.find(needle) == std::string::npos && Clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            char buf[4096];
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            out_.append(buf, static_cast<size_t>(n));
        }
        return out_;
    }

    // The exit status once the process has ended within `limit`.
    std::optional<int> wait_exit(std::chrono::milliseconds limit) {
        auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            int st = 0;
            if (::waitpid(pid_, &st, WNOHANG) == pid_) {
                ended_ = true;
                return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
            std::this_thread::sleep_for(100ms);
        }
        return std::nullopt;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    bool ended_ = false;
    std::string out_;
};

TEST(WineInteractive, OpensTheBrowserServesAJobAndEndsAfterThePingsStop) {
    if (!winetest::wine_unusable().empty()) GTEST_SKIP() << "Wine cannot run here: " << winetest::wine_unusable();
    ASSERT_TRUE(fs::exists(QF_WINDOWS_EXE)) << QF_WINDOWS_EXE << " is missing: run scripts/build-windows";
    ASSERT_FALSE(std::string(QF_MINGW_GCC).empty()) << "mingw-w64 gcc is missing: run scripts/deps";

    fs::path tmp = fixture::temp_dir("qf_wine_app_");
    // The fake Edge goes where the program looks first; Wine's ProgramFiles(x86) is the prefix's own.
    fs::path edge_dir = winetest::from_windows(winetest::windows_folder("ProgramFiles(x86)")) / "Microsoft" / "Edge";
    fs::path browser = edge_dir / "Application" / "msedge.exe";
    fs::create_directories(browser.parent_path());
    {
        std::ofstream(tmp / "fake_browser.c") << kFakeBrowser;
        fixture::Ran cc = fixture::run({QF_MINGW_GCC, "-O1", "-o", browser.string(), (tmp / "fake_browser.c").string()});
        ASSERT_EQ(cc.status, 0) << cc.err;
    }
    struct Cleanup {
        fs::path a, b;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(a, ec);
            fs::remove_all(b, ec);
        }
    } cleanup{tmp, edge_dir};
    fs::path browser_log = tmp / "browser.log";

    WineApp app({{"QF_FAKE_BROWSER_LOG", winetest::to_windows(browser_log)}});
    std::string line = app.read_until("\n", 120s);
    size_t at = line.find("http://127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << "no console line: " << line;
    int port = std::stoi(line.substr(at + 17));
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";

    // The browser was started detached with the page's address, in application mode.
    auto deadline = Clock::now() + 30s;
    while (!fs::exists(browser_log) && Clock::now() < deadline) std::this_thread::sleep_for(100ms);
    std::string command = read_all(browser_log);
    EXPECT_NE(command.find("--app=" + url), std::string::npos) << command;
    EXPECT_NE(command.find("--user-data-dir="), std::string::npos) << command;

    shelltest::Conn c(port);
    shelltest::HttpAnswer ping = c.request("GET", "/api/ping");
    EXPECT_EQ(ping.status, 200);
    EXPECT_EQ(ping.body, R"({"ok": 1})");

    // A job: the service runs the worker in a process of its own (CreateProcessW without a
    // console window, in a job object) and hands back its record.
    fs::path docx = tmp / "job.docx";
    fixture::write_body(docx, fixture::p("关于开展检查的通知", R"(<w:jc w:val="center"/>)") + fixture::p("一、检查内容"));
    shelltest::HttpAnswer job =
        c.request("POST", "/api/file?name=" + shelltest::url_encode("检查 通知.docx"), read_all(docx));
    ASSERT_EQ(job.status, 200) << job.raw;
    text::Json rec = text::Json::parse(job.body);
    EXPECT_EQ(rec["ok"], true) << job.body;
    EXPECT_EQ(rec["preview"][0]["t"], "关于开展检查的通知");
    ASSERT_TRUE(rec["out"].is_string()) << job.body;
    fs::path result = winetest::from_windows(rec["out"].get<std::string>());
    EXPECT_TRUE(fs::exists(result)) << result;
    EXPECT_NE(fixture::read_part(result, "word/document.xml").find("关于开展检查的通知"), std::string::npos);

    // The results folder through the shell's "open" verb (Wine's explorer, without a display here).
    shelltest::HttpAnswer open = c.request("POST", "/api/open-output", "{}");
    EXPECT_EQ(open.status, 200) << open.raw;
    EXPECT_EQ(text::Json::parse(open.body)["ok"], true) << open.body;

    // No more pings: the program ends by itself after its 20-second limit.
    std::optional<int> status = app.wait_exit(90s);
    ASSERT_TRUE(status.has_value()) << "still running 90 s after the last ping";
    EXPECT_EQ(*status, 0);
    EXPECT_NE(app.read_until("应用窗口已关闭", 5s).find("应用窗口已关闭"), std::string::npos);
}

}  // namespace
