// The transport of the loopback HTTP/1.1 service: the server that accepts connections on
// 127.0.0.1 and serves each connection on a thread of its own, reading requests with the service's
// limits and writing answers byte for byte. What a request gets is decided by a RequestHandler
// (the routes, http_routes.h).
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "shell/http_message.h"

namespace shell {

// One request read from bytes as a connection reads it (the same limits, the same fields), without
// a socket. `request` holds the head once the header is complete, and the body once `complete`;
// `error_status` is the status of the error answer (400, 413, 431) when the bytes are no request.
struct ParsedRequest {
    std::optional<Request> request;
    bool complete = false;
    int error_status = 0;
};
ParsedRequest parse_request_bytes(std::string_view bytes);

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
    void start(const RequestHandler& handler);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace shell
