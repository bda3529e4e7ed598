// The real quillfast in interactive mode, with fake programs as the only PATH and a private TMPDIR
// and HOME, spoken to over loopback HTTP byte by byte.
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/docx_fixture.h"
#include "tests/support/shell_harness.h"

using namespace shelltest;

namespace {

const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff", 17);

std::map<std::string, std::string> ui_files() {
    return {{"index.html", "<!doctype html><title>Q</title>\n"},
            {"app.js", "console.log('app');\n"},
            {"APP.JS", "upper"},
            {"style.css", "body{}"},
            {"logo.png", kPng},
            {"logo.svg", "<svg/>"},
            {"logo.ico", "ICO"},
            {"README", "plain"},
            {"img/", ""},
            {"img/inside.png", "deeper"}};
}

std::string docx_bytes(const fs::path& dir) {
    fs::path p = dir / "fixture.docx";
    fixture::write_body(p, fixture::p("关于开展安全检查的通知") + fixture::p("一、检查范围") +
                               fixture::p("各单位要认真组织自查。"));
    std::string bytes = read_file(p);
    fs::remove(p);
    return bytes;
}

class ShellService : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = new Scratch();
        scratch_->write_recorder("microsoft-edge");
        scratch_->write_recorder("xdg-open");
        fs::path exe = scratch_->install_app(QF_BINARY, ui_files());
        app_ = new App(exe, *scratch_);
    }
    static void TearDownTestSuite() {
        delete app_;
        delete scratch_;
    }
    static std::string host() { return "127.0.0.1:" + std::to_string(app_->port()); }

    static Scratch* scratch_;
    static App* app_;
};
Scratch* ShellService::scratch_ = nullptr;
App* ShellService::app_ = nullptr;

TEST_F(ShellService, ConsoleLineAndTheBrowserWindowsThreeArguments) {
    EXPECT_EQ(app_->console_line(),
              "Plumeth · Quillfast 已启动： " + app_->url() + " （关闭应用窗口后本程序自动退出）");
    std::vector<std::string> args = scratch_->recorded("microsoft-edge");
    std::vector<std::string> expected = {(scratch_->bin / "microsoft-edge").string(), "--app=" + app_->url(),
                                         "--window-size=1280,860",
                                         "--user-data-dir=" + (scratch_->tmp / "plm_app_profile").string()};
    EXPECT_EQ(args, expected);
    // A browser was found, so the desktop's opener was not asked.
    EXPECT_FALSE(fs::exists(scratch_->home / "xdg-open.args"));
}

