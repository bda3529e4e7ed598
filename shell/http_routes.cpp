// The loopback service's routes: the refusal of foreign hosts and origins, the route table, the
// JSON answers, and the front-end files.
#include "shell/http_routes.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/fs.h"
#include "shell/application.h"
#include "shell/export.h"
#include "shell/links.h"
#include "shell/profile_store.h"
#include "shell/window_jobs.h"
#include "text/json_body.h"
#include "text/unicode.h"

namespace shell {

namespace fs = std::filesystem;

std::atomic<double> last_ping_time{0.0};

double wall_clock_seconds() {
    using namespace std::chrono;
    // The system clock's time since its epoch, as a double duration, gives seconds with a
    // fraction.
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

namespace {

// Content types of the front-end files by extension (without the dot, compared as it is).
std::string content_type_for(const std::string& name) {
    // The suffix's first character (the dot) is stripped, so "app.js" compares "js". The
    // comparison is case-sensitive, so "LOGO.PNG" falls to octet-stream.
    std::string ext = platform::file_suffix(name);
    if (!ext.empty()) ext = ext.substr(1);
    std::string type = "application/octet-stream";
    if (ext == "html")
        type = "text/html";
    else if (ext == "js")
        type = "application/javascript";
    else if (ext == "css")
        type = "text/css";
    else if (ext == "png")
        type = "image/png";
    else if (ext == "svg")
        type = "image/svg+xml";
    // Every type gets the charset suffix, the default included.
    return type + "; charset=utf-8";
}

text::Json ok_one() {
    text::Json j = text::Json::object();
    j["ok"] = 1;
    return j;
}

text::Json app_info() {
    text::Json j = text::Json::object();
    j["name"] = kAppName;
    j["version"] = kAppVersion;
    return j;
}

// The route table, in the order in which dispatch tries it.
using GetRoute = text::Json (*)();
using PostRoute = text::Json (*)(const Request&);

struct GetEntry {
    const char* path;
    GetRoute fn;
};
struct PostEntry {
    const char* path;
    PostRoute fn;
};

const GetEntry kGetRoutes[] = {
    {"/api/ping",
     []() -> text::Json {
         // Each ping overwrites the time, so the reader sees only the most recent one.
         last_ping_time.store(wall_clock_seconds());
         return ok_one();
     }},
    {"/api/info", []() -> text::Json { return app_info(); }},
    {"/api/config", []() -> text::Json { return api_config(); }},
    {"/api/update", []() -> text::Json { return api_update(); }},
    {"/api/profile", []() -> text::Json { return api_profile(); }},
};

const PostEntry kPostRoutes[] = {
    // The body of this route is not read: it carries nothing.
    {"/api/open-output", [](const Request&) -> text::Json { return api_open_output(text::Json::object()); }},
    {"/api/file",
     [](const Request& r) -> text::Json {
         // The route gets the decoded query and a callback that saves the streamed body to the
         // file it chooses. Only POST /api/file gets the `upload` stream, because body_rule
         // streams only that route.
         return api_file(parse_query(r.query), [&r](const fs::path& file) {
             if (!r.upload) throw std::runtime_error("上传的内容无法读取");
             r.upload->save_to(file);
         });
     }},
    {"/api/text",
     [](const Request& r) -> text::Json {
         // A malformed body throws from here; handle turns it into a JSON failure.
         text::Json j = text::parse_json_object(r.body);
         // A request without the text is a fault of the caller, not an empty paste.
         if (!j.contains("text")) throw std::runtime_error("请求中没有要排版的文本（text），请粘贴文本后重试。");
         return api_text(j);
     }},
    {"/api/save", [](const Request& r) -> text::Json { return api_save(text::parse_json_object(r.body)); }},
    {"/api/zip", [](const Request& r) -> text::Json { return api_zip(text::parse_json_object(r.body)); }},
    {"/api/profile", [](const Request& r) -> text::Json { return api_profile_save(r.body); }},
};

// refuse uses this linear search before the body is read, and handle uses it again to dispatch, so
// the table decides both.
const PostEntry* find_post_route(const std::string& path) {
    for (const auto& route : kPostRoutes)
        if (path == route.path) return &route;
    return nullptr;
}

}  // namespace

Response json_response(const text::Json& obj, int code) {
    Response r;
    r.status = code;
    r.content_type = "application/json; charset=utf-8";
    r.body = text::json_text(obj);
    return r;
}

Handler::Handler(fs::path ui_dir, unsigned short port) : ui_dir_(std::move(ui_dir)), port_(port) {}

bool Handler::names_this_service(std::string_view value, const char* scheme) const {
    for (const char* host : {"127.0.0.1", "localhost"}) {
        std::string own = scheme;
        own += host;
        own += ':';
        own += std::to_string(port_);
        if (text::equals_ignoring_ascii_case(value, own)) return true;
    }
    return false;
}

bool Handler::host_allowed(const Request& req) const {
    // A request without a Host header is refused.
    auto host = req.header("Host");
    return host && names_this_service(*host, "");
}

bool Handler::origin_allowed(const Request& req) const {
    auto origin = req.header("Origin");
    // Only an Origin that is present must name this service; a request without one passes.
    return !origin || names_this_service(*origin, "http://");
}

std::optional<Response> Handler::refuse(const Request& head) const {
    // The service has no authentication: a request that names another host (DNS rebinding) or
    // comes from another site's page is refused before anything is read, written or started.
    if (!host_allowed(head)) return error_response(403);
    // The Host check comes first, so a foreign host gets 403 even with an unsupported method.
    if (head.method != "GET" && head.method != "POST") return error_response(501);
    if (head.method == "POST") {
        if (!origin_allowed(head)) return error_response(403);
        // An unknown POST path gets 404 here, before any byte of its body is read.
        if (!find_post_route(head.path)) return error_response(404);
    }
    return std::nullopt;
}

BodyRule Handler::body_rule(const Request& head) const {
    if (head.method == "POST" && head.path == "/api/file") return BodyRule{kMaxUploadBytes, true};
    return BodyRule{kMaxJsonBodyBytes, false};
}

Response Handler::body_refused(const Request& head, int status) const {
    if (head.method != "POST") return error_response(status);
    std::string message = "排版服务正忙，请稍后重试";
    // The limits are given in MB: kMaxUploadBytes >> 20 is 1024, and kMaxJsonBodyBytes >> 20 is 4.
    // Any status other than 413, such as 503, keeps the busy message.
    if (status == 413)
        message = body_rule(head).streamed
                      ? "文件过大（超过 " + std::to_string(kMaxUploadBytes >> 20) + " MB），无法排版"
                      : "请求内容过大（超过 " + std::to_string(kMaxJsonBodyBytes >> 20) +
                            " MB）：粘贴的文本过长时，请把它存为 .txt 文件后拖入窗口";
    Response r = json_response(text::failure_object(message), status);
    r.close = true;
    return r;
}

std::optional<Response> Handler::handle(const Request& req) const {
    // refuse lets only GET and POST through, so everything past this branch is a POST. The route
    // table is tried before the static files.
    if (req.method == "GET") {
        try {
            for (const auto& route : kGetRoutes)
                if (req.path == route.path) return json_response(route.fn());
            return serve_static(req.path);
        } catch (...) {
            return std::nullopt;  // the connection closes without an answer
        }
    }
    // The route is looked up again because refuse only checked that it exists.
    const PostEntry* route = find_post_route(req.path);
    if (!route) return error_response(404);
    try {
        return json_response(route->fn(req));
    } catch (const text::JsonBodyError& e) {
        // A body nested beyond the bound is a bad request; other unusable bodies answer as failures.
        int status = e.kind() == text::JsonBodyError::Kind::too_deep ? 400 : 500;
        return json_response(text::failure_object(e.what()), status);
    } catch (const std::exception& e) {
        return json_response(text::failure_object(e.what()), 500);
    } catch (...) {
        return json_response(text::failure_object("处理请求时发生未知错误"), 500);
    }
}

Response Handler::serve_static(const std::string& path) const {
    // Only the last path component is joined to ui_dir_, so "/x/app.js" serves "app.js" and
    // sub-folders are never reached. "/" and "/index.html" map to the index page.
    std::string name = (path == "/" || path == "/index.html") ? "index.html" : platform::last_component(path);
    // A path ending in "/" leaves an empty name, which gets 404, as does a name holding a NUL.
    if (name.empty() || name.find('\0') != std::string::npos) return error_response(404);
    fs::path file = ui_dir_ / platform::u8path(name);
    std::error_code ec;
    // The error_code overload does not throw, so a missing file, or any file-system error, becomes
    // 404.
    if (!fs::is_regular_file(file, ec)) return error_response(404);
    std::ifstream in(file, std::ios::binary);
    // These throws reach handle's catch, which closes the connection without an answer.
    if (!in) throw std::runtime_error("无法读取界面文件：" + name);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("无法读取界面文件：" + name);
    Response r;
    // The status stays at the Response default of 200.
    r.content_type = content_type_for(name);
    r.body = std::move(bytes);
    return r;
}

}  // namespace shell
