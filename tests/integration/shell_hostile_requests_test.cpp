// Requests made to hurt the service, against the real quillfast in interactive mode over loopback:
// none may end the service, hold it, or make it hold much memory; each gets a clear answer.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <memory>
#include <thread>

#include "tests/support/shell_harness.h"

using namespace shelltest;

namespace {

using namespace std::chrono_literals;

std::string nested_json(size_t depth) {
    return "{\"paths\": " + std::string(depth, '[') + std::string(depth, ']') + "}";
}

// The soft limit of open files, set for this process (and so for the programs it starts).
void set_open_file_limit(rlim_t soft) {
    rlimit lim{};
    ::getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = std::min(soft, lim.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &lim);
}

class ShellHostileRequests : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = new Scratch("qf_hostile_http_");
        scratch_->write_recorder("microsoft-edge");
        fs::path exe = scratch_->install_app(QF_BINARY, {{"index.html", "<!doctype html>\n"}});
        // The service runs under the usual limit of 1,024 open files; the tests need more.
        set_open_file_limit(1024);
        app_ = new App(exe, *scratch_);
        set_open_file_limit(RLIM_INFINITY);
    }
    static void TearDownTestSuite() {
        delete app_;
        delete scratch_;
    }
    void TearDown() override { ASSERT_TRUE(app_->running()) << "the service ended"; }

    // A ping on a new connection, answered within two seconds.
    static bool ping_answered() {
        try {
            Conn c(app_->port());
            c.send(c.request_bytes("GET", "/api/ping", {}, {}));
            return c.read_answer(false, 2000ms).status == 200;
        } catch (const std::exception&) {
            return false;
        }
    }

    static Scratch* scratch_;
    static App* app_;
};
Scratch* ShellHostileRequests::scratch_ = nullptr;
App* ShellHostileRequests::app_ = nullptr;

TEST_F(ShellHostileRequests, JsonBodiesNestedTooDeepAre400OnEveryRoute) {
    for (const char* route : {"/api/save", "/api/zip", "/api/text", "/api/profile"}) {
        SCOPED_TRACE(route);
        for (size_t depth : {size_t(65), size_t(100000)}) {
            Conn c(app_->port());
            HttpAnswer a = c.request("POST", route, nested_json(depth));
            EXPECT_EQ(a.status, 400);
            EXPECT_EQ(a.header("Content-Type"), "application/json; charset=utf-8");
            EXPECT_EQ(a.body, "{\"ok\": false, \"error\": \"请求内容嵌套过深（超过 64 层），不是本程序发出的请求\"}");
        }
        EXPECT_TRUE(ping_answered());
    }
}

TEST_F(ShellHostileRequests, BodiesThatAreNoJsonAreAnsweredInChinese) {
    for (const char* route : {"/api/text", "/api/save", "/api/zip"}) {
        SCOPED_TRACE(route);
        Conn c(app_->port());
        HttpAnswer a = c.request("POST", route, std::string("{text: 1}"));
        EXPECT_EQ(a.status, 500);
        EXPECT_EQ(a.body, "{\"ok\": false, \"error\": \"请求内容不是有效的 JSON\"}");
    }
    Conn c(app_->port());
    EXPECT_EQ(c.request("POST", "/api/profile", std::string("{text: 1}")).body,
              "{\"ok\": false, \"error\": \"设置内容不是有效的 JSON\"}");
}

TEST_F(ShellHostileRequests, JsonBodiesAreCappedAtFourMegabytesUploadsAtOneGigabyte) {
    struct Case {
        std::string route, error;
        uint64_t declared;
    };
    const std::vector<Case> cases = {
        {"/api/text", "请求内容过大（超过 4 MB）：粘贴的文本过长时，请把它存为 .txt 文件后拖入窗口", (4u << 20) + 1},
        {"/api/zip", "请求内容过大（超过 4 MB）：粘贴的文本过长时，请把它存为 .txt 文件后拖入窗口", 100u << 20},
        {"/api/file?name=a.docx", "文件过大（超过 1024 MB），无法排版", (1ull << 30) + 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.route);
        // Refused on the declared length, before the body is read.
        Conn c(app_->port());
        c.send("POST " + k.route + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app_->port()) +
               "\r\nContent-Length: " + std::to_string(k.declared) + "\r\n\r\n");
        HttpAnswer a = c.read_answer(false, 5000ms);
        EXPECT_EQ(a.status, 413);
        EXPECT_EQ(a.body, "{\"ok\": false, \"error\": \"" + k.error + "\"}");
        EXPECT_EQ(a.header("Connection"), "close");
    }
    // A chunked text body that grows past the cap while it is read.
    Conn c(app_->port());
    c.send("POST /api/text HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app_->port()) +
           "\r\nTransfer-Encoding: chunked\r\n\r\n");
    std::string chunk(1 << 20, 'a');
    for (int i = 0; i < 5; ++i) c.send("100000\r\n" + chunk + "\r\n");
    HttpAnswer a = c.read_answer(false, 5000ms);
    EXPECT_EQ(a.status, 413);
    EXPECT_NE(a.body.find("请求内容过大"), std::string::npos) << a.body;
}

