// The loopback HTTP/1.1 service of the interactive mode: the request handler with its route table
// (`Handler`), the JSON responder, the static files of the ui folder, and the server that accepts
// connections on 127.0.0.1 and serves each connection on a thread of its own.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/json.h"

namespace shell {

// Wall-clock time of the most recent /api/ping in seconds since the Unix epoch; 0.0 until the
// first ping. Written by request threads, read by the watchdog.
extern std::atomic<double> _last_ping;
static_assert(std::atomic<double>::is_always_lock_free, "the ping time must be a lock-free atomic");

// Wall-clock seconds since the Unix epoch, with the fraction.
double wall_clock_seconds();

struct Request {
    std::string method;
    std::string target;  // the request target as it arrived
    std::string path;    // the target less its query and fragment, not percent-decoded
    std::string query;   // the raw query string (without "?")
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first header of that name (compared without regard to case).
    std::optional<std::string> header(std::string_view name) const;
};

struct Response {
    int status = 200;
    std::string content_type;
    std::string body;
    // The connection closes after this answer.
    bool close = false;
};

// Percent-decoding of a query component: "%XX" becomes the byte, "+" a space when asked; a "%" that
// is not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view s, bool plus_as_space);
// The named parameters of a query string, percent-decoded as UTF-8 ("+" is a space; invalid UTF-8
// is dropped). Parameters with an empty value are dropped; when a name repeats, the first counts.
std::map<std::string, std::string> parse_query(std::string_view query);

// One request read from bytes as a connection reads it (the same limits, the same fields), without
// a socket. `request` holds the head once the header is complete, and the body once `complete`;
// `error_status` is the status of the error answer (400, 413, 431) when the bytes are no request.
struct ParsedRequest {
    std::optional<Request> request;
    bool complete = false;
    int error_status = 0;
};
ParsedRequest parse_request_bytes(std::string_view bytes);

// The JSON responder: the object as this program writes JSON, with an exact Content-Length.
Response _json(const text::Json& obj, int code = 200);
// The server's own error answer: a short HTML page, and the connection closes.
Response error_response(int code);


class Handler {
public:
    // `ui_dir`: the folder of front-end files; `port`: the port the service listens on, which
    // requests must name in their Host (and Origin) header.
    Handler(std::filesystem::path ui_dir, unsigned short port);

    // Looks at the request line and headers alone, before any body is read. Returns the answer for
    // a request that is refused outright: a Host or Origin that is not this service's own (403), a
    // method other than GET and POST (501), a POST to a path outside the route table (404). These
    // answers close the connection, and nothing of the request is acted on.
    std::optional<Response> refuse(const Request& head) const;

    // Serves a request that `refuse` let through, body included. Returns nothing when the
    // connection must close without an answer (a failure while answering a GET).
    std::optional<Response> handle(const Request& req) const;

    // One front-end file, or 404.
    Response _serve_static(const std::string& path) const;

private:
    bool host_allowed(const Request& req) const;
    bool origin_allowed(const Request& req) const;

    std::filesystem::path ui_dir_;
    unsigned short port_;
};

// The body reader's check of a JSON request body: valid UTF-8 and a JSON object, else a failure
// with a message.
text::Json parse_json_object(const std::string& body);

// The HTTP server: binds 127.0.0.1 at construction, then accepts on a background thread and serves
// every connection on a new thread of its own. Neither kind of thread keeps the process alive; the
// service is meant to live until the process ends.
class HttpService {
public:
    // Binds 127.0.0.1:`port` (0: a free port chosen by the system). Throws std::system_error when
    // the address cannot be bound.
    explicit HttpService(unsigned short port);
    ~HttpService();
    HttpService(const HttpService&) = delete;
    HttpService& operator=(const HttpService&) = delete;

    unsigned short port() const;
    // Starts accepting on a detached background thread; `handler` must outlive the process's use
    // of the service.
    void start(const Handler& handler);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace shell
