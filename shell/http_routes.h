// The routes of the loopback service: which requests are refused, the route table with the JSON
// answer of each route, and the front-end files of the ui folder. The transport (http_server.h)
// hands every request to a Handler.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/http_message.h"
#include "text/json.h"

namespace shell {

// Wall-clock time of the most recent /api/ping in seconds since the Unix epoch; 0.0 until the
// first ping. Written by request threads, read by the watchdog.
extern std::atomic<double> last_ping_time;
static_assert(std::atomic<double>::is_always_lock_free, "the ping time must be a lock-free atomic");

// Wall-clock seconds since the Unix epoch, with the fraction.
double wall_clock_seconds();

// The JSON answer: the object as this program writes JSON, with an exact Content-Length.
Response json_response(const text::Json& obj, int code = 200);

class Handler : public RequestHandler {
public:
    // `ui_dir`: the folder of front-end files; `port`: the port the service listens on, which
    // requests must name in their Host (and Origin) header.
    Handler(std::filesystem::path ui_dir, unsigned short port);

    // A Host or Origin that is not this service's own (403), a method other than GET and POST
    // (501), a POST to a path outside the route table (404).
    std::optional<Response> refuse(const Request& head) const override;

    // Uploads (POST /api/file) stream to their job's file up to kMaxUploadBytes; every other body
    // is read whole, up to kMaxJsonBodyBytes.
    BodyRule body_rule(const Request& head) const override;
    // A POST route's refusal as a JSON failure with a message for the user.
    Response body_refused(const Request& head, int status) const override;

    // A route's JSON answer (a failing POST route answers 500 with its message), or a front-end
    // file for any other GET; nothing for a failure while answering a GET.
    std::optional<Response> handle(const Request& req) const override;

    // One front-end file, or 404.
    Response serve_static(const std::string& path) const;

private:
    // True when `value` is "{scheme}127.0.0.1:{port}" or "{scheme}localhost:{port}" of this
    // service, compared without regard to case.
    bool names_this_service(std::string_view value, const char* scheme) const;
    bool host_allowed(const Request& req) const;
    bool origin_allowed(const Request& req) const;

    std::filesystem::path ui_dir_;
    unsigned short port_;
};

}  // namespace shell
