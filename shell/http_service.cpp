// The loopback HTTP service. Boost.Beast parses requests; answers are written byte for byte here,
// so every answer carries exactly the headers this service means to send: Content-Type and an
// exact Content-Length, and "Connection: close" on the answers after which the connection ends.
#include "shell/http_service.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "platform/fs.h"
#include "shell/app.h"
#include "shell/export.h"
#include "shell/jobs.h"
#include "shell/links.h"
#include "shell/profile_store.h"
#include "text/decode.h"
#include "text/unicode.h"

namespace shell {

namespace fs = std::filesystem;
namespace net = boost::asio;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;

// Holds the wall-clock time, in seconds, of the latest GET /api/ping. It is atomic because every
// connection runs on its own thread, so several handlers can store into it at the same time.
std::atomic<double> _last_ping{0.0};

// Returns seconds since the system clock's epoch as a double, so the fraction keeps sub-second
// precision; for example, 1.5 seconds after the epoch gives 1.5.
double wall_clock_seconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

namespace {

// Compares by lowering ASCII letters in copies of both sides, so "HOST" equals "host". It is used
// for header names and for the Host, Origin and Expect values.
bool iequals(std::string_view a, std::string_view b) {
    return text::to_lower_ascii(std::string(a)) == text::to_lower_ascii(std::string(b));
}

// Returns -1 for any character that is not a hex digit. percent_decode then keeps the '%' and the
// characters after it as they are.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Codes not listed get "Unknown", but the number itself still goes into the status line and the
// error page.
const char* reason_phrase(int code) {
    switch (code) {
        case 100: return "Continue";
        case 200: return "OK";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 413: return "Payload Too Large";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        default: return "Unknown";
    }
}

// Content types of the front-end files by extension (without the dot, compared as it is).
std::string content_type_for(const std::string& name) {
    // The first character of the suffix is dropped, so ".js" becomes "js". The comparison below is
    // case-sensitive, so a name like "app.JS" falls through to application/octet-stream.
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
    // The charset is appended to every type, binary ones included, so "logo.png" gives "image/png;
    // charset=utf-8".
    return type + "; charset=utf-8";
}

// The body of a plain success, {"ok":1}, with an integer 1. Failures from POST routes use the
// boolean false instead.
text::Json ok_one() {
    text::Json j = text::Json::object();
    j["ok"] = 1;
    return j;
}

text::Json app_info() {
    text::Json j = text::Json::object();
    j["name"] = APP_NAME;
    j["version"] = APP_VERSION;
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

// GET paths are matched exactly against this table first. Any GET path not found here is served as
// a front-end file by _serve_static.
const GetEntry kGetRoutes[] = {
    {"/api/ping",
     []() -> text::Json {
         // The time is stored before the answer is built, so it records when the ping arrived, not
         // when it was written.
         _last_ping.store(wall_clock_seconds());
         return ok_one();
     }},
    {"/api/info", []() -> text::Json { return app_info(); }},
    {"/api/config", []() -> text::Json { return api_config(); }},
    {"/api/update", []() -> text::Json { return api_update(); }},
    {"/api/profile", []() -> text::Json { return api_profile(); }},
};

// refuse() already answers 404 to a POST whose path is not in this table, before its body is read.
// handle() looks the route up again to call it.
const PostEntry kPostRoutes[] = {
    // The body of this route is not read: it carries nothing.
    {"/api/open-output", [](const Request&) -> text::Json { return api_open_output(text::Json::object()); }},
    {"/api/file", [](const Request& r) -> text::Json { return api_file(parse_query(r.query), r.body); }},
    {"/api/text", [](const Request& r) -> text::Json { return api_text(parse_json_object(r.body)); }},
    {"/api/save", [](const Request& r) -> text::Json { return api_save(parse_json_object(r.body)); }},
    {"/api/zip", [](const Request& r) -> text::Json { return api_zip(parse_json_object(r.body)); }},
    {"/api/profile", [](const Request& r) -> text::Json { return api_profile_save(r.body); }},
};

// A linear scan with an exact string match on the path only. The query was split off in
// request_of, so "/api/file?x=1" still matches "/api/file".
const PostEntry* find_post_route(const std::string& path) {
    for (const auto& route : kPostRoutes)
        if (path == route.path) return &route;
    return nullptr;
}

}  // namespace

// Returns the first header whose name matches case-insensitively; later duplicates of the same
// name are ignored.
std::optional<std::string> Request::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) return v;
    return std::nullopt;
}

