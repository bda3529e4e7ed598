// The loopback service's transport. Boost.Beast parses requests; answers are written byte for byte
// here, so every answer carries exactly the headers this service means to send: Content-Type and
// an exact Content-Length, and "Connection: close" on the answers after which the connection ends.
//
// Each connection is served on a thread of its own, with blocking reads and writes that all have a
// deadline: the socket operations run on one I/O thread, and a connection's thread waits for each
// of them at most until its deadline. No request can hold the service: a connection that sends
// nothing ends after a few seconds, a head must arrive whole within its time, bodies are held in
// memory only up to a small limit (uploads go to their job's file as they arrive), and when the
// connections are at their cap, the one that has waited longest for a request makes room.
#include "shell/http_server.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <list>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "text/unicode.h"

namespace shell {

namespace net = boost::asio;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;

namespace {

using error_code = boost::system::error_code;
using Clock = std::chrono::steady_clock;
using beast_view = boost::beast::string_view;

// The request line and header fields (431 beyond).
constexpr std::size_t kHeaderLimit = 64 * 1024;
// The trailer fields of a chunked body, which the service reads none of (431 beyond).
constexpr std::size_t kTrailerLimit = 8 * 1024;
// The bytes a connection reads ahead of its parser.
constexpr std::size_t kReadAheadLimit = kHeaderLimit + 4096;
// A new connection's first byte, the next request on a kept connection, the rest of a head after
// its first byte, a body held in memory, the longest pause within an upload, an answer's writing.
constexpr auto kFirstByteWait = std::chrono::seconds(5);
constexpr auto kKeepAliveWait = std::chrono::seconds(15);
constexpr auto kHeadTime = std::chrono::seconds(10);
constexpr auto kMemoryBodyTime = std::chrono::seconds(60);
constexpr auto kUploadPause = std::chrono::seconds(30);
constexpr auto kWriteTime = std::chrono::seconds(30);
// An upload has no deadline of its own, only its pauses: a day stands for none.
constexpr auto kNoDeadline = std::chrono::hours(24);
// Connections served at once: far more than a browser window opens (six), far fewer than the
// usual limit of 1,024 open files.
constexpr std::size_t kMaxConnections = 128;
// The bodies held in memory by all connections together (503 beyond).
constexpr std::uint64_t kMaxBufferedBodyBytes = 64ull << 20;

std::atomic<std::uint64_t> buffered_body_bytes{0};

// One accepted connection. Its socket lives on the service's I/O thread; the connection's own
// thread starts each operation there and waits for it until a deadline, and another thread may
// evict the connection (which cuts short what it waits for).
class Connection : public std::enable_shared_from_this<Connection> {
public:
    // A new connection waits for its first request from the moment it is accepted.
    explicit Connection(tcp::socket sock) : sock_(std::move(sock)) { set_waiting(true); }

    // Reads some bytes before `deadline`. A read cut short by the deadline gives
    // net::error::timed_out, one cut short by eviction net::error::operation_aborted.
    std::size_t read_some(net::mutable_buffer buf, Clock::time_point deadline, error_code& ec) {
        return run(deadline, ec, [buf](tcp::socket& s, auto done) { s.async_read_some(buf, std::move(done)); });
    }

    void write(const std::vector<net::const_buffer>& bufs, Clock::time_point deadline, error_code& ec) {
        run(deadline, ec, [&bufs](tcp::socket& s, auto done) { net::async_write(s, bufs, std::move(done)); });
    }

    // Stops sending (the client then sees the end of the answer) or closes the socket.
    void shutdown_send() {
        on_socket([](tcp::socket& s) {
            error_code ignored;
            s.shutdown(tcp::socket::shutdown_send, ignored);
        });
    }
    void close() {
        on_socket([](tcp::socket& s) {
            error_code ignored;
            s.close(ignored);
        });
    }

    // From any thread: ends what the connection waits for, and every later read or write.
    void evict() {
        evicted_ = true;
        on_socket([](tcp::socket& s) {
            error_code ignored;
            s.cancel(ignored);
        });
    }
    bool evicted() const { return evicted_; }

