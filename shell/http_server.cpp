// The loopback service's transport. Boost.Beast parses requests; answers are written byte for byte
// here, so every answer carries exactly the headers this service means to send: Content-Type and
// an exact Content-Length, and "Connection: close" on the answers after which the connection ends.
#include "shell/http_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "text/unicode.h"

namespace shell {

namespace net = boost::asio;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;

namespace {

using error_code = boost::system::error_code;

// Writes the answer as raw bytes. A HEAD request gets the headers only.
bool write_response(tcp::socket& sock, const Response& res, bool close, bool head_only) {
    std::string head = "HTTP/1.1 " + std::to_string(res.status) + " " + reason_phrase(res.status) + "\r\n";
    head += "Content-Type: " + res.content_type + "\r\n";
    head += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
    if (close) head += "Connection: close\r\n";
    head += "\r\n";
    std::vector<net::const_buffer> bufs{net::buffer(head)};
    if (!head_only && !res.body.empty()) bufs.push_back(net::buffer(res.body));
    error_code ec;
    net::write(sock, bufs, ec);
    return !ec;
}

// Ends a connection without losing the answer just written: stop sending, then read and discard
// what the client still sends (a request body we did not want) for a short while, so that closing
// with unread data does not reset the connection before the client has read the answer.
void lingering_close(tcp::socket& sock) {
    error_code ec;
    sock.shutdown(tcp::socket::shutdown_send, ec);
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

bool is_disconnect(const error_code& ec) {
    return ec == http::error::end_of_stream || ec == net::error::eof || ec == net::error::connection_reset ||
           ec == net::error::connection_aborted || ec == net::error::broken_pipe ||
           ec == net::error::operation_aborted || ec == net::error::bad_descriptor;
}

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
    parser.header_limit(64 * 1024);
    parser.body_limit(kMaxBodyBytes);
}

// The request line and header fields of a parsed head, as the handler sees them.
Request request_of(const http::request<http::string_body>& msg) {
    Request req;
    req.method = std::string(msg.method_string());
    req.target = std::string(msg.target());
    size_t cut = req.target.find_first_of("?#");
    req.path = req.target.substr(0, cut);
    if (cut != std::string::npos && req.target[cut] == '?') {
        size_t hash = req.target.find('#', cut);
        req.query = req.target.substr(cut + 1, hash == std::string::npos ? std::string::npos : hash - cut - 1);
    }
    for (const auto& field : msg) req.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    return req;
}

// Ends a connection whose request could not be read: with the error answer for bytes that are no
// request (or too large a one), silently when the client went away.
void end_after_read_error(tcp::socket& sock, const error_code& ec) {
    if (is_disconnect(ec)) return;
    write_response(sock, error_response(parse_error_status(ec)), true, false);
    lingering_close(sock);
}

void serve_connection(tcp::socket sock, const RequestHandler& handler) {
    boost::beast::flat_buffer buffer;
    for (;;) {
        RequestParser parser;
        set_limits(parser);
        error_code ec;
        http::read_header(sock, buffer, parser, ec);
        if (ec) {
            end_after_read_error(sock, ec);
            return;
        }
        Request req = request_of(parser.get());
        bool head_only = req.method == "HEAD";

        if (auto refusal = handler.refuse(req)) {
            write_response(sock, *refusal, true, head_only);
            lingering_close(sock);
            return;
        }
        if (!parser.is_done()) {
            auto expect = req.header("Expect");
            if (expect && text::equals_ignoring_ascii_case(*expect, "100-continue")) {
                static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
                net::write(sock, net::buffer(kContinue), ec);
                if (ec) return;
            }
            http::read(sock, buffer, parser, ec);
            if (ec) {
            end_after_read_error(sock, ec);
            return;
        }
        }
        bool keep_alive = parser.get().keep_alive();
        req.body = std::move(parser.get().body());

        std::optional<Response> res = handler.handle(req);
        if (!res) {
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

HttpService::HttpService(unsigned short port) : impl_(std::make_unique<Impl>()) {
    tcp::endpoint ep(net::ip::make_address_v4("127.0.0.1"), port);
    error_code ec;
    impl_->acceptor.open(ep.protocol(), ec);
    if (!ec) impl_->acceptor.bind(ep, ec);
    if (!ec) impl_->acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) throw std::system_error(ec.value(), std::system_category(), "无法在 127.0.0.1:" + std::to_string(port) + " 上监听");
}

HttpService::~HttpService() = default;

unsigned short HttpService::port() const { return impl_->acceptor.local_endpoint().port(); }

void HttpService::start(const RequestHandler& handler) {
    Impl* impl = impl_.get();
    std::thread([impl, &handler]() {
        for (;;) {
            tcp::socket sock(impl->ioc);
            error_code ec;
            impl->acceptor.accept(sock, ec);
            if (ec) {
                if (ec == net::error::bad_descriptor || ec == net::error::operation_aborted) return;
                // Out of descriptors or a connection that died in the backlog: try again shortly.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            sock.set_option(tcp::no_delay(true), ec);
            try {
                std::thread(serve_connection, std::move(sock), std::cref(handler)).detach();
            } catch (const std::system_error&) {
                // No thread could be made: the connection is dropped (its socket closes here).
            }
        }
    }).detach();
}

}  // namespace shell