std::string percent_decode(std::string_view s, bool plus_as_space) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        // A '%' followed by two hex digits is decoded: "a%2Fb" gives "a/b". "%zz" and a trailing
        // "%4" are kept literally. A decoded "%2B" stays '+', because `continue` skips the
        // plus-to-space step.
        if (c == '%' && i + 2 < s.size()) {
            int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += (plus_as_space && c == '+') ? ' ' : c;
    }
    return out;
}

std::map<std::string, std::string> parse_query(std::string_view query) {
    std::map<std::string, std::string> params;
    size_t start = 0;
    // Using `<=` lets the last field after the final '&' be visited. For an empty query, one empty
    // field is visited and skipped. Example: "a=1&b=&c&a=2" gives only {a: "1"}.
    while (start <= query.size()) {
        size_t amp = query.find('&', start);
        if (amp == std::string_view::npos) amp = query.size();
        std::string_view field = query.substr(start, amp - start);
        start = amp + 1;
        size_t eq = field.find('=');
        if (eq == std::string_view::npos) continue;  // a name without "=" carries no value
        if (eq + 1 == field.size()) continue;  // an empty value counts as no value
        std::string name = text::decode_utf8_lenient(percent_decode(field.substr(0, eq), true));
        std::string value = text::decode_utf8_lenient(percent_decode(field.substr(eq + 1), true));
        params.emplace(std::move(name), std::move(value));  // the first value of a name stays
    }
    return params;
}

// Serializes the JSON into the body with a JSON content type. `close` keeps the Response default,
// so the connection may stay open.
Response _json(const text::Json& obj, int code) {
    Response r;
    r.status = code;
    r.content_type = "application/json; charset=utf-8";
    r.body = text::dump_json(obj);
    return r;
}

// Every error answer is a small HTML page whose title and heading are the same status line, for
// example "404 Not Found". It sets close so the connection ends after it.
Response error_response(int code) {
    Response r;
    r.status = code;
    r.content_type = "text/html; charset=utf-8";
    std::string line = std::to_string(code) + " " + reason_phrase(code);
    r.body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + line + "</title></head><body><h1>" +
             line + "</h1></body></html>\n";
    r.close = true;
    return r;
}

// UTF-8 is checked before parsing, and a non-object such as "[1]" is refused. Each throw here
// reaches handle(), which turns it into a 500 JSON answer carrying the message.
text::Json parse_json_object(const std::string& body) {
    if (!text::is_valid_utf8(body)) throw std::runtime_error("请求内容不是有效的 UTF-8 文本");
    text::Json j = text::Json::parse(body);  // its parse_error carries the parser's message
    if (!j.is_object()) throw std::runtime_error("请求内容必须是 JSON 对象");
    return j;
}

Handler::Handler(fs::path ui_dir, unsigned short port) : ui_dir_(std::move(ui_dir)), port_(port) {}

bool Handler::host_allowed(const Request& req) const {
    auto host = req.header("Host");
    if (!host) return false;
    std::string port = ":" + std::to_string(port_);
    return iequals(*host, "127.0.0.1" + port) || iequals(*host, "localhost" + port);
}

// A request without Origin passes. One with an Origin must name this service over http with the
// same port.
bool Handler::origin_allowed(const Request& req) const {
    auto origin = req.header("Origin");
    if (!origin) return true;
    std::string port = ":" + std::to_string(port_);
    return iequals(*origin, "http://127.0.0.1" + port) || iequals(*origin, "http://localhost" + port);
}