    // Bytes have arrived that the connection has not read yet (a request on its way in). Only
    // the descriptor is asked, so any thread may ask.
    bool has_unread_bytes() {
        error_code ec;
        return sock_.available(ec) > 0 && !ec;
    }

    // Whether the connection waits for a request or the rest of its head, and since when; the
    // connection that has waited longest is the first to make room for a new one.
    void set_waiting(bool waiting) {
        if (!waiting)
            waiting_since_ = kNotWaiting;
        else if (waiting_since_ == kNotWaiting)
            waiting_since_ = Clock::now().time_since_epoch().count();
    }
    std::optional<Clock::rep> waiting_since() const {
        Clock::rep since = waiting_since_;
        if (since == kNotWaiting) return std::nullopt;
        return since;
    }

private:
    static constexpr Clock::rep kNotWaiting = -1;

    template <class Fn>
    void on_socket(Fn fn) {
        auto self = shared_from_this();
        net::post(sock_.get_executor(), [self, fn]() { fn(self->sock_); });
    }

    template <class Start>
    std::size_t run(Clock::time_point deadline, error_code& ec, Start start) {
        using Result = std::pair<error_code, std::size_t>;
        auto promise = std::make_shared<std::promise<Result>>();
        std::future<Result> result = promise->get_future();
        auto self = shared_from_this();
        net::post(sock_.get_executor(), [self, promise, start]() {
            if (self->evicted_) {
                promise->set_value({net::error::operation_aborted, 0});
                return;
            }
            start(self->sock_, [promise](error_code e, std::size_t n) { promise->set_value({e, n}); });
        });
        bool late = result.wait_until(deadline) == std::future_status::timeout;
        if (late) on_socket([](tcp::socket& s) {
                error_code ignored;
                s.cancel(ignored);
            });
        Result r = result.get();
        ec = r.first;
        if (late && ec == net::error::operation_aborted && !evicted_) ec = net::error::timed_out;
        return r.second;
    }

    tcp::socket sock_;
    std::atomic<bool> evicted_{false};
    std::atomic<Clock::rep> waiting_since_{kNotWaiting};
};

// The open connections, capped at kMaxConnections.
class ConnectionSet {
public:
    // Registers a new connection. At the cap, the connection that has waited longest for a
    // request, with no byte of one on its way in, is evicted to make room; when there is none
    // (every one is busy with a request), the new one is refused (false). Under a flood of
    // connections that send nothing, a request that has been sent is never the one evicted.
    bool admit(const std::shared_ptr<Connection>& conn) {
        std::lock_guard<std::mutex> lock(mu_);
        std::size_t live = 0;
        Connection* longest = nullptr;
        Clock::rep longest_since = 0;
        for (const auto& c : conns_) {
            if (c->evicted()) continue;
            ++live;
            auto since = c->waiting_since();
            if (since && (!longest || *since < longest_since) && !c->has_unread_bytes()) {
                longest = c.get();
                longest_since = *since;
            }
        }
        if (live >= kMaxConnections) {
            if (!longest) return false;
            longest->evict();
        }
        conns_.push_back(conn);
        return true;
    }

    void remove(const std::shared_ptr<Connection>& conn) {
        std::lock_guard<std::mutex> lock(mu_);
        conns_.remove(conn);
    }

private:
    std::mutex mu_;
    std::list<std::shared_ptr<Connection>> conns_;
};

// A connection as a synchronous stream for Beast's reads, with the deadlines of the phase.
class TimedStream {
public:
    explicit TimedStream(Connection& conn) : conn_(conn) {}

    Clock::time_point deadline = Clock::now();  // no read waits beyond it
    std::optional<Clock::duration> after_first_byte;        // then the deadline becomes now + this
    std::optional<Clock::duration> pause;                    // the longest wait of each read

    template <class MutableBufferSequence>
    std::size_t read_some(const MutableBufferSequence& buffers, error_code& ec) {
        net::mutable_buffer buf;
        for (auto it = net::buffer_sequence_begin(buffers); it != net::buffer_sequence_end(buffers); ++it) {
            buf = net::mutable_buffer(*it);
            if (buf.size() > 0) break;
        }
        Clock::time_point until = deadline;
        if (pause) until = std::min(until, Clock::now() + *pause);
        std::size_t n = conn_.read_some(buf, until, ec);
        if (n > 0 && after_first_byte) {
            deadline = Clock::now() + *after_first_byte;
            after_first_byte.reset();
        }
        return n;
    }

