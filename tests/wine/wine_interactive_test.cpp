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

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/fs.h"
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

// `wine quillfast.exe` with no argument, its standard output on a pipe and its error output in a
// file: the programs it starts through the shell (Wine's explorer for a folder, the prefix's desktop)
// inherit its error output and outlive it, and would hold the test's own streams (ctest's pipe) open.
class WineApp {
public:
    WineApp(const std::map<std::string, std::string>& env, const fs::path& err_file) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addopen(&fa, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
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

// A display of its own for the tests that show windows: Xvfb on the first free display number.
class Xvfb {
public:
    Xvfb() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
        std::string xvfb = platform::which("Xvfb").value_or("/usr/bin/Xvfb");
        std::vector<std::string> args = {xvfb, "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int rc = posix_spawn(&pid_, xvfb.c_str(), &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[1]);
        std::string number;
        auto deadline = Clock::now() + 30s;
        while (rc == 0 && number.find('\n') == std::string::npos && Clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            char buf[64];
            ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            number.append(buf, static_cast<size_t>(n));
        }
        ::close(fds[0]);
        if (number.find('\n') == std::string::npos) throw std::runtime_error("Xvfb did not start");
        display_ = ":";
        display_ += number.substr(0, number.find('\n'));
    }
    ~Xvfb() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// A Wine session whose windows show on a virtual display of its own. The session's desktop was
// started without a display (the console tests need none), and Wine draws every window through its
// desktop's driver: a session of its own on the virtual display, ended again (before the display
// goes) so that later tests get one without a display.
class VirtualSession {
public:
    VirtualSession() { winetest::restart_server(x_.display()); }
    ~VirtualSession() { winetest::restart_server(""); }
    const std::string& display() const { return x_.display(); }

    // Runs xdotool with these arguments on the display; its output.
    std::string xdotool(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {platform::which("xdotool").value_or("/usr/bin/xdotool")};
        argv.insert(argv.end(), args.begin(), args.end());
        return fixture::run(argv, {{"DISPLAY", x_.display()}}).out;
    }
    // The first window whose title matches `pattern` within `limit`; empty when none came.
    std::string wait_for_window(const std::string& pattern, std::chrono::seconds limit) const {
        auto deadline = Clock::now() + limit;
        for (;;) {
            std::string found = xdotool({"search", "--name", pattern});
            std::string window = found.substr(0, found.find('\n'));
            if (!window.empty() || Clock::now() >= deadline) return window;
            std::this_thread::sleep_for(500ms);
        }
    }

private:
    Xvfb x_;
};

class WineInteractive : public ::testing::Test {
protected:
    fs::path tmp = fixture::temp_dir("qf_wine_app_");
    fs::path edge_dir;
    fs::path browser_log = tmp / "browser.log";

    void SetUp() override {
        if (!winetest::wine_unusable().empty()) GTEST_SKIP() << "Wine cannot run here: " << winetest::wine_unusable();
        ASSERT_TRUE(fs::exists(QF_WINDOWS_EXE)) << QF_WINDOWS_EXE << " is missing: run scripts/build-windows";
        ASSERT_FALSE(std::string(QF_MINGW_GCC).empty()) << "mingw-w64 gcc is missing: run scripts/deps";
        // The fake Edge goes where the program looks first; Wine's ProgramFiles(x86) is the prefix's own.
        edge_dir = winetest::from_windows(winetest::windows_folder("ProgramFiles(x86)")) / "Microsoft" / "Edge";
        fs::path browser = edge_dir / "Application" / "msedge.exe";
        fs::create_directories(browser.parent_path());
        std::ofstream(tmp / "fake_browser.c") << kFakeBrowser;
        fixture::Ran cc = fixture::run({QF_MINGW_GCC, "-O1", "-o", browser.string(), (tmp / "fake_browser.c").string()});
        ASSERT_EQ(cc.status, 0) << cc.err;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(tmp, ec);
        if (!edge_dir.empty()) fs::remove_all(edge_dir, ec);
    }

    // Starts the program and reads the port from its console line.
    int start(std::unique_ptr<WineApp>& app, std::map<std::string, std::string> env = {}) {
        env["QF_FAKE_BROWSER_LOG"] = winetest::to_windows(browser_log);
        app = std::make_unique<WineApp>(env, tmp / "wine_stderr.txt");
        std::string line = app->read_until("\n", 120s);
        size_t at = line.find("http://127.0.0.1:");
        if (at == std::string::npos) throw std::runtime_error("no console line: " + line);
        return std::stoi(line.substr(at + 17));
    }

    // Formats a small document through /api/file; its record.
    text::Json job(shelltest::Conn& c, const std::string& name) {
        fs::path docx = tmp / "job.docx";
        fixture::write_body(docx, fixture::p("关于开展检查的通知", R"(<w:jc w:val="center"/>)") +
                                      fixture::p("一、检查内容"));
        shelltest::HttpAnswer a = c.request("POST", "/api/file?name=" + shelltest::url_encode(name), read_all(docx));
        EXPECT_EQ(a.status, 200) << a.raw;
        return text::Json::parse(a.body);
    }
};

TEST_F(WineInteractive, OpensTheBrowserServesAJobAndEndsAfterThePingsStop) {
    std::unique_ptr<WineApp> app;
    int port = start(app);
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
    text::Json rec = job(c, "检查 通知.docx");
    EXPECT_EQ(rec["ok"], true) << rec.dump();
    EXPECT_EQ(rec["preview"][0]["t"], "关于开展检查的通知");
    ASSERT_TRUE(rec["out"].is_string()) << rec.dump();
    fs::path result = winetest::from_windows(rec["out"].get<std::string>());
    EXPECT_TRUE(fs::exists(result)) << result;
    EXPECT_NE(fixture::read_part(result, "word/document.xml").find("关于开展检查的通知"), std::string::npos);

    // The results folder through the shell's "open" verb (Wine's explorer, without a display here).
    shelltest::HttpAnswer open = c.request("POST", "/api/open-output", "{}");
    EXPECT_EQ(open.status, 200) << open.raw;
    EXPECT_EQ(text::Json::parse(open.body)["ok"], true) << open.body;

    // The links file over HTTPS through WinHTTP: no network here, so the built-in answer.
    shelltest::HttpAnswer config = c.request("GET", "/api/config");
    EXPECT_EQ(config.status, 200) << config.raw;
    EXPECT_TRUE(text::Json::parse(config.body).is_object()) << config.body;

    // The settings read the installed fonts through DirectWrite.
    shelltest::HttpAnswer profile = c.request("GET", "/api/profile");
    EXPECT_EQ(profile.status, 200) << profile.raw;
    EXPECT_TRUE(text::Json::parse(profile.body).is_object()) << profile.body;

    // No more pings: the program ends by itself after its 20-second limit.
    std::optional<int> status = app->wait_exit(90s);
    ASSERT_TRUE(status.has_value()) << "still running 90 s after the last ping";
    EXPECT_EQ(*status, 0);
    EXPECT_NE(app->read_until("应用窗口已关闭", 5s).find("应用窗口已关闭"), std::string::npos);
}

// The save dialog (IFileSaveDialog over an owner window with the logo, after declaring the process
// DPI-aware) on a virtual display: Enter accepts the proposed name, and the result is copied there.
TEST_F(WineInteractive, SaveDialogOnAVirtualDisplaySavesTheResult) {
    VirtualSession session;
    std::unique_ptr<WineApp> app;
    int port = start(app, {{"DISPLAY", session.display()}});
    shelltest::Conn c(port);
    // The page is there (a ping), so no box with the address comes up over the dialog.
    EXPECT_EQ(c.request("GET", "/api/ping").status, 200);
    std::string name = "另存 测试" + std::to_string(::getpid()) + ".docx";
    text::Json rec = job(c, name);
    ASSERT_EQ(rec["ok"], true) << rec.dump();

    shelltest::HttpAnswer saved;
    std::thread save([&] {
        shelltest::Conn s(port);
        text::Json body = text::Json::object();
        body["path"] = rec["out"];
        saved = s.request("POST", "/api/save", body.dump());
    });
    std::string window = session.wait_for_window("保存排版结果", 90s);
    EXPECT_FALSE(window.empty()) << "no save dialog appeared";
    if (!window.empty()) {
        std::this_thread::sleep_for(1s);  // the dialog fills its folder view before it takes keys
        session.xdotool({"windowfocus", "--sync", window});
        session.xdotool({"key", "Return"});
    }
    save.join();
    ASSERT_EQ(saved.status, 200) << saved.raw;
    text::Json answer = text::Json::parse(saved.body);
    ASSERT_EQ(answer["ok"], true) << saved.body;
    fs::path copy = winetest::from_windows(answer["saved"].get<std::string>());
    EXPECT_EQ(copy.filename().string(), name);
    EXPECT_EQ(read_all(copy), read_all(winetest::from_windows(rec["out"].get<std::string>())));
    std::error_code ec;
    fs::remove(copy, ec);
}

// Without any browser (no Edge or Chrome, and the shell has no default browser) the program shows
// the address in a message box and no console window; closing the box ends it, as no page came.
TEST_F(WineInteractive, WithoutABrowserAMessageBoxNamesTheAddressAndClosingItQuits) {
    fs::remove_all(edge_dir);
    VirtualSession session;
    std::unique_ptr<WineApp> app;
    // Wine's stand-in for the default browser is switched off.
    int port = start(app, {{"DISPLAY", session.display()},
                           {"WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d;winebrowser.exe=d"}});
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";

    std::string box = session.wait_for_window("^公文一键排版$", 60s);
    ASSERT_FALSE(box.empty()) << "no message box appeared";
    std::this_thread::sleep_for(1s);
    // The visible windows are the box and its parts: no console window.
    std::string visible = session.xdotool({"search", "--onlyvisible", "--name", "."});
    for (size_t at = 0; at < visible.size();) {
        size_t end = std::min(visible.find('\n', at), visible.size());
        std::string title = session.xdotool({"getwindowname", visible.substr(at, end - at)});
        at = end + 1;
        EXPECT_EQ(title.find("quillfast"), std::string::npos) << title;
        EXPECT_EQ(title.find("cmd"), std::string::npos) << title;
    }
    session.xdotool({"windowfocus", "--sync", box});
    session.xdotool({"key", "--window", box, "Return"});
    std::optional<int> status = app->wait_exit(30s);
    ASSERT_TRUE(status.has_value()) << "still running after the box was closed";
    EXPECT_EQ(*status, 0);
    EXPECT_NE(app->read_until("提示框已关闭", 5s).find(url), std::string::npos);
}

}  // namespace
