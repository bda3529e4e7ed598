// HTTP requests and answers as the loopback service's transport (http_server) and its routes
// (http_routes) exchange them: the request's fields, the answer, the query string, the server's
// own error page, and the interface through which the transport hands a request to the routes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

// The body of a request whose route takes it as it arrives (an upload), so that it is never held in
// memory whole.
class BodyStream {
public:
    virtual ~BodyStream() = default;
    // Writes the rest of the body to `file` (created, or emptied) as it arrives. Throws
    // std::runtime_error when the body does not arrive whole or within its limit (the transport
    // then answers the request itself), or when the file cannot be written.
    virtual void save_to(const std::filesystem::path& file) = 0;
};

// The largest upload (413 beyond): far above any document a clerk uploads.
inline constexpr std::uint64_t kMaxUploadBytes = 1ull << 30;
// The largest body of the routes that take JSON: a pasted text of over a thousand pages fits.
inline constexpr std::uint64_t kMaxJsonBodyBytes = 4ull << 20;

// How the transport takes a request's body: its largest size, and whether the route reads it as
// a stream (Request::upload) rather than whole in memory (Request::body).
struct BodyRule {
    std::uint64_t max_bytes = kMaxJsonBodyBytes;
    bool streamed = false;
};

struct Request {
    std::string method;
    std::string target;  // the request target as it arrived
    std::string path;    // the target less its query and fragment, not percent-decoded
    std::string query;   // the raw query string (without "?")
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The body of a route that streams it (BodyRule::streamed), valid while the request is served;
    // `body` then stays empty.
    BodyStream* upload = nullptr;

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

// The reason phrase of a status this service sends ("Unknown" for any other).
const char* reason_phrase(int code);
// The server's own error answer: a short HTML page, and the connection closes.
Response error_response(int code);

// What the transport asks of the routes, for each request of a connection.
class RequestHandler {
public:
    virtual ~RequestHandler() = default;
    // Looks at the request line and headers alone, before any body is read. Returns the answer for
    // a request that is refused outright; such answers close the connection, and nothing of the
    // request is acted on.
    virtual std::optional<Response> refuse(const Request& head) const = 0;
    // How the body of a request that `refuse` let through is taken.
    virtual BodyRule body_rule(const Request& head) const = 0;
    // The answer to a request whose body was refused by the transport (413 beyond its limit, 503
    // when the service holds too many bodies at once); the connection closes after it.
    virtual Response body_refused(const Request& head, int status) const {
        (void)head;
        return error_response(status);
    }
    // Serves a request that `refuse` let through, body included. Returns nothing when the
    // connection must close without an answer.
    virtual std::optional<Response> handle(const Request& req) const = 0;
};

}  // namespace shell