    template <class MutableBufferSequence>
    std::size_t read_some(const MutableBufferSequence& buffers) {
        error_code ec;
        std::size_t n = read_some(buffers, ec);
        if (ec) throw boost::system::system_error(ec);
        return n;
    }

private:
    Connection& conn_;
};

// Reads one request: the head into Beast's fields, each piece of the body to `sink`, trailer
// fields counted against their limit and dropped.
class RequestReader : public http::basic_parser<true> {
public:
    // The body's limit is the route's, applied by whoever takes the body (`sink`), so that the
    // route can word its refusal; none is set here unless asked. (Beast's parser counts an absent
    // limit as exceeded by every body: no limit is the largest one.)
    explicit RequestReader(std::uint64_t limit = std::numeric_limits<std::uint64_t>::max()) {
        header_limit(kHeaderLimit);
        body_limit(limit);
    }

    http::request_header<> head;
    // Takes each piece of the body; sets the error to stop reading.
    std::function<void(std::string_view, error_code&)> sink;

private:
    void on_request_impl(http::verb method, beast_view method_str, beast_view target, int version,
                         error_code&) override {
        if (method == http::verb::unknown)
            head.method_string(method_str);
        else
            head.method(method);
        head.target(target);
        head.version(version);
    }
    void on_response_impl(int, beast_view, int, error_code& ec) override { ec = http::error::bad_method; }
    void on_field_impl(http::field name, beast_view name_string, beast_view value, error_code& ec) override {
        if (!is_header_done()) {
            head.insert(name, name_string, value);
            return;
        }
        trailer_bytes_ += name_string.size() + value.size() + 4;
        if (trailer_bytes_ > kTrailerLimit) ec = http::error::header_limit;
    }
    void on_header_impl(error_code&) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
    std::size_t on_body_impl(beast_view body, error_code& ec) override { return take(body, ec); }
    void on_chunk_header_impl(std::uint64_t, beast_view, error_code&) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, beast_view body, error_code& ec) override { return take(body, ec); }
    void on_finish_impl(error_code&) override {}

    std::size_t take(beast_view piece, error_code& ec) {
        if (sink) sink(std::string_view(piece.data(), piece.size()), ec);
        return piece.size();
    }

    std::size_t trailer_bytes_ = 0;
};

bool is_disconnect(const error_code& ec) {
    return ec == http::error::end_of_stream || ec == net::error::eof || ec == net::error::connection_reset ||
           ec == net::error::connection_aborted || ec == net::error::broken_pipe ||
           ec == net::error::operation_aborted || ec == net::error::bad_descriptor || ec == net::error::timed_out;
}

int parse_error_status(const error_code& ec) {
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow) return 431;
    if (ec == http::error::body_limit) return 413;
    return 400;
}

// Why a body could not be taken, as the status of its answer (0: the client went away or was too
// slow, and the connection just ends).
int body_error_status(const error_code& ec) { return is_disconnect(ec) ? 0 : parse_error_status(ec); }

// Held bytes of all in-memory bodies: 503 beyond kMaxBufferedBodyBytes, given back when the
// request has been answered.
class BufferedBytes {
public:
    ~BufferedBytes() { buffered_body_bytes -= held_; }
    bool take(std::size_t n) {
        if (buffered_body_bytes.fetch_add(n) + n > kMaxBufferedBodyBytes) {
            buffered_body_bytes -= n;
            return false;
        }
        held_ += n;
        return true;
    }

private:
    std::uint64_t held_ = 0;
};