std::optional<Response> Handler::refuse(const Request& head) const {
    // The service has no authentication: a request that names another host (DNS rebinding) or
    // comes from another site's page is refused before anything is read, written or started.
    if (!host_allowed(head)) return error_response(403);
    // The order matters: a foreign Host gets 403 before anything else. HEAD is neither GET nor
    // POST, so it always ends here with 501 (written as headers only).
    if (head.method != "GET" && head.method != "POST") return error_response(501);
    if (head.method == "POST") {
        // Origin and route are checked only for POST, so a cross-site POST is refused before its
        // body is read.
        if (!origin_allowed(head)) return error_response(403);
        if (!find_post_route(head.path)) return error_response(404);
    }
    return std::nullopt;
}

// The two methods fail differently. A throwing GET returns nullopt, so the connection closes with
// no answer. A throwing POST answers 500 with {"ok": false, "error": message}.
std::optional<Response> Handler::handle(const Request& req) const {
    if (req.method == "GET") {
        try {
            for (const auto& route : kGetRoutes)
                if (req.path == route.path) return _json(route.fn());
            return _serve_static(req.path);
        } catch (...) {
            return std::nullopt;  // the connection closes without an answer
        }
    }
    // Any method other than GET that reaches this point is treated as a POST.
    const PostEntry* route = find_post_route(req.path);
    if (!route) return error_response(404);
    auto failure = [](const std::string& message) {
        text::Json j = text::Json::object();
        j["ok"] = false;
        j["error"] = message;
        return _json(j, 500);
    };
    try {
        return _json(route->fn(req));
    } catch (const std::exception& e) {
        return failure(e.what());
    } catch (...) {
        return failure("处理请求时发生未知错误");
    }
}

Response Handler::_serve_static(const std::string& path) const {
    // Only the last path component is used, so "/css/app.css" serves "app.css" from the top of
    // ui_dir_. A path ending in "/" gives an empty name and a 404.
    std::string name = (path == "/" || path == "/index.html") ? "index.html" : platform::last_component(path);
    if (name.empty() || name.find('\0') != std::string::npos) return error_response(404);
    fs::path file = ui_dir_ / platform::u8path(name);
    std::error_code ec;
    // A missing file or a directory gets 404. A file that exists but cannot be read throws
    // instead, which handle() turns into a closed connection.
    if (!fs::is_regular_file(file, ec)) return error_response(404);
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("无法读取界面文件：" + name);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("无法读取界面文件：" + name);
    Response r;
    r.content_type = content_type_for(name);
    r.body = std::move(bytes);
    return r;
}

// ---------------------------------------------------------------------------------------------
// The server.

