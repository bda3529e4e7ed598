// The interactive mode's window and lifetime: finding a browser that can open an application
// window, and the watchdog that ends the process once the page has stopped pinging.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/fs.h"

namespace shell {

// What find_browser needs to know of the system; the real one asks the platform.
struct BrowserProbe {
    platform::Os os;
    std::function<std::optional<std::string>(const std::string&)> env;    // environment variable
    std::function<bool(const std::string&)> exists;                       // path exists
    std::function<std::optional<std::string>(const std::string&)> which;  // executable on PATH
};
BrowserProbe system_browser_probe();

// The full path of Edge, Chrome or Chromium, in that order of preference, or nothing.
std::optional<std::string> find_browser(const BrowserProbe& probe);
std::optional<std::string> find_browser();

// The browser's arguments after its executable: the page as an application window, its size, and
// the private profile folder.
std::vector<std::string> browser_arguments(const std::string& url, const std::string& profile_dir);

// The interactive mode: the service, the window and the watchdog. Does not return normally.
int run_interactive();

// One decision of the watchdog. Once a ping has been seen the watchdog is started for good, and
// it expires when more than `limit_seconds` have passed since the last ping.
class Watchdog {
public:
    explicit Watchdog(double limit_seconds = 20.0) : limit_(limit_seconds) {}
    // `last_ping` and `now` in wall-clock seconds; `last_ping` 0 means no ping yet.
    bool expired(double last_ping, double now);
    bool started() const { return started_; }

private:
    double limit_;
    bool started_ = false;
};

struct WatchdogTiming {
    std::chrono::milliseconds period{std::chrono::seconds(3)};
    double limit_seconds = 20.0;
};

// Sleeps a period, checks, and repeats until the watchdog expires; then returns. Reads the ping
// time from `last_ping` and the time from `now` (wall-clock seconds).
void watch_pings(const std::atomic<double>& last_ping, const WatchdogTiming& timing,
                 const std::function<double()>& now);

}  // namespace shell
