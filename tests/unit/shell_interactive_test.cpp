// The browser search per system and the watchdog's decisions.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "shell/interactive.h"

namespace {

using platform::Os;

// Fakes the environment, the files and the PATH lookup through the probe's three callbacks. asked
// records each existence check, so tests can assert the search order. The lambdas capture this, so
// a probe must not outlive its FakeSystem.
struct FakeSystem {
    std::map<std::string, std::string> env;
    std::set<std::string> files;
    std::map<std::string, std::string> on_path;
    std::vector<std::string> asked;  // every path whose existence was asked, in order

    shell::BrowserProbe probe(Os os) {
        shell::BrowserProbe p;
        p.os = os;
        p.env = [this](const std::string& n) -> std::optional<std::string> {
            auto it = env.find(n);
            return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        p.exists = [this](const std::string& f) {
            asked.push_back(f);
            return files.count(f) > 0;
        };
        p.which = [this](const std::string& n) -> std::optional<std::string> {
            auto it = on_path.find(n);
            return it == on_path.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        return p;
    }
};

// A candidate must be both found on the path and present as a file. Among those, microsoft-edge
// beats google-chrome, which beats either chromium name.
TEST(FindBrowser, LinuxPrefersEdgeThenChromeThenChromiumOnThePath) {
    FakeSystem s;
    EXPECT_EQ(shell::find_browser(s.probe(Os::other)), std::nullopt);
    s.on_path = {{"chromium", "/usr/bin/chromium"}};
    s.files = {"/usr/bin/chromium"};
    EXPECT_EQ(shell::find_browser(s.probe(Os::other)), "/usr/bin/chromium");
    s.on_path["chromium-browser"] = "/snap/bin/chromium-browser";
    s.on_path["google-chrome"] = "/opt/chrome";
    s.files.insert({"/snap/bin/chromium-browser", "/opt/chrome"});
    EXPECT_EQ(shell::find_browser(s.probe(Os::other)), "/opt/chrome");
    s.on_path["microsoft-edge"] = "/usr/bin/microsoft-edge";  // found on the path but since removed
    EXPECT_EQ(shell::find_browser(s.probe(Os::other)), "/opt/chrome");
    s.files.insert("/usr/bin/microsoft-edge");
    EXPECT_EQ(shell::find_browser(s.probe(Os::other)), "/usr/bin/microsoft-edge");
}

TEST(FindBrowser, WindowsTriesFiveInstallPlacesInOrder) {
    FakeSystem s;
    s.env = {{"ProgramFiles", "D:\\Apps"}, {"ProgramFiles(x86)", "D:\\Apps86"}, {"LocalAppData", "C:\\Users\\u\\AppData\\Local"}};
    // With no files this first call checks all five candidates, filling asked in search order.
    EXPECT_EQ(shell::find_browser(s.probe(Os::windows)), std::nullopt);
    std::vector<std::string> order = {"D:\\Apps86\\Microsoft\\Edge\\Application\\msedge.exe",
                                      "D:\\Apps\\Microsoft\\Edge\\Application\\msedge.exe",
                                      "D:\\Apps\\Google\\Chrome\\Application\\chrome.exe",
                                      "D:\\Apps86\\Google\\Chrome\\Application\\chrome.exe",
                                      "C:\\Users\\u\\AppData\\Local\\Google\\Chrome\\Application\\chrome.exe"};
    EXPECT_EQ(s.asked, order);
    // Files are added from last to first, so each newly added file comes earlier in the order.
    // Each call must then return it, showing an earlier candidate beats every later one.
    for (size_t i = order.size(); i-- > 0;) {
        s.files.insert(order[i]);
        EXPECT_EQ(shell::find_browser(s.probe(Os::windows)), order[i]);
    }
}

TEST(FindBrowser, WindowsFallsBackToTheUsualFoldersAndSkipsAMissingLocalAppData) {
    FakeSystem s;
    // Without the ProgramFiles variables the usual C: folders are used, and an empty LocalAppData
    // adds no fifth candidate.
    s.env = {{"LocalAppData", ""}};
    EXPECT_EQ(shell::find_browser(s.probe(Os::windows)), std::nullopt);
    EXPECT_EQ(s.asked, (std::vector<std::string>{"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe",
                                                 "C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe",
                                                 "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
                                                 "C:\\Program Files (x86)\\Google\\Chrome\\Application\\chrome.exe"}));
}

TEST(FindBrowser, MacOsPrefersEdgeOverChrome) {
    FakeSystem s;
    const std::string edge = "/Applications/Microsoft Edge.app/Contents/MacOS/Microsoft Edge";
    const std::string chrome = "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome";
    s.files = {chrome};
    EXPECT_EQ(shell::find_browser(s.probe(Os::macos)), chrome);
    s.files.insert(edge);
    EXPECT_EQ(shell::find_browser(s.probe(Os::macos)), edge);
}

TEST(BrowserArguments, AppWindowSizeAndPrivateProfile) {
    // The URL opens as an app window at a fixed size, with its own profile folder.
    EXPECT_EQ(shell::browser_arguments("http://127.0.0.1:5/", "/t/plm_app_profile"),
              (std::vector<std::string>{"--app=http://127.0.0.1:5/", "--window-size=1280,860",
                                        "--user-data-dir=/t/plm_app_profile"}));
}

// expired takes the last ping time and the current time. A last ping of 0.0 means none yet, and it
// never expires. The first real ping starts the dog; after that it expires only once now minus the
// last ping exceeds 20 s.
TEST(Watchdog, WaitsForTheFirstPingThenEndsStrictlyAfterTheLimit) {
    shell::Watchdog dog;
    for (double now : {1e9, 2e9, 3e9}) EXPECT_FALSE(dog.expired(0.0, now));  // no ping: lives on
    EXPECT_FALSE(dog.started());
    EXPECT_FALSE(dog.expired(1000.0, 1003.0));
    EXPECT_TRUE(dog.started());
    EXPECT_FALSE(dog.expired(1000.0, 1020.0));  // exactly 20 seconds is not more than 20
    EXPECT_TRUE(dog.expired(1000.0, 1020.001));
    EXPECT_TRUE(dog.expired(1000.0, 5000.0));  // a clock jump or a machine that slept
    // Expiry does not latch: a fresher ping makes it live again.
    EXPECT_FALSE(dog.expired(1030.0, 1031.0));  // a ping in time keeps it going
}

TEST(Watchdog, TheLoopReturnsOnlyOnceThePingsHaveStopped) {
    // A fake clock advanced by one second per cycle, with pings for the first ten cycles.
    std::atomic<double> last_ping{0.0};
    double clock = 1000.0;
    int cycles = 0;
    auto now = [&]() {
        ++cycles;
        clock += 1.0;
        // Cycles one to five leave last_ping at 0.0, so the loop must not end, however the clock
        // moves.
        if (cycles <= 5) return clock;                  // no ping yet: waits without limit
        // Each ping lies half a second before the cycle's clock.
        if (cycles <= 15) last_ping.store(clock - 0.5);  // pings while the page is open
        return clock;
    };
    // One millisecond between cycles and a 20 s limit; the loop reads the fake clock once per
    // cycle.
    shell::watch_pings(last_ping, shell::WatchdogTiming{std::chrono::milliseconds(1), 20.0}, now);
    // Last ping at the 15th cycle (clock 1014.5); the first cycle more than 20 s later is the 35th.
    EXPECT_EQ(cycles, 35);
    EXPECT_GT(clock - last_ping.load(), 20.0);
}

}  // namespace