TEST_F(ShellHostileRequests, LongTrailersAre431AndEndOnlyTheirConnection) {
    for (size_t size : {size_t(9000), size_t(65534), size_t(70000)}) {
        SCOPED_TRACE(size);
        Conn c(app_->port());
        try {
            c.send("POST /api/text HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app_->port()) +
                   "\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\nX-Trailer: " + std::string(size, 't') +
                   "\r\n\r\n");
            EXPECT_EQ(c.read_answer(false, 5000ms).status, 431);
        } catch (const std::exception&) {
            // The service may stop reading before the last byte arrives; it must still be there.
        }
        EXPECT_TRUE(ping_answered());
    }
    // Short trailers are read and dropped.
    Conn c(app_->port());
    c.send("POST /api/zip HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app_->port()) +
           "\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\nX-Sum: 1\r\n\r\n");
    EXPECT_EQ(c.read_answer(false, 5000ms).body, "{\"ok\": false, \"error\": \"有效文件不足\"}");
}

TEST_F(ShellHostileRequests, IdleAndSlowConnectionsTimeOutAndPingsStayAnswerable) {
    // More idle connections than the service may open files: pings still get through.
    std::vector<std::unique_ptr<Conn>> idle;
    for (int i = 0; i < 1100; ++i) idle.push_back(std::make_unique<Conn>(app_->port()));
    EXPECT_TRUE(ping_answered());
    // A connection that sends nothing is closed after a few seconds.
    EXPECT_TRUE(idle.back()->closed_by_server(8000ms));
    idle.clear();

    // A head sent a byte at a time is cut off within its bound.
    Conn slow(app_->port());
    std::string head = "GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app_->port()) + "\r\nX-Slow: ";
    slow.send(head);
    auto start = std::chrono::steady_clock::now();
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() - start < 20s) {
        try {
            slow.send("x");
        } catch (const std::exception&) {
            closed = true;
            break;
        }
        closed = slow.closed_by_server(500ms);
    }
    EXPECT_TRUE(closed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 14s);
    EXPECT_TRUE(ping_answered());
}

TEST_F(ShellHostileRequests, UploadsGoToTheJobsFileAsTheyArrive) {
    // Half of an upload sent: its bytes are already in the job's file, not held by the service.
    const size_t total = 64u << 20;
    auto c = std::make_unique<Conn>(app_->port());
    c->send("POST /api/file?name=big.txt HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app_->port()) +
            "\r\nContent-Length: " + std::to_string(total) + "\r\n\r\n");
    std::string piece(1 << 20, 'a');
    for (size_t sent = 0; sent < total / 2; sent += piece.size()) c->send(piece);
    uintmax_t stored = 0;
    for (int i = 0; i < 50 && stored < total / 4; ++i) {
        std::this_thread::sleep_for(100ms);
        for (const auto& dir : fs::directory_iterator(scratch_->tmp)) {
            if (dir.path().filename().string().rfind("plumeth_job_", 0) != 0) continue;
            std::error_code ec;
            for (const auto& f : fs::directory_iterator(dir.path(), ec)) stored = std::max(stored, f.file_size(ec));
        }
    }
    EXPECT_GE(stored, total / 4);
    // The client goes away: the job's folder goes with the upload, and the service stays.
    c.reset();
    for (int i = 0; i < 50; ++i) {
        bool left = false;
        for (const auto& dir : fs::directory_iterator(scratch_->tmp))
            left = left || dir.path().filename().string().rfind("plumeth_job_", 0) == 0;
        if (!left) break;
        std::this_thread::sleep_for(100ms);
    }
    for (const auto& dir : fs::directory_iterator(scratch_->tmp))
        EXPECT_NE(dir.path().filename().string().rfind("plumeth_job_", 0), 0u) << dir.path();
    EXPECT_TRUE(ping_answered());
}

}  // namespace