// The request line and header fields of a parsed head, as the handler sees them.
Request request_of(const http::request_header<>& msg) {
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

// Writes the answer as raw bytes. A HEAD request gets the headers only.
bool write_response(Connection& conn, const Response& res, bool close, bool head_only) {
    std::string head = "HTTP/1.1 " + std::to_string(res.status) + " " + reason_phrase(res.status) + "\r\n";
    head += "Content-Type: " + res.content_type + "\r\n";
    head += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
    if (close) head += "Connection: close\r\n";
    head += "\r\n";
    std::vector<net::const_buffer> bufs{net::buffer(head)};
    if (!head_only && !res.body.empty()) bufs.push_back(net::buffer(res.body));
    error_code ec;
    conn.write(bufs, Clock::now() + kWriteTime, ec);
    return !ec;
}

// Ends a connection without losing the answer just written: stop sending, then read and discard
// what the client still sends (a request body we did not want) for a short while, so that closing
// with unread data does not reset the connection before the client has read the answer.
void lingering_close(Connection& conn) {
    conn.shutdown_send();
    auto deadline = Clock::now() + std::chrono::seconds(2);
    std::uint64_t drained = 0;
    char buf[16384];
    error_code ec;
    while (!ec && drained < (64u << 20)) drained += conn.read_some(net::buffer(buf), deadline, ec);
}

// Answers and ends a connection: with `res` unless there is none (the client went away).
void end_with(Connection& conn, const std::optional<Response>& res, bool head_only = false) {
    if (!res) return;
    if (write_response(conn, *res, true, head_only)) lingering_close(conn);
}

// The body of an upload, read as the route stores it.
class StreamedBody : public BodyStream {
public:
    StreamedBody(TimedStream& stream, boost::beast::flat_buffer& buffer, RequestReader& reader, std::uint64_t max_bytes)
        : stream_(stream), buffer_(buffer), reader_(reader), max_bytes_(max_bytes) {}

    // Why the body could not be read (empty: it was read whole, or not at all).
    error_code read_error;

    void save_to(const std::filesystem::path& file) override {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("无法写入临时文件：" + platform::path_string(file));
        std::uint64_t written = 0;
        bool write_failed = false;
        reader_.sink = [&](std::string_view piece, error_code& ec) {
            if (written + piece.size() > max_bytes_) {
                ec = http::error::body_limit;
                return;
            }
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            written += piece.size();
            if (!out) {
                write_failed = true;
                ec = http::error::body_limit;
            }
        };
        error_code ec;
        if (!reader_.is_done()) http::read(stream_, buffer_, reader_, ec);
        reader_.sink = nullptr;
        if (!write_failed) out.close();
        if (write_failed || !out) throw std::runtime_error("无法写入临时文件：" + platform::path_string(file));
        if (ec) {
            read_error = ec;
            throw std::runtime_error("上传的内容没有完整收到");
        }
    }

private:
    TimedStream& stream_;
    boost::beast::flat_buffer& buffer_;
    RequestReader& reader_;
    std::uint64_t max_bytes_;
};

// Serves the requests of one connection until it ends.
void serve_requests(Connection& conn, const RequestHandler& handler) {
    boost::beast::flat_buffer buffer(kReadAheadLimit);
    TimedStream stream(conn);
    bool first = true;
    for (;;) {
        RequestReader reader;
        error_code ec;
        // The head: a few seconds for its first byte, a bound for the rest.
        stream.pause.reset();
        if (buffer.size() > 0) {
            stream.deadline = Clock::now() + kHeadTime;
            stream.after_first_byte.reset();
        } else {
            stream.deadline = Clock::now() + (first ? kFirstByteWait : kKeepAliveWait);
            stream.after_first_byte = kHeadTime;
        }
        first = false;
        conn.set_waiting(true);
        http::read_header(stream, buffer, reader, ec);
        conn.set_waiting(false);
        if (ec) {
            if (!is_disconnect(ec)) end_with(conn, error_response(parse_error_status(ec)));
            return;
        }
        Request req = request_of(reader.head);
        bool head_only = req.method == "HEAD";

        if (auto refusal = handler.refuse(req)) return end_with(conn, *refusal, head_only);
        BodyRule rule = handler.body_rule(req);
        auto declared = reader.content_length();
        if (declared && *declared > rule.max_bytes) return end_with(conn, handler.body_refused(req, 413));

        if (!reader.is_done()) {
            auto expect = req.header("Expect");
            if (expect && text::equals_ignoring_ascii_case(*expect, "100-continue")) {
                static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
                conn.write({net::buffer(kContinue)}, Clock::now() + kWriteTime, ec);
                if (ec) return;
            }
        }
        BufferedBytes held;
        StreamedBody upload(stream, buffer, reader, rule.max_bytes);
        if (!reader.is_done()) {
            if (rule.streamed) {
                stream.deadline = Clock::now() + kNoDeadline;
                stream.pause = kUploadPause;
                req.upload = &upload;
            } else {
                stream.deadline = Clock::now() + kMemoryBodyTime;
                int refused = 0;
                reader.sink = [&](std::string_view piece, error_code& e) {
                    if (req.body.size() + piece.size() > rule.max_bytes) {
                        refused = 413;
                    } else if (!held.take(piece.size())) {
                        refused = 503;
                    } else {
                        req.body.append(piece);
                        return;
                    }
                    e = http::error::body_limit;
                };
                http::read(stream, buffer, reader, ec);
                reader.sink = nullptr;
                if (ec) {
                    int status = refused ? refused : body_error_status(ec);
                    if (status == 413 || status == 503)
                        end_with(conn, handler.body_refused(req, status));
                    else if (status)
                        end_with(conn, error_response(status));
                    return;
                }
            }
        }
        bool keep_alive = reader.keep_alive();

        std::optional<Response> res = handler.handle(req);
        if (upload.read_error) {
            // The transport answers for a body it could not take, whatever the route made of it.
            int status = body_error_status(upload.read_error);
            if (status == 413)
                end_with(conn, handler.body_refused(req, status));
            else if (status)
                end_with(conn, error_response(status));
            return;
        }
        if (!res) return;
        // A body the route left unread ends the connection after the answer.
        bool close = res->close || !keep_alive || !reader.is_done();
        if (!write_response(conn, *res, close, false)) return;
        if (close) return lingering_close(conn);
    }
}

void serve_connection(std::shared_ptr<Connection> conn, const RequestHandler& handler, ConnectionSet& set) {
    try {
        serve_requests(*conn, handler);
    } catch (...) {
        // Whatever went wrong ends this connection alone; the service goes on.
    }
    set.remove(conn);
    conn->close();
}

}  // namespace