namespace {

using error_code = boost::system::error_code;

// Writes the answer as raw bytes. A HEAD request gets the headers only.
bool write_response(tcp::socket& sock, const Response& res, bool close, bool head_only) {
    // Content-Length is always the full body size, even for head_only, so a HEAD answer states the
    // length of the body it omits.
    std::string head = "HTTP/1.1 " + std::to_string(res.status) + " " + reason_phrase(res.status) + "\r\n";
    head += "Content-Type: " + res.content_type + "\r\n";
    head += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
    // The close header is sent only when the caller will end the connection after this answer.
    if (close) head += "Connection: close\r\n";
    head += "\r\n";
    std::vector<net::const_buffer> bufs{net::buffer(head)};
    // Headers and body go out in one gather write. An empty body adds no buffer.
    if (!head_only && !res.body.empty()) bufs.push_back(net::buffer(res.body));
    error_code ec;
    net::write(sock, bufs, ec);
    return !ec;
}

// Ends a connection without losing the answer just written: stop sending, then read and discard
// what the client still sends (a request body we did not want) for a short while, so that closing
// with unread data does not reset the connection before the client has read the answer.
void lingering_close(tcp::socket& sock) {
    // Draining stops at an error (including end of stream from the client), after 2 seconds, or
    // once 64 MiB (64 << 20 bytes) have been read. Then the socket is closed.
    error_code ec;
    sock.shutdown(tcp::socket::shutdown_send, ec);
    // Non-blocking reads let the deadline be checked between polls; would_block leads to a 10 ms
    // sleep instead of a blocking read.
    sock.non_blocking(true, ec);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    size_t drained = 0;
    char buf[16384];
    while (!ec && std::chrono::steady_clock::now() < deadline && drained < (64u << 20)) {
        size_t n = sock.read_some(net::buffer(buf), ec);
        if (ec == net::error::would_block || ec == net::error::try_again) {
            ec.clear();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        drained += n;
    }
    sock.close(ec);
}

// These errors mean the peer is gone. The caller then returns without writing an error answer,
// since nothing could deliver it.
bool is_disconnect(const error_code& ec) {
    return ec == http::error::end_of_stream || ec == net::error::eof || ec == net::error::connection_reset ||
           ec == net::error::connection_aborted || ec == net::error::broken_pipe ||
           ec == net::error::operation_aborted || ec == net::error::bad_descriptor;
}

// Beast's header limit maps to 431 and its body limit to 413. Every other parse failure is
// answered 400.
int parse_error_status(const error_code& ec) {
    if (ec == http::error::header_limit) return 431;
    if (ec == http::error::body_limit) return 413;
    return 400;
}

using RequestParser = http::request_parser<http::string_body>;

// The largest request body accepted (413 beyond): far above any document a clerk uploads. The
// parser reserves a body's declared length before reading it, so without a bound one request
// claiming tens of gigabytes ended the service with std::bad_alloc.
constexpr std::uint64_t kMaxBodyBytes = 1ull << 30;

// A parser with the service's limits.
void set_limits(RequestParser& parser) {
    // Request line plus headers may take up to 64 KiB.
    parser.header_limit(64 * 1024);
    parser.body_limit(kMaxBodyBytes);
}

// The request line and header fields of a parsed head, as the handler sees them.
Request request_of(const http::request<http::string_body>& msg) {
    Request req;
    req.method = std::string(msg.method_string());
    req.target = std::string(msg.target());
    // The path ends at the first '?' or '#'. "/api/file?name=a#x" gives path "/api/file" and query
    // "name=a". "/x#a?b" gives path "/x" and no query, because the '#' comes first.
    size_t cut = req.target.find_first_of("?#");
    req.path = req.target.substr(0, cut);
    if (cut != std::string::npos && req.target[cut] == '?') {
        size_t hash = req.target.find('#', cut);
        req.query = req.target.substr(cut + 1, hash == std::string::npos ? std::string::npos : hash - cut - 1);
    }
    for (const auto& field : msg) req.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    return req;
}

// One request per loop turn on the same socket. The buffer outlives each parser, so bytes of a
// pipelined next request already read stay there for the next turn.
void serve_connection(tcp::socket sock, const Handler& handler) {
    boost::beast::flat_buffer buffer;
    for (;;) {
        // A fresh parser per request, since a beast parser handles one message only.
        RequestParser parser;
        set_limits(parser);
        error_code ec;
        http::read_header(sock, buffer, parser, ec);
        if (ec) {
            if (!is_disconnect(ec)) {
                write_response(sock, error_response(parse_error_status(ec)), true, false);
                lingering_close(sock);
            }
            return;
        }
        Request req = request_of(parser.get());
        bool head_only = req.method == "HEAD";

        if (auto refusal = handler.refuse(req)) {
            write_response(sock, *refusal, true, head_only);
            lingering_close(sock);
            return;
        }
        // The body is still unread here. "100 Continue" is sent only after refuse() passed, so a
        // refused upload gets its error before the client sends the body.
        if (!parser.is_done()) {
            auto expect = req.header("Expect");
            if (expect && iequals(*expect, "100-continue")) {
                static const std::string cont = "HTTP/1.1 100 Continue\r\n\r\n";
                net::write(sock, net::buffer(cont), ec);
                if (ec) return;
            }
            http::read(sock, buffer, parser, ec);
            if (ec) {
                if (!is_disconnect(ec)) {
                    write_response(sock, error_response(parse_error_status(ec)), true, false);
                    lingering_close(sock);
                }
                return;
            }
        }
        // Beast derives keep-alive from the HTTP version and the Connection header: HTTP/1.1 keeps
        // the connection open unless it says "close".
        bool keep_alive = parser.get().keep_alive();
        req.body = std::move(parser.get().body());

        std::optional<Response> res = handler.handle(req);
        if (!res) {
            // A failed GET gets no answer: the socket is closed at once, without lingering.
            sock.close(ec);
            return;
        }
        bool close = res->close || !keep_alive;
        if (!write_response(sock, *res, close, false)) return;
        if (close) {
            lingering_close(sock);
            return;
        }
    }
}

}  // namespace

// Feeds the bytes to the parser until it is done, needs more, or consumes nothing. For example, a
// complete head with a Content-Length of 10 but only 4 body bytes gives a request without a body
// and complete false.
ParsedRequest parse_request_bytes(std::string_view bytes) {
    RequestParser parser;
    set_limits(parser);
    ParsedRequest out;
    error_code ec;
    while (!bytes.empty() && !parser.is_done()) {
        size_t used = parser.put(net::buffer(bytes.data(), bytes.size()), ec);
        if (ec == http::error::need_more) break;
        if (ec) {
            out.error_status = parse_error_status(ec);
            return out;
        }
        if (used == 0) break;
        bytes.remove_prefix(used);
    }
    // If the head is unfinished, request stays empty and error_status stays 0: the bytes are
    // neither a request nor an error yet.
    if (!parser.is_header_done()) return out;
    out.request = request_of(parser.get());
    if (parser.is_done()) out.request->body = parser.get().body();
    out.complete = parser.is_done();
    return out;
}

struct HttpService::Impl {
    net::io_context ioc;
    tcp::acceptor acceptor{ioc};
};

// The first of open, bind or listen that fails leaves ec set; the later steps are skipped and the
// constructor throws with that code.
HttpService::HttpService(unsigned short port) : impl_(std::make_unique<Impl>()) {
    tcp::endpoint ep(net::ip::make_address_v4("127.0.0.1"), port);
    error_code ec;
    impl_->acceptor.open(ep.protocol(), ec);
    if (!ec) impl_->acceptor.bind(ep, ec);
    if (!ec) impl_->acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) throw std::system_error(ec.value(), std::system_category(), "无法在 127.0.0.1:" + std::to_string(port) + " 上监听");
}