TEST_F(ShellService, PingAndInfoAreExactAndShareOnePersistentConnection) {
    const std::string ping =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: 9\r\n\r\n{\"ok\": 1}";
    Conn c(app_->port());
    EXPECT_EQ(c.request("GET", "/api/ping").raw, ping);
    EXPECT_EQ(c.request("GET", "/api/ping?x=1").raw, ping);  // the query plays no part in routing
    HttpAnswer info = c.request("GET", "/api/info");
    EXPECT_EQ(info.status, 200);
    EXPECT_EQ(info.body, "{\"name\": \"Plumeth \xC2\xB7 Quillfast\", \"version\": \"1.0.0\"}");
    EXPECT_EQ(info.header("Content-Length"), std::to_string(info.body.size()));
    // Two requests sent at once are answered in order on the same connection.
    c.send(c.request_bytes("GET", "/api/ping", {}, {}) + c.request_bytes("GET", "/api/info", {}, {}));
    EXPECT_EQ(c.read_answer().raw, ping);
    EXPECT_EQ(c.read_answer().body, info.body);
    EXPECT_FALSE(c.closed_by_server(std::chrono::milliseconds(200)));
}

TEST_F(ShellService, StaticFilesComeFromTheUiFolderByTheirLastComponent) {
    struct Case {
        std::string target;
        int status;
        std::string type;
        std::string body;
    };
    const std::string html = "text/html; charset=utf-8";
    const std::string octet = "application/octet-stream; charset=utf-8";
    std::vector<Case> cases = {
        {"/", 200, html, "<!doctype html><title>Q</title>\n"},
        {"/index.html", 200, html, "<!doctype html><title>Q</title>\n"},
        {"/app.js", 200, "application/javascript; charset=utf-8", "console.log('app');\n"},
        {"/deep/nested/app.js", 200, "application/javascript; charset=utf-8", "console.log('app');\n"},
        {"/../../app.js", 200, "application/javascript; charset=utf-8", "console.log('app');\n"},
        {"/style.css?v=3", 200, "text/css; charset=utf-8", "body{}"},
        {"/logo.png", 200, "image/png; charset=utf-8", kPng},
        {"/logo.svg", 200, "image/svg+xml; charset=utf-8", "<svg/>"},
        {"/logo.ico", 200, octet, "ICO"},
        {"/README", 200, octet, "plain"},
        {"/APP.JS", 200, octet, "upper"},  // extensions compare as they are written
        {"/img/inside.png", 404, "", ""},  // only files directly in the ui folder
        {"/missing.js", 404, "", ""},
        {"/img", 404, "", ""},        // a folder is not a file
        {"/img/", 404, "", ""},       // an empty last component
        {"/api/ping/", 404, "", ""},  // not a ping: a file with an empty name
        {"/%61pp.js", 404, "", ""},   // no percent-decoding
        {"/App.js", 404, "", ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.target);
        Conn c(app_->port());
        HttpAnswer a = c.request("GET", k.target);
        EXPECT_EQ(a.status, k.status);
        if (k.status == 200) {
            EXPECT_EQ(a.header("Content-Type"), k.type);
            EXPECT_EQ(a.body, k.body);
            EXPECT_EQ(a.header("Content-Length"), std::to_string(k.body.size()));
            EXPECT_EQ(a.headers.size(), 2u);  // no date, caching or range headers
            EXPECT_FALSE(c.closed_by_server(std::chrono::milliseconds(100)));
        } else {
            EXPECT_EQ(a.header("Connection"), "close");
            EXPECT_TRUE(c.closed_by_server());
        }
    }
}

TEST_F(ShellService, OnlyGetAndPostAreServed) {
    for (std::string method : {"HEAD", "PUT", "DELETE", "OPTIONS", "PATCH", "BREW"}) {
        SCOPED_TRACE(method);
        auto before = Scratch::list(scratch_->tmp);
        Conn c(app_->port());
        HttpAnswer a = c.request(method, method == "PUT" ? "/api/file?name=put.docx" : "/",
                                 method == "HEAD" ? std::nullopt : std::optional<std::string>("body"));
        EXPECT_EQ(a.status, 501);
        EXPECT_EQ(a.header("Connection"), "close");
        if (method == "HEAD") {
            EXPECT_TRUE(a.body.empty());
        }
        EXPECT_TRUE(c.closed_by_server());
        EXPECT_EQ(Scratch::list(scratch_->tmp), before);
    }
}

TEST_F(ShellService, PostOutsideTheRouteTableIs404AndClosesTheConnection) {
    for (std::string target : {"/api/nothing", "/api/file/", "/API/FILE", "/api/ping", "/"}) {
        SCOPED_TRACE(target);
        Conn c(app_->port());
        HttpAnswer a = c.request("POST", target, std::string(100000, 'x'));
        EXPECT_EQ(a.status, 404);
        EXPECT_EQ(a.header("Connection"), "close");
        EXPECT_TRUE(c.closed_by_server());
    }
}

TEST_F(ShellService, RequestsFromOtherSitesAreRefusedBeforeAnythingHappens) {
    const std::string port = std::to_string(app_->port());
    struct Case {
        std::string method, target;
        std::vector<std::pair<std::string, std::string>> headers;
        int status;
    };
    std::vector<Case> cases = {
        // DNS rebinding: a foreign name that resolves to us.
        {"GET", "/api/ping", {{"Host", "attacker.example:" + port}}, 403},
        {"GET", "/", {{"Host", "127.0.0.1"}}, 403},
        {"GET", "/", {{"Host", "127.0.0.1:1"}}, 403},
        {"POST", "/api/file?name=evil.docx", {{"Host", "attacker.example:" + port}}, 403},
        // A cross-site POST from another page.
        {"POST", "/api/file?name=evil.docx", {{"Origin", "http://attacker.example"}}, 403},
        {"POST", "/api/text", {{"Origin", "http://127.0.0.1:" + port + ".attacker.example"}}, 403},
        {"POST", "/api/open-output", {{"Origin", "null"}}, 403},
        {"POST", "/api/text", {{"Origin", "https://127.0.0.1:" + port}}, 403},
        // The service's own names pass.
        {"GET", "/api/info", {{"Host", "localhost:" + port}}, 200},
        {"GET", "/api/info", {{"Origin", "http://attacker.example"}}, 200},  // GET answers are not readable cross-site
        {"POST", "/api/text", {{"Origin", "http://localhost:" + port}}, 500},
        {"POST", "/api/text", {{"Origin", "http://127.0.0.1:" + port}}, 500},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.method + " " + k.target + " " + k.headers[0].second);
        auto before = Scratch::list(scratch_->tmp);
        Conn c(app_->port());
        // The text body is not JSON: a request let through answers 500 without starting a job.
        HttpAnswer a = c.request(k.method, k.target,
                                 k.method == "POST" ? std::optional<std::string>("not json") : std::nullopt, k.headers);
        EXPECT_EQ(a.status, k.status);
        if (k.status == 403) {
            EXPECT_TRUE(c.closed_by_server());
            EXPECT_EQ(Scratch::list(scratch_->tmp), before);
        }
    }
    // Without a Host header at all (an HTTP/1.0 client).
    Conn c(app_->port());
    c.send("GET /api/info HTTP/1.0\r\n\r\n");
    EXPECT_EQ(c.read_answer().status, 403);
    EXPECT_FALSE(fs::exists(scratch_->tmp / "evil.docx"));
    EXPECT_FALSE(fs::exists(scratch_->home / "xdg-open.args"));
}

