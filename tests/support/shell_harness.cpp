/*
 * Gives shell tests a private run of the app. Scratch makes a randomly named folder under the
 * system temp folder with tmp, home, bin and app subfolders; bin holds fake shell programs and app
 * the installed copy of the binary. App starts that copy with only PATH, TMPDIR, HOME and LANG
 * set, reads its first console line to learn the loopback port, and buffers any output it has not
 * yet returned. Conn sends whole HTTP/1.1 requests to that port and parses answers by
 * Content-Length, keeping any extra bytes for the next answer.
 */
#include "shell_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace shelltest {

namespace {

using Clock = std::chrono::steady_clock;

// The result is clamped at 0 so that an expired deadline makes poll return at once; a negative
// timeout would make poll wait without end.
int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Only ASCII A to Z are changed, and all other bytes, UTF-8 among them, stay as they are; this is
// enough for header names.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

// A missing or unreadable file gives an empty string, since the failed stream yields an empty
// range.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Parent folders are created first, and the file is truncated and written in binary mode so the
// bytes are kept exactly.
void write_file(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

Scratch::Scratch(const std::string& prefix) {
    // The generator is seeded once per process; the suffix is below 10^12, so prefix "qf_" gives
    // names like qf_ followed by up to twelve digits.
    static std::mt19937_64 rng{std::random_device{}()};
    root = fs::temp_directory_path() / (prefix + std::to_string(rng() % 1000000000000ULL));
    tmp = root / "tmp";
    home = root / "home";
    bin = root / "bin";
    app = root / "app";
    for (const auto& d : {tmp, home, bin, app}) fs::create_directories(d);
}

// The error_code overload keeps the destructor from throwing when removal fails.
Scratch::~Scratch() {
    std::error_code ec;
    fs::remove_all(root, ec);
}

// The body is prefixed with a /bin/sh line; the owner gets all rights, the group read and execute,
// and others none.
void Scratch::write_program(const std::string& name, const std::string& body) const {
    fs::path p = bin / name;
    write_file(p, "#!/bin/sh\n" + body + "\n");
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

void Scratch::write_recorder(const std::string& name) const {
    // Written to a side name and then renamed, so a reader never sees half of it (mv is not on
    // the fake PATH, hence its full path).
    fs::path out = home / (name + ".args");
    // $0 and then each argument is written on its own line, so an argument that holds a newline
    // comes back as several lines.
    write_program(name, "for a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out.string() +
                            ".part'\n/bin/mv '" + out.string() + ".part' '" + out.string() + "'");
}

// The file is checked every 20 ms for up to 10 s; every run writes at least the $0 line, so an
// empty result means the program was not run within that time.
std::vector<std::string> Scratch::recorded(const std::string& name) const {
    fs::path out = home / (name + ".args");
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!fs::exists(out) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<std::string> lines;
    std::istringstream in(read_file(out));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The binary is always installed as app/quillfast. ui_files names ending in '/' make empty folders
// (for example, "css/" makes ui/css), and every other name is written with its bytes, parent
// folders included.
fs::path Scratch::install_app(const fs::path& binary, const std::map<std::string, std::string>& ui_files) const {
    fs::path exe = app / "quillfast";
    fs::copy_file(binary, exe, fs::copy_options::overwrite_existing);
    fs::create_directories(app / "ui");
    for (const auto& [name, bytes] : ui_files) {
        if (!name.empty() && name.back() == '/')
            fs::create_directories(app / "ui" / name.substr(0, name.size() - 1));
        else
            write_file(app / "ui" / name, bytes);
    }
    return exe;
}

// An error while opening or iterating stops the listing quietly with the names found so far;
// sorting makes the order stable.
std::vector<std::string> Scratch::list(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// ---------------------------------------------------------------------------------------------

App::App(const fs::path& exe, const Scratch& scratch) {
    int fds[2];
    // Both ends are close-on-exec; the dup2 copy on the child's fd 1 does not carry that flag, so
    // only stdout reaches the app, while stderr is inherited from the test process.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    // The environment is replaced outright, so the app sees only these four variables and finds
    // programs only in the scratch bin folder.
    std::vector<std::string> env = {"PATH=" + scratch.bin.string(), "TMPDIR=" + scratch.tmp.string(),
                                    "HOME=" + scratch.home.string(), "LANG=C.UTF-8"};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = exe.string();
    char* argv[] = {path.data(), nullptr};
    int rc = posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    out_fd_ = fds[0];
    if (rc != 0) throw std::runtime_error(std::string("cannot start quillfast: ") + std::strerror(rc));

    // The console line names the port: "... 已启动： http://127.0.0.1:{port}/ ...".
    auto deadline = Clock::now() + std::chrono::seconds(20);
    // Reading goes on until a newline arrives, within 20 s in all; bytes after the first line stay
    // in pending_ for more_output.
    while (pending_.find('\n') == std::string::npos) {
        pollfd p{out_fd_, POLLIN, 0};
        if (::poll(&p, 1, remaining_ms(deadline)) <= 0) throw std::runtime_error("no console line from quillfast");
        char buf[4096];
        ssize_t n = ::read(out_fd_, buf, sizeof buf);
        if (n <= 0) throw std::runtime_error("quillfast ended before its console line: " + pending_);
        pending_.append(buf, static_cast<size_t>(n));
    }
    size_t nl = pending_.find('\n');
    console_line_ = pending_.substr(0, nl);
    pending_.erase(0, nl + 1);
    size_t at = console_line_.find("http://127.0.0.1:");
    if (at == std::string::npos) throw std::runtime_error("unexpected console line: " + console_line_);
    port_ = std::stoi(console_line_.substr(at + 17));
}

App::~App() {
    // A child still running is killed and then reaped, so it is not left behind after the test.
    if (running()) {
        ::kill(pid_, SIGKILL);
        wait_exit(std::chrono::seconds(10));
    }
    if (out_fd_ >= 0) ::close(out_fd_);
}

std::optional<int> App::wait_exit(std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    // Once the child is reaped, status_ is kept and later calls return it without another waitpid;
    // a limit of 0 checks once.
    while (!status_) {
        int st = 0;
        pid_t r = ::waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            // A child ended by a signal reports 128 plus the signal number, so SIGKILL (9) gives
            // 137.
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            break;
        }
        if (Clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

// Calling this also reaps a child that has exited since the last check.
bool App::running() { return !wait_exit(std::chrono::milliseconds(0)); }

std::string App::more_output(std::chrono::milliseconds wait) {
    auto deadline = Clock::now() + wait;
    // Reading stops when the wait runs out or the pipe ends; pending_ is never cleared, so each
    // call returns all output since the console line.
    for (;;) {
        pollfd p{out_fd_, POLLIN, 0};
        if (::poll(&p, 1, remaining_ms(deadline)) <= 0) break;
        char buf[4096];
        ssize_t n = ::read(out_fd_, buf, sizeof buf);
        if (n <= 0) break;
        pending_.append(buf, static_cast<size_t>(n));
    }
    return pending_;
}

// ---------------------------------------------------------------------------------------------

std::optional<std::string> HttpAnswer::header(const std::string& name) const {
    // Names are compared without regard to case, and the first match wins.
    for (const auto& [k, v] : headers)
        if (lower(k) == lower(name)) return v;
    return std::nullopt;
}

Conn::Conn(int port) : port_(port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        throw std::runtime_error(std::string("connect failed: ") + std::strerror(errno));
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

Conn::~Conn() {
    if (fd_ >= 0) ::close(fd_);
}

void Conn::send(const std::string& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        // send may write only part of the bytes, hence the loop; MSG_NOSIGNAL turns a closed peer
        // into an error instead of a SIGPIPE that would end the test.
        ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n <= 0) throw std::runtime_error("send failed");
        off += static_cast<size_t>(n);
    }
}

HttpAnswer Conn::read_answer(bool head_request, std::chrono::milliseconds limit) {
    // The limit covers the whole answer, and each fill throws on timeout or on a connection closed
    // early.
    auto deadline = Clock::now() + limit;
    auto fill = [&]() {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, remaining_ms(deadline)) <= 0) throw std::runtime_error("no answer in time");
        char buf[65536];
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) throw std::runtime_error("connection ended before a whole answer: " + buf_);
        buf_.append(buf, static_cast<size_t>(n));
    };
    size_t end;
    while ((end = buf_.find("\r\n\r\n")) == std::string::npos) fill();
    HttpAnswer a;
    std::string head = buf_.substr(0, end);
    std::istringstream lines(head);
    std::string line;
    std::getline(lines, line);
    // The status is read from the text after the first space, so "HTTP/1.1 404 Not Found" gives
    // 404.
    a.status = std::stoi(line.substr(line.find(' ') + 1));
    size_t length = 0;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t colon = line.find(':');
        std::string k = line.substr(0, colon), v = line.substr(colon + 1);
        while (!v.empty() && v.front() == ' ') v.erase(0, 1);
        // Only Content-Length sets the body size; without it the body is empty, and chunked bodies
        // are not decoded.
        if (lower(k) == "content-length") length = std::stoul(v);
        a.headers.emplace_back(k, v);
    }
    // An answer to HEAD has no body, whatever its Content-Length says.
    if (head_request) length = 0;
    while (buf_.size() < end + 4 + length) fill();
    a.raw = buf_.substr(0, end + 4 + length);
    a.body = buf_.substr(end + 4, length);
    // Bytes past this answer stay in buf_ and are used for the next read_answer or
    // closed_by_server.
    buf_.erase(0, end + 4 + length);
    return a;
}

std::string Conn::request_bytes(const std::string& method, const std::string& target,
                                const std::optional<std::string>& body,
                                const std::vector<std::pair<std::string, std::string>>& extra) const {
    // Host is added unless extra already names one in any case; extra headers are written
    // unchanged and in order.
    std::string req = method + " " + target + " HTTP/1.1\r\n";
    bool has_host = false;
    for (const auto& [k, v] : extra) has_host = has_host || lower(k) == "host";
    if (!has_host) req += "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
    for (const auto& [k, v] : extra) req += k + ": " + v + "\r\n";
    // Content-Length is sent whenever a body is given, so an empty body sends 0, and no body sends
    // no length at all.
    if (body) req += "Content-Length: " + std::to_string(body->size()) + "\r\n";
    req += "\r\n";
    if (body) req += *body;
    return req;
}

HttpAnswer Conn::request(const std::string& method, const std::string& target, const std::optional<std::string>& body,
                         const std::vector<std::pair<std::string, std::string>>& extra) {
    send(request_bytes(method, target, body, extra));
    // Only the exact upper-case "HEAD" is read as a request without a body.
    return read_answer(method == "HEAD");
}

bool Conn::closed_by_server(std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    // The result is true when the server closes the connection or recv fails within the limit, and
    // false on timeout; any data that arrives meanwhile is kept in buf_.
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, remaining_ms(deadline)) <= 0) return false;
        char buf[4096];
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) return true;
        buf_.append(buf, static_cast<size_t>(n));
    }
}

std::string url_encode(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Letters, digits and -_.~ are kept, and every other byte becomes % plus two upper-case hex
    // digits, so a space gives %20 and UTF-8 é gives %C3%A9.
    for (unsigned char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace shelltest