HttpService::~HttpService() = default;

// Reads the actually bound port, which is how a caller learns the port the system chose when 0 was
// passed.
unsigned short HttpService::port() const { return impl_->acceptor.local_endpoint().port(); }

// The thread captures the raw Impl pointer and the handler by reference, so both must stay alive
// as long as the thread accepts.
void HttpService::start(const Handler& handler) {
    Impl* impl = impl_.get();
    std::thread([impl, &handler]() {
        for (;;) {
            tcp::socket sock(impl->ioc);
            error_code ec;
            impl->acceptor.accept(sock, ec);
            if (ec) {
                // These errors mean the acceptor itself is closed, so the accept thread ends.
                if (ec == net::error::bad_descriptor || ec == net::error::operation_aborted) return;
                // Out of descriptors or a connection that died in the backlog: try again shortly.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            // Disabling Nagle's algorithm lets small answers leave at once. A failure here is
            // ignored.
            sock.set_option(tcp::no_delay(true), ec);
            try {
                // The socket is moved into the new thread, and std::cref passes the handler by
                // reference instead of copying it.
                std::thread(serve_connection, std::move(sock), std::cref(handler)).detach();
            } catch (const std::system_error&) {
                // No thread could be made: the connection is dropped (its socket closes here).
            }
        }
    }).detach();
}

}  // namespace shell
