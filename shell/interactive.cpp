// The interactive mode: the loopback service on a free port, the page in an application window of
// the browser, and the watchdog on the main thread that ends the process once the page has stopped
// pinging. Closing the window is how the user quits.
#include "shell/interactive.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/desktop.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "shell/application.h"
#include "shell/http_routes.h"
#include "shell/http_server.h"

namespace shell {

namespace fs = std::filesystem;

BrowserProbe system_browser_probe() {
    BrowserProbe probe;
    probe.os = platform::current_os();
    probe.env = [](const std::string& name) { return platform::get_env(name); };
    probe.exists = [](const std::string& path) {
        std::error_code ec;
        return fs::exists(platform::u8path(path), ec);
    };
    probe.which = [](const std::string& name) { return platform::which(name); };
    return probe;
}

namespace {

// Joins a Windows folder and a relative path written with backslashes.
std::string windows_join(const std::string& dir, const std::string& rel) {
    if (dir.empty()) return rel;
    char last = dir.back();
    return dir + ((last == '\\' || last == '/' || last == ':') ? "" : "\\") + rel;
}

}  // namespace

std::optional<std::string> find_browser(const BrowserProbe& probe) {
    std::vector<std::string> candidates;
    if (probe.os == platform::Os::windows) {
        auto folder = [&](const char* name, const char* fallback) {
            auto v = probe.env(name);
            return (v && !v->empty()) ? *v : std::string(fallback);
        };
        std::string pf = folder("ProgramFiles", "C:\\Program Files");
        std::string pf86 = folder("ProgramFiles(x86)", "C:\\Program Files (x86)");
        auto local = probe.env("LocalAppData");
        const char* edge = "Microsoft\\Edge\\Application\\msedge.exe";
        const char* chrome = "Google\\Chrome\\Application\\chrome.exe";
        candidates = {windows_join(pf86, edge), windows_join(pf, edge), windows_join(pf, chrome),
                      windows_join(pf86, chrome)};
        if (local && !local->empty()) candidates.push_back(windows_join(*local, chrome));
    } else if (probe.os == platform::Os::macos) {
        candidates = {"/Applications/Microsoft Edge.app/Contents/MacOS/Microsoft Edge",
                      "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome"};
    } else {
        for (const char* name : {"microsoft-edge", "google-chrome", "chromium-browser", "chromium"})
            if (auto found = probe.which(name)) candidates.push_back(*found);
    }
    for (const auto& c : candidates)
        if (!c.empty() && probe.exists(c)) return c;
    return std::nullopt;
}

std::optional<std::string> find_browser() { return find_browser(system_browser_probe()); }

std::vector<std::string> browser_arguments(const std::string& url, const std::string& profile_dir) {
    return {"--app=" + url, "--window-size=1280,860", "--user-data-dir=" + profile_dir};
}

bool Watchdog::expired(double last_ping, double now) {
    if (last_ping > 0) started_ = true;
    return started_ && now - last_ping > limit_;
}

void watch_pings(const std::atomic<double>& last_ping, const WatchdogTiming& timing,
                 const std::function<double()>& now) {
    Watchdog dog(timing.limit_seconds);
    for (;;) {
        std::this_thread::sleep_for(timing.period);
        double last = last_ping.load();  // read before the clock, so the clock is never behind it
        if (dog.expired(last, now())) return;
    }
}

namespace {

[[noreturn]] void fail_at_start(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    // Threads of the service may be running: end at once, without running destructors under them.
    std::_Exit(1);
}

// How long a started browser has to show the page before the user is told the address.
constexpr int kFirstPageSeconds = 30;

// The text of the box shown when no window with the page has come up.
std::string no_window_notice(const std::string& url) {
    return "没有能自动打开排版窗口。请在浏览器中打开下面的地址使用本程序：\n\n" + url +
           "\n\n打开页面后，关闭所有页面约 20 秒后程序自动退出。\n若不使用，点“确定”即退出程序。";
}

// Waits `patience` for the page's first ping; when none came, shows the address in a message box
// (where the system has one). Closing the box ends the program unless a page has come meanwhile:
// from then on the watchdog ends it as usual.
void notice_when_no_page(std::string url, std::chrono::seconds patience) {
    const auto until = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < until) {
        if (last_ping_time.load() > 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    if (last_ping_time.load() > 0) return;
    if (!platform::show_message_box(kProductName, no_window_notice(url))) return;
    if (last_ping_time.load() > 0) return;
    print_line({"提示框已关闭，退出。"});
    std::_Exit(0);
}

}  // namespace

int run_interactive() {
    // Folders that earlier command-line runs left behind when they ended abruptly.
    remove_orphaned_temp_folders();
    // The ui folder is fixed once, at start.
    static const fs::path kUiDir = app_dir() / "ui";

    // The system picks a free port as the service binds it: no other program can take the port
    // between the choice and the bind.
    std::unique_ptr<HttpService> service;
    try {
        service = std::make_unique<HttpService>(0);
    } catch (const std::exception& e) {
        fail_at_start(std::string("无法启动本地服务：") + e.what());
    }
    unsigned short port = service->port();
    // Both live until the process ends.
    const Handler* handler = new Handler(kUiDir, port);
    service.release()->start(*handler);

    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    bool opened = true;
    if (auto browser = find_browser()) {
        std::string profile = platform::path_string(temp_folder() / "plm_app_profile");
        std::vector<std::string> argv{*browser};
        for (auto& a : browser_arguments(url, profile)) argv.push_back(std::move(a));
        platform::SpawnResult r = platform::spawn_detached(argv);
        if (!r.started) fail_at_start("无法启动浏览器 " + *browser + "：" + r.error);
    } else if (!platform::open_with_desktop(url)) {
        // The service runs all the same: the user can open the address by hand.
        std::fprintf(stderr, "未找到可用的浏览器，请手动打开 %s\n", url.c_str());
        std::fflush(stderr);
        opened = false;
    }
    print_line({kAppName, "已启动：", url, "（关闭应用窗口后本程序自动退出）"});
    // A browser that was started may still fail to show the page (it exits at once, or the default
    // browser is missing): the user is told the address all the same.
    std::thread(notice_when_no_page, url, std::chrono::seconds(opened ? kFirstPageSeconds : 0)).detach();

    watch_pings(last_ping_time, WatchdogTiming{}, wall_clock_seconds);
    print_line({"应用窗口已关闭，退出。"});
    // The end is immediate: connection threads are cut off wherever they are, and running workers
    // finish on their own.
    std::_Exit(0);
}

}  // namespace shell