TEST_F(ShellService, PastedTextIsStoredAndFormattedAndBadBodiesAnswer500) {
    Conn c(app_->port());
    HttpAnswer good = c.request("POST", "/api/text", std::string("{\"text\": \"一、总则\\n正文内容\"}"));
    EXPECT_EQ(good.status, 200);
    // The worker's own record (success or the engine's failure), never one made by the parent.
    EXPECT_EQ(good.body.rfind("{\"ok\": ", 0), 0u) << good.body;
    EXPECT_EQ(good.body.find("排版进程"), std::string::npos) << good.body;
    EXPECT_NE(good.body.find("\"name\": \"Plumeth粘贴文本_"), std::string::npos) << good.body;
    // The pasted text went with the job's folder.
    for (const auto& n : Scratch::list(scratch_->tmp)) {
        EXPECT_NE(n.rfind("Plumeth粘贴文本_", 0), 0u) << n;
        EXPECT_NE(n.rfind("plumeth_job_", 0), 0u) << n;
    }
    struct Case {
        std::string name;
        std::optional<std::string> body;
    };
    std::vector<Case> bad = {{"not JSON", "{text: 1}"},
                             {"no body", std::nullopt},
                             {"empty body", ""},
                             {"an array", "[\"text\"]"},
                             {"text not a string", "{\"text\": 5}"},
                             {"text null", "{\"text\": null}"},
                             {"no text key", "{\"txt\": \"正文\"}"},
                             {"an empty object", "{}"},
                             {"not UTF-8", "{\"text\": \"\xff\xfe\"}"}};
    for (const auto& k : bad) {
        SCOPED_TRACE(k.name);
        HttpAnswer a = c.request("POST", "/api/text", k.body);
        EXPECT_EQ(a.status, 500);
        EXPECT_EQ(a.header("Content-Type"), "application/json; charset=utf-8");
        EXPECT_EQ(a.body.rfind("{\"ok\": false, \"error\": \"", 0), 0u) << a.body;
        EXPECT_GT(a.body.size(), 26u);  // a message, not an empty text
    }
    // A failure answer does not end the connection.
    EXPECT_EQ(c.request("GET", "/api/ping").status, 200);
}

// Uploads are stored under their own name in a folder of the job's own, which goes with the
// upload and the working copies when the job has ended; the results stay.
TEST_F(ShellService, UploadsRunUnderTheirOwnNameInAFolderThatGoesWithTheJob) {
    const std::string docx = docx_bytes(scratch_->root);
    struct Case {
        std::string query;
        std::string result_name;  // "name" of a successful record
    };
    std::vector<Case> cases = {
        {"?name=" + url_encode("报告.docx"), "报告.docx"},
        {"", "文档.docx"},
        {"?name=", "文档.docx"},
        {"?name=" + url_encode("../../x.docx"), "x.docx"},
        {"?name=" + url_encode("会议 纪要"), "会议 纪要.docx"},
        {"?name=" + url_encode("a.b.docx") + "&name=ignored.docx", "a.b.docx"},
        {"?name=x.docx", "x.docx"},  // the same name again
    };
    Conn c(app_->port());
    for (const auto& k : cases) {
        SCOPED_TRACE(k.query);
        HttpAnswer a = c.request("POST", "/api/file" + k.query, docx);
        ASSERT_EQ(a.status, 200);
        EXPECT_NE(a.body.find("\"ok\": true"), std::string::npos) << a.body;
        EXPECT_NE(a.body.find("\"name\": \"" + k.result_name + "\""), std::string::npos) << a.body;
        EXPECT_TRUE(fs::exists(scratch_->tmp / "plumeth_output" / k.result_name));
    }
    EXPECT_FALSE(fs::exists(scratch_->root.parent_path() / "x.docx"));
    EXPECT_FALSE(fs::exists(scratch_->root / "x.docx"));

    HttpAnswer notes = c.request("POST", "/api/file?name=notes.TXT", std::string("第一段\n第二段\n"));
    EXPECT_EQ(notes.status, 200);
    EXPECT_NE(notes.body.find("\"name\": \"notes.docx\""), std::string::npos) << notes.body;

    // Nothing of the jobs is left in the temp folder: no upload, no job folder, no working copy.
    for (const auto& n : Scratch::list(scratch_->tmp)) {
        for (const char* prefix : {"plumeth_job_", "plm_", "~temp_", "报告", "文档", "x.docx", "notes"})
            EXPECT_NE(n.rfind(prefix, 0), 0u) << n;
    }
}

TEST_F(ShellService, AnUploadThatCannotTakeItsNameRunsUnderTheTempName) {
    // A name longer than the file system allows: the job runs on the temp name.
    std::string name;
    for (int i = 0; i < 90; ++i) name += "长";
    Conn c(app_->port());
    HttpAnswer a = c.request("POST", "/api/file?name=" + url_encode(name + ".docx"), docx_bytes(scratch_->root));
    EXPECT_EQ(a.status, 200);
    EXPECT_NE(a.body.find("\"name\": \"plm_upload.docx\""), std::string::npos) << a.body;
}

}  // namespace
