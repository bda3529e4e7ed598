// Benchmark of the interactive shell, run against the real quillfast in interactive mode:
//   1. the overhead of a job through the service (request to answer) over the worker alone;
//   2. the latency of pings while four jobs run at once;
//   3. the service under load, with the usual limit of 1,024 open files: 1,100 idle connections,
//      20 slow clients sending their heads a byte at a time and 20 uploads at once, while a ping
//      is sent every 100 ms on a new connection.
// Targets: overhead at most 10 ms (median); ping 99th percentile at most 20 ms; under load every
// ping answered within 2 s and the service alive; its peak memory is printed.
//
// Usage: bench_shell_bench [--load] [path/to/quillfast]   (default: ../quillfast beside this program;
//        --load: the load run alone)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "docx/document.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "shell/worker_process.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0;
    size_t i = static_cast<size_t>(p / 100.0 * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

void write_file(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << s;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A document of `n` body paragraphs with a title and headings, built with the document model.
std::string make_docx(const fs::path& path, int n) {
    auto doc = docx::Document::create_new();
    doc->add_paragraph("关于开展年度安全生产检查工作的通知");
    for (int i = 0; i < n; ++i) {
        if (i % 40 == 0) doc->add_paragraph("一、第" + std::to_string(i / 40 + 1) + "部分");
        doc->add_paragraph("各单位要高度重视安全生产工作，认真组织开展自查自纠，确保各项措施落实到位。第" +
                           std::to_string(i) + "条");
    }
    doc->save(path);
    return read_file(path);
}

class Conn {
public:
    explicit Conn(int port) : port_(port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect");
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Conn() { ::close(fd_); }
    // Sends one request and returns the answer's body.
    std::string request(const std::string& method, const std::string& target, const std::string& body = {}) {
        std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n";
        if (method == "POST") req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        req += "\r\n" + body;
        for (size_t off = 0; off < req.size();) {
            ssize_t n = ::send(fd_, req.data() + off, req.size() - off, MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("send");
            off += static_cast<size_t>(n);
        }
        size_t end;
        while ((end = buf_.find("\r\n\r\n")) == std::string::npos) fill();
        size_t cl = buf_.find("Content-Length: ");
        size_t len = std::stoul(buf_.substr(cl + 16));
        while (buf_.size() < end + 4 + len) fill();
        std::string out = buf_.substr(end + 4, len);
        buf_.erase(0, end + 4 + len);
        return out;
    }

private:
    void fill() {
        char b[65536];
        ssize_t n = ::recv(fd_, b, sizeof b, 0);
        if (n <= 0) throw std::runtime_error("connection ended");
        buf_.append(b, static_cast<size_t>(n));
    }
    int fd_;
    int port_;
    std::string buf_;
};

struct App {
    pid_t pid = -1;
    int port = 0;
    ~App() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// Starts quillfast in interactive mode with a fake browser and reads the port from its console line.
void start_app(App& app, const fs::path& exe, const fs::path& root) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    std::vector<std::string> env = {"PATH=" + (root / "bin").string(), "TMPDIR=" + (root / "tmp").string(),
                                    "HOME=" + (root / "home").string()};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = exe.string();
    char* argv[] = {path.data(), nullptr};
    int rc = posix_spawn(&app.pid, path.c_str(), &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (rc != 0) throw std::runtime_error("cannot start " + path);
    std::string line;
    char c;
    while (line.find('\n') == std::string::npos && ::read(fds[0], &c, 1) == 1) line += c;
    ::close(fds[0]);
    size_t at = line.find("127.0.0.1:");
    if (at == std::string::npos) throw std::runtime_error("no console line: " + line);
    app.port = std::stoi(line.substr(at + 10));
}

// A connected socket to the service, or -1.
int connect_to(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

bool send_all(int fd, const char* data, size_t size) {
    for (size_t off = 0; off < size;) {
        ssize_t n = ::send(fd, data + off, size - off, MSG_NOSIGNAL);
        if (n <= 0) return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

// True when the peer has closed the connection (or it failed); reads and drops what arrived.
bool closed(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char b[4096];
    ssize_t n = ::recv(fd, b, sizeof b, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// A ping on a new connection: its time in ms, or when no answer came within 2 s a negative number:
// -1 no connection, -2 closed without an answer, -3 too late.
double timed_ping(int port) {
    auto t0 = Clock::now();
    int fd = connect_to(port);
    if (fd < 0) return -1;
    bool ended = false;
    std::string req = "GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
    std::string got;
    bool ok = send_all(fd, req.data(), req.size());
    while (ok && got.find("{\"ok\": 1}") == std::string::npos) {
        int left = 2000 - static_cast<int>(ms_since(t0));
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, left) <= 0) break;
        char b[4096];
        ssize_t n = ::recv(fd, b, sizeof b, 0);
        if (n <= 0) {
            ended = true;
            break;
        }
        got.append(b, static_cast<size_t>(n));
    }
    ::close(fd);
    double ms = ms_since(t0);
    if (got.find("{\"ok\": 1}") != std::string::npos && ms <= 2000) return ms;
    return ended ? -2 : -3;
}

// The kB of a field of /proc/PID/status ("VmHWM", "VmRSS").
long status_kb(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

void set_open_file_limit(rlim_t soft) {
    rlimit lim{};
    ::getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = std::min(soft, lim.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &lim);
}

// 3. The service under load for `seconds`; false when a ping went unanswered or the service ended.
bool load_run(const fs::path& exe, const fs::path& root, int seconds) {
    App app;
    set_open_file_limit(1024);  // the service gets the usual limit; this program needs more
    start_app(app, exe, root);
    set_open_file_limit(RLIM_INFINITY);
    std::atomic<bool> stop{false};
    std::atomic<long> idle_opened{0}, slow_cut{0}, uploads_sent{0}, uploads_answered{0};
    std::vector<std::thread> threads;

    // 1,100 idle connections, each opened again when the service closes it.
    threads.emplace_back([&]() {
        std::vector<int> fds(1100, -1);
        while (!stop) {
            for (int& fd : fds) {
                if (fd >= 0 && closed(fd)) {
                    ::close(fd);
                    fd = -1;
                }
                if (fd < 0 && (fd = connect_to(app.port)) >= 0) ++idle_opened;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    });
    // 20 slow clients: a head a byte every 200 ms, begun again when cut off.
    for (int i = 0; i < 20; ++i) {
        threads.emplace_back([&]() {
            const std::string head = "GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app.port) + "\r\nX-Slow: " +
                                     std::string(1000, 's') + "\r\n\r\n";
            while (!stop) {
                int fd = connect_to(app.port);
                if (fd < 0) continue;
                for (size_t i = 0; i < head.size() && !stop; ++i) {
                    if (!send_all(fd, &head[i], 1) || closed(fd)) {
                        ++slow_cut;
                        break;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                }
                ::close(fd);
            }
        });
    }
    // 20 uploads at once, 16 MB each, one after another on each connection.
    for (int i = 0; i < 20; ++i) {
        threads.emplace_back([&, i]() {
            const size_t size = 16u << 20;
            std::string piece(1 << 20, static_cast<char>('a' + i));
            while (!stop) {
                int fd = connect_to(app.port);
                if (fd < 0) continue;
                std::string head = "POST /api/file?name=up" + std::to_string(i) + ".txt HTTP/1.1\r\nHost: 127.0.0.1:" +
                                   std::to_string(app.port) + "\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
                bool ok = send_all(fd, head.data(), head.size());
                for (size_t sent = 0; ok && sent < size && !stop; sent += piece.size())
                    ok = send_all(fd, piece.data(), piece.size());
                if (ok && !stop) {
                    ++uploads_sent;
                    char b[4096];
                    pollfd p{fd, POLLIN, 0};
                    if (::poll(&p, 1, 120000) > 0 && ::recv(fd, b, sizeof b, 0) > 0) ++uploads_answered;
                }
                ::close(fd);
            }
        });
    }

    std::vector<double> pings;
    long unanswered = 0, refused = 0, cut = 0;
    long peak_kb = 0;
    auto until = Clock::now() + std::chrono::seconds(seconds);
    bool alive = true;
    while (Clock::now() < until && alive) {
        double ms = timed_ping(app.port);
        if (ms < 0) {
            ++unanswered;
            refused += ms == -1;
            cut += ms == -2;
        }
        else
            pings.push_back(ms);
        peak_kb = std::max(peak_kb, status_kb(app.pid, "VmHWM"));
        alive = ::waitpid(app.pid, nullptr, WNOHANG) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    stop = true;
    for (auto& t : threads) t.join();
    if (alive) alive = ::waitpid(app.pid, nullptr, WNOHANG) == 0 && timed_ping(app.port) >= 0;
    long rss_kb = alive ? status_kb(app.pid, "VmRSS") : -1;
    if (!alive) app.pid = -1;

    std::printf("service under load for %d s (1,100 idle connections, 20 slow clients, 20 uploads of 16 MB at once)\n",
                seconds);
    std::printf("  idle connections opened %ld, slow heads cut off %ld, uploads sent %ld, answered %ld\n",
                idle_opened.load(), slow_cut.load(), uploads_sent.load(), uploads_answered.load());
    std::printf("  pings answered %zu, unanswered within 2 s %ld (no connection %ld, closed unanswered %ld)  target 0  %s\n",
                pings.size(), unanswered, refused, cut, unanswered == 0 ? "ok" : "OVER");
    std::printf("  ping median %8.2f ms, p99 %8.2f ms, max %8.2f ms\n", percentile(pings, 50), percentile(pings, 99),
                percentile(pings, 100));
    std::printf("  service alive at the end: %s\n", alive ? "yes" : "NO");
    std::printf("  service peak memory (VmHWM) %.1f MB, resident at the end %.1f MB\n", peak_kb / 1024.0,
                rss_kb / 1024.0);
    return alive && unanswered == 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        bool load_only = false;
        std::vector<std::string> args(argv + 1, argv + argc);
        if (!args.empty() && args[0] == "--load") {
            load_only = true;
            args.erase(args.begin());
        }
        fs::path quillfast = !args.empty() ? fs::path(args[0])
                                           : fs::path(platform::executable_path()).parent_path().parent_path() / "quillfast";
        fs::path root = platform::make_temp_dir("qf_shell_bench_");
        fs::create_directories(root / "tmp");
        fs::create_directories(root / "home");
        write_file(root / "bin/microsoft-edge", "#!/bin/sh\nexit 0\n");
        fs::permissions(root / "bin/microsoft-edge", fs::perms::owner_all);
        // A private copy beside its own ui folder.
        fs::create_directories(root / "app/ui");
        write_file(root / "app/ui/index.html", "<!doctype html>");
        fs::copy_file(quillfast, root / "app/quillfast");
        fs::permissions(root / "app/quillfast", fs::perms::owner_all);

        if (load_only) {
            bool ok = load_run(root / "app/quillfast", root, 60);
            platform::remove_tree_quietly(root.string());
            return ok ? 0 : 1;
        }

        App app;
        start_app(app, root / "app/quillfast", root);
        Conn conn(app.port);
        conn.request("GET", "/api/ping");

        // 1. Overhead of a job through the service over the worker alone, alternating the two.
        const std::string small = make_docx(root / "small.docx", 300);
        const fs::path direct_input = root / "tmp/direct.docx";
        write_file(direct_input, small);
        platform::RunOptions ro;
        ro.env_set = {{"TMPDIR", (root / "tmp").string()}, {"HOME", (root / "home").string()}};
        // format_via_worker in this process, for the share of the job layer in the overhead.
        ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
        ::setenv("HOME", (root / "home").c_str(), 1);
        shell::WorkerOptions wo;
        wo.executable = (root / "app/quillfast").string();
        // Each round runs the three in a shuffled order; the overhead is the median of the paired
        // differences, which cancels the drift of the machine between rounds.
        std::vector<double> alone, layer, through, overhead, layer_overhead;
        const int rounds = 41;
        std::mt19937 rng(7);
        for (int i = 0; i < rounds + 2; ++i) {
            double t[3] = {0, 0, 0};
            int order[3] = {0, 1, 2};
            std::shuffle(order, order + 3, rng);
            for (int which : order) {
                auto t0 = Clock::now();
                if (which == 0) {
                    platform::RunResult r = platform::run_process(
                        {(root / "app/quillfast").string(), "--worker", direct_input.string()}, ro);
                    if (r.exit_code != 0 || r.out.find("\"ok\": true") == std::string::npos)
                        throw std::runtime_error("worker failed: " + r.out + r.err);
                } else if (which == 1) {
                    text::Json j = shell::format_via_worker(direct_input.string(), wo);
                    if (j["ok"] != true) throw std::runtime_error("job layer failed: " + text::json_text(j));
                } else {
                    std::string rec = conn.request("POST", "/api/file?name=svc.docx", small);
                    if (rec.find("\"ok\": true") == std::string::npos)
                        throw std::runtime_error("job failed: " + rec.substr(0, 300));
                }
                t[which] = ms_since(t0);
            }
            if (i >= 2) {  // the first rounds warm the caches
                alone.push_back(t[0]);
                layer.push_back(t[1]);
                through.push_back(t[2]);
                overhead.push_back(t[2] - t[0]);
                layer_overhead.push_back(t[1] - t[0]);
            }
        }
        double m_alone = percentile(alone, 50), m_through = percentile(through, 50), m_over = percentile(overhead, 50);
        std::printf("job of 300 paragraphs, %d rounds\n", rounds);
        std::printf("  worker alone            median %8.2f ms\n", m_alone);
        std::printf("  format_via_worker       median %8.2f ms  (paired overhead %.2f ms)\n", percentile(layer, 50),
                    percentile(layer_overhead, 50));
        std::printf("  through the service     median %8.2f ms  (ratio %.3f)\n", m_through, m_through / m_alone);
        std::printf("  overhead, paired median        %8.2f ms  target <= 10 ms  %s\n", m_over,
                    m_over <= 10.0 ? "ok" : "OVER");

        // 2. Ping latency while four jobs run, each connection posting job after job.
        const std::string big = make_docx(root / "big.docx", 6000);
        std::atomic<bool> stop{false};
        std::atomic<int> jobs_done{0};
        std::vector<std::thread> workers;
        for (int i = 0; i < 4; ++i) {
            workers.emplace_back([&, i]() {
                Conn c(app.port);
                while (!stop) {
                    std::string rec = c.request("POST", "/api/file?name=load" + std::to_string(i) + ".docx", big);
                    if (rec.find("\"ok\": true") == std::string::npos) std::fprintf(stderr, "job failed: %.200s\n", rec.c_str());
                    ++jobs_done;
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::vector<double> pings;
        auto until = Clock::now() + std::chrono::seconds(15);
        while (Clock::now() < until) {
            auto t0 = Clock::now();
            conn.request("GET", "/api/ping");
            pings.push_back(ms_since(t0));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        stop = true;
        for (auto& t : workers) t.join();
        double p50 = percentile(pings, 50), p99 = percentile(pings, 99);
        std::printf("pings while four jobs run (%zu pings, %d jobs finished)\n", pings.size(), jobs_done.load());
        std::printf("  median %6.2f ms\n", p50);
        std::printf("  p99    %6.2f ms  target <= 20 ms  %s\n", p99, p99 <= 20.0 ? "ok" : "OVER");
        std::printf("  max    %6.2f ms\n", percentile(pings, 100));
        ::kill(app.pid, SIGKILL);  // the load run starts a service of its own
        ::waitpid(app.pid, nullptr, 0);
        app.pid = -1;

        bool ok = load_run(root / "app/quillfast", root, 60);
        platform::remove_tree_quietly(root.string());
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench failed: %s\n", e.what());
        return 1;
    }
}
