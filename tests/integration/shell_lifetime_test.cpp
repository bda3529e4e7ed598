// The interactive process as a whole: which window it opens, how it holds up while jobs run, and
// when it ends. Real binary, real workers, real HTTP over loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/process.h"
#include "tests/support/docx_fixture.h"
#include "tests/support/shell_harness.h"

using namespace shelltest;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kPing =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: 9\r\n\r\n{\"ok\": 1}";

fs::path install(const Scratch& s) { return s.install_app(QF_BINARY, {{"index.html", "<!doctype html>"}}); }

TEST(ShellWindow, OnlyChromiumOnThePathOpensChromiumWithTheThreeArguments) {
    Scratch s;
    s.write_recorder("chromium");
    s.write_recorder("xdg-open");
    App app(install(s), s);
    EXPECT_EQ(s.recorded("chromium"),
              (std::vector<std::string>{(s.bin / "chromium").string(), "--app=" + app.url(), "--window-size=1280,860",
                                        "--user-data-dir=" + (s.tmp / "plm_app_profile").string()}));
    EXPECT_FALSE(fs::exists(s.home / "xdg-open.args"));
}

TEST(ShellWindow, WithoutABrowserTheDesktopOpensTheAddress) {
    Scratch s;
    s.write_recorder("xdg-open");
    App app(install(s), s);
    EXPECT_EQ(s.recorded("xdg-open"), (std::vector<std::string>{(s.bin / "xdg-open").string(), app.url()}));
    Conn c(app.port());
    EXPECT_EQ(c.request("GET", "/api/ping").raw, kPing);
}

// A document that keeps the worker busy for a couple of seconds on this machine: the size is
// scaled from one timed run, so the jobs overlap the pings whatever the engine's speed.
std::string busy_docx(const fs::path& dir) {
    auto make = [&](int paragraphs) {
        std::string body = fixture::p("关于开展年度安全生产检查工作的通知");
        for (int i = 0; i < paragraphs; ++i) {
            if (i % 50 == 0) body += fixture::p("一、第" + std::to_string(i / 50 + 1) + "部分");
            body += fixture::p("各单位要高度重视安全生产工作，认真组织开展自查自纠，确保各项措施落实到位。第" +
                               std::to_string(i) + "条");
        }
        fs::path p = dir / "busy.docx";
        fixture::write_body(p, body);
        return p;
    };
    int n = 5000;
    fs::path probe = make(n);
    platform::RunOptions o;
    o.env_set = {{"TMPDIR", dir.string()}, {"HOME", dir.string()}};
    auto t0 = Clock::now();
    platform::RunResult r = platform::run_process({QF_BINARY, "--worker", probe.string()}, o);
    double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    int scaled = static_cast<int>(n * 2.5 / std::max(secs, 0.01));
    std::string bytes = read_file(make(std::clamp(scaled, n, 400000)));
    fs::remove(probe);
    return bytes;
}

TEST(ShellLoad, PingsAreAnsweredQuicklyWhileSixJobsRunAndEveryJobGetsItsRecord) {
    Scratch s;
    s.write_recorder("microsoft-edge");
    App app(install(s), s);
    const std::string docx = busy_docx(s.root);

    // The seventh connection is open and served before the jobs start.
    Conn pinger(app.port());
    ASSERT_EQ(pinger.request("GET", "/api/ping").raw, kPing);

    std::atomic<int> finished{0};
    std::vector<HttpAnswer> answers(6);
    std::vector<std::thread> jobs;
    std::vector<std::unique_ptr<Conn>> conns;
    for (int i = 0; i < 6; ++i) conns.push_back(std::make_unique<Conn>(app.port()));
    for (int i = 0; i < 6; ++i) {
        jobs.emplace_back([&, i]() {
            try {
                answers[i] = conns[i]->request("POST", "/api/file?name=load" + std::to_string(i) + ".docx", docx);
            } catch (const std::exception& e) {
                answers[i].body = e.what();
            }
            ++finished;
        });
    }
    // It pings every second for as long as any job runs.
    std::vector<double> latency_ms;
    int pings_while_all_ran = 0;
    while (finished < 6) {
        bool all_running = finished == 0;
        auto t0 = Clock::now();
        HttpAnswer a = pinger.request("GET", "/api/ping");
        latency_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        EXPECT_EQ(a.raw, kPing);
        if (all_running && finished == 0) ++pings_while_all_ran;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    for (auto& t : jobs) t.join();

    EXPECT_GE(pings_while_all_ran, 2) << "the jobs ended before the pings could overlap them";
    std::string all;
    for (double l : latency_ms) all += std::to_string(l).substr(0, 6) + " ms  ";
    // A ping that waited for a job would take a job's time (seconds, six of them one after another);
    // the bound leaves room for a busy machine. bench/shell_bench measures the latency itself.
    for (size_t i = 0; i < latency_ms.size(); ++i) EXPECT_LT(latency_ms[i], 2000.0) << "ping " << i << " of: " << all;
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(answers[i].status, 200) << answers[i].body;
        EXPECT_EQ(answers[i].body.rfind("{\"ok\": true, ", 0), 0u) << answers[i].body.substr(0, 300);
        EXPECT_NE(answers[i].body.find("\"name\": \"load" + std::to_string(i) + ".docx\""), std::string::npos);
    }
    EXPECT_TRUE(app.running());
}

TEST(ShellLifetime, LivesWhilePingsComeAndEndsWithStatusZeroOnlyAfterTwentySecondsWithout) {
    Scratch s;
    s.write_recorder("microsoft-edge");
    fs::path exe = install(s);
    App app(exe, s);
    App never_pinged(exe, s);
    EXPECT_NE(app.port(), never_pinged.port());

    // Pings every 4 seconds for 24 seconds: longer than the limit, so only the pings keep it.
    Conn c(app.port());
    Clock::time_point last;
    for (int i = 0; i < 7; ++i) {
        if (i) std::this_thread::sleep_for(std::chrono::seconds(4));
        ASSERT_TRUE(app.running()) << "ended while pings came, at ping " << i;
        last = Clock::now();  // the service stamps the ping after this moment
        EXPECT_EQ(c.request("GET", "/api/ping").raw, kPing);
    }
    std::optional<int> status = app.wait_exit(std::chrono::seconds(40));
    double after = std::chrono::duration<double>(Clock::now() - last).count();
    ASSERT_TRUE(status.has_value()) << "still running 40 s after the last ping";
    EXPECT_EQ(*status, 0);
    // Never before the limit; how long after it depends on the watchdog's period (3 s) and on how
    // soon a busy machine runs the process again, so the upper bound is the wait above. The
    // watchdog's own tests pin its arithmetic.
    EXPECT_GT(after, 20.0);
    EXPECT_NE(app.more_output().find("应用窗口已关闭，退出。\n"), std::string::npos);
    // Without any ping the other instance waits on.
    EXPECT_TRUE(never_pinged.running());
}

}  // namespace