ParsedRequest parse_request_bytes(std::string_view bytes) {
    RequestReader reader(kMaxUploadBytes);
    std::string body;
    reader.sink = [&](std::string_view piece, error_code&) { body.append(piece); };
    ParsedRequest out;
    error_code ec;
    while (!bytes.empty() && !reader.is_done()) {
        size_t used = reader.put(net::buffer(bytes.data(), bytes.size()), ec);
        if (ec == http::error::need_more) break;
        if (ec) {
            out.error_status = parse_error_status(ec);
            return out;
        }
        if (used == 0) break;
        bytes.remove_prefix(used);
    }
    if (!reader.is_header_done()) return out;
    out.request = request_of(reader.head);
    if (reader.is_done()) out.request->body = std::move(body);
    out.complete = reader.is_done();
    return out;
}

struct HttpService::Impl {
    net::io_context ioc;
    net::executor_work_guard<net::io_context::executor_type> work{ioc.get_executor()};
    tcp::acceptor acceptor{ioc};
    ConnectionSet connections;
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
    // The I/O thread, on which every socket operation runs.
    std::thread([impl]() { impl->ioc.run(); }).detach();
    std::thread([impl, &handler]() {
        for (;;) {
            tcp::socket sock(net::make_strand(impl->ioc));
            error_code ec;
            impl->acceptor.accept(sock, ec);
            if (ec) {
                if (ec == net::error::bad_descriptor || ec == net::error::operation_aborted) return;
                // Out of descriptors or a connection that died in the backlog: try again shortly.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            sock.set_option(tcp::no_delay(true), ec);
            auto conn = std::make_shared<Connection>(std::move(sock));
            if (!impl->connections.admit(conn)) continue;  // every connection is busy: this one closes
            try {
                std::thread(serve_connection, conn, std::cref(handler), std::ref(impl->connections)).detach();
            } catch (const std::system_error&) {
                // No thread could be made: the connection is dropped.
                impl->connections.remove(conn);
            }
        }
    }).detach();
}

}  // namespace shell
