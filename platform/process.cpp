// Child processes: the portable argument quoting and the POSIX implementation (the Windows one
// is process_win.cpp).
#include "platform/process.h"

#include "platform/fs.h"
#include "platform/memory.h"

#include <cstdlib>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>
#include <thread>

extern char** environ;
#endif

namespace platform {

std::string quote_windows_argument(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
    std::string out = "\"";
    for (size_t i = 0;; ++i) {
        size_t backslashes = 0;
        while (i < arg.size() && arg[i] == '\\') {
            ++backslashes;
            ++i;
        }
        if (i == arg.size()) {
            // Backslashes before the closing quote are doubled so they stay backslashes.
            out.append(backslashes * 2, '\\');
            break;
        }
        if (arg[i] == '"') {
            out.append(backslashes * 2 + 1, '\\');
            out += '"';
        } else {
            out.append(backslashes, '\\');
            out += arg[i];
        }
    }
    out += '"';
    return out;
}

#ifndef _WIN32

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kGrace = std::chrono::seconds(2);
// How long a killed process group is given to be gone (orphans are reaped by init, which a
// container may not do: then the wait ends here).
constexpr auto kGroupGone = std::chrono::seconds(3);

// Everything the child needs, prepared before fork: after fork only async-signal-safe calls.
struct Prepared {
    std::string program;  // resolved path
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::vector<char*> argv;
    std::vector<char*> envp;
};

void close_fd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

void make_pipe(int fds[2]) {
#ifdef __APPLE__
    if (::pipe(fds) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    for (int i = 0; i < 2; ++i) ::fcntl(fds[i], F_SETFD, FD_CLOEXEC);
#else
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
#endif
}

// Builds the child's environment and resolves the program. Returns false (with errno-style code)
// when a bare name is not found on the child's PATH.
bool prepare(const std::vector<std::string>& argv, const RunOptions& o, Prepared& p, int& err) {
    if (argv.empty() || argv[0].empty()) {
        err = ENOENT;
        return false;
    }
    std::optional<std::string> path_value;
    for (char** e = environ; e && *e; ++e) {
        std::string kv(*e);
        size_t eq = kv.find('=');
        std::string name = kv.substr(0, eq);
        if (o.env_set.count(name)) continue;
        bool unset = false;
        for (const auto& u : o.env_unset) unset = unset || u == name;
        if (unset) continue;
        if (name == "PATH" && eq != std::string::npos) path_value = kv.substr(eq + 1);
        p.env.push_back(std::move(kv));
    }
    for (const auto& [k, v] : o.env_set) {
        bool unset = false;
        for (const auto& u : o.env_unset) unset = unset || u == k;
        if (unset) continue;
        if (k == "PATH") path_value = v;
        p.env.push_back(k + "=" + v);
    }
    if (argv[0].find('/') != std::string::npos) {
        p.program = argv[0];
    } else {
        auto found = which(argv[0], path_value);
        if (!found) {
            err = ENOENT;
            return false;
        }
        p.program = *found;
    }
    p.args = argv;
    for (auto& a : p.args) p.argv.push_back(a.data());
    p.argv.push_back(nullptr);
    for (auto& e : p.env) p.envp.push_back(e.data());
    p.envp.push_back(nullptr);
    return true;
}

// In the child after fork: default signal handling, then exec. Reports errno through `errfd`.
[[noreturn]] void exec_child(const Prepared& p, const char* cwd, int errfd) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    // A parent that ignores SIGPIPE (servers do) would otherwise pass that on through exec.
    sigaction(SIGPIPE, &dfl, nullptr);
    if (cwd && ::chdir(cwd) != 0) {
        int e = errno;
        [[maybe_unused]] auto n = ::write(errfd, &e, sizeof e);
        _exit(127);
    }
    ::execve(p.program.c_str(), p.argv.data(), p.envp.data());
    int e = errno;
    [[maybe_unused]] auto n = ::write(errfd, &e, sizeof e);
    _exit(127);
}

// Reads exactly `size` bytes unless EOF comes first; returns the count read.
size_t read_full(int fd, void* buf, size_t size) {
    size_t got = 0;
    while (got < size) {
        ssize_t n = ::read(fd, static_cast<char*>(buf) + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

int decode_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return -1;
}

void fill_start_error(int err, bool& not_found, int& code, std::string& text) {
    code = err;
    not_found = err == ENOENT;
    text = std::strerror(err);
}

// Starts the program with posix_spawn, which glibc carries out without copying the parent's memory
// (a fork of the service, with its threads and tens of megabytes resident, cost more than the
// worker's own start-up, and left every page of the service copy-on-write). In the child: a process
// group of its own (so a time limit can end what it started), standard output and error on the
// pipes, an empty signal mask, default handling of SIGPIPE (a server parent ignores it), and the
// working folder. Returns 0, or the errno of the failure, exec errors included.
int spawn_child(const Prepared& p, const char* cwd, int out_fd, int err_fd, pid_t& pid) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (int e = posix_spawn_file_actions_init(&actions)) return e;
    if (int e = posix_spawnattr_init(&attr)) {
        posix_spawn_file_actions_destroy(&actions);
        return e;
    }
    sigset_t none, pipe_signal;
    sigemptyset(&none);
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    int e = posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    if (!e) e = posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    if (!e && cwd) e = posix_spawn_file_actions_addchdir_np(&actions, cwd);
    if (!e) e = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (!e) e = posix_spawnattr_setpgroup(&attr, 0);
    if (!e) e = posix_spawnattr_setsigmask(&attr, &none);
    if (!e) e = posix_spawnattr_setsigdefault(&attr, &pipe_signal);
    if (!e) e = posix_spawn(&pid, p.program.c_str(), &actions, &attr, p.argv.data(), p.envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return e;
}

}  // namespace

RunResult run_process(const std::vector<std::string>& argv, const RunOptions& options) {
    RunResult r;
    Prepared p;
    int err = 0;
    if (!prepare(argv, options, p, err)) {
        fill_start_error(err, r.not_found, r.error_code, r.error);
        return r;
    }

    int out_pipe[2], err_pipe[2];
    make_pipe(out_pipe);
    try {
        make_pipe(err_pipe);
    } catch (...) {
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        throw;
    }
    const char* cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();

    const auto start = Clock::now();
    pid_t pid = -1;
    int spawn_errno = spawn_child(p, cwd, out_pipe[1], err_pipe[1], pid);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (spawn_errno != 0) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        fill_start_error(spawn_errno, r.not_found, r.error_code, r.error);
        return r;
    }
    r.started = true;

    int fds[2] = {out_pipe[0], err_pipe[0]};
    std::string* bufs[2] = {&r.out, &r.err};
    for (int fd : fds) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

    const bool limited = options.timeout.has_value();
    const auto deadline = limited ? start + *options.timeout : Clock::time_point::max();
    bool reaped = false;
    int status = 0;
    Clock::time_point grace_end = Clock::time_point::max();

    auto kill_child = [&]() {
        if (options.kill_descendants) ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
    };
    auto try_reap = [&]() {
        if (reaped) return;
        pid_t w;
        do {
            w = ::waitpid(pid, &status, WNOHANG);
        } while (w < 0 && errno == EINTR);
        if (w == pid) {
            reaped = true;
            grace_end = Clock::now() + kGrace;
        }
    };

    char chunk[65536];
    while (fds[0] >= 0 || fds[1] >= 0) {
        auto now = Clock::now();
        if (limited && now >= deadline && !reaped) {
            r.timed_out = true;
            break;
        }
        if (reaped && now >= grace_end) break;
        // Wake up now and then to notice a child that ended while something else holds its pipes.
        auto wait = std::chrono::milliseconds(200);
        auto until = std::min(reaped ? grace_end : Clock::time_point::max(), limited ? deadline : Clock::time_point::max());
        if (until != Clock::time_point::max()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now) + std::chrono::milliseconds(1);
            wait = std::min(wait, left);
        }
        pollfd pfds[2];
        int n = 0;
        int which_buf[2];
        for (int i = 0; i < 2; ++i) {
            if (fds[i] < 0) continue;
            pfds[n] = {fds[i], POLLIN, 0};
            which_buf[n++] = i;
        }
        int rc = ::poll(pfds, n, static_cast<int>(wait.count()));
        if (rc < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            // Never leave a child behind unreaped.
            close_fd(fds[0]);
            close_fd(fds[1]);
            if (!reaped) {
                kill_child();
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
            }
            throw std::system_error(e, std::generic_category(), "poll");
        }
        if (rc == 0) {
            try_reap();
            continue;
        }
        for (int k = 0; k < n; ++k) {
            if (!(pfds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            int i = which_buf[k];
            for (;;) {
                ssize_t m = ::read(fds[i], chunk, sizeof chunk);
                if (m > 0) {
                    bufs[i]->append(chunk, static_cast<size_t>(m));
                    continue;
                }
                if (m < 0 && errno == EINTR) continue;
                if (m < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
                close_fd(fds[i]);  // EOF or a read error
                break;
            }
        }
    }
    close_fd(fds[0]);
    close_fd(fds[1]);

    // The pipes are closed; the child usually ends at the same moment. Wait for it within the limit.
    while (!reaped && !r.timed_out) {
        if (!limited) {
            pid_t w;
            do {
                w = ::waitpid(pid, &status, 0);
            } while (w < 0 && errno == EINTR);
            reaped = true;
            break;
        }
        try_reap();
        if (reaped) break;
        if (Clock::now() >= deadline) {
            r.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (r.timed_out && !reaped) {
        kill_child();
        pid_t w;
        do {
            w = ::waitpid(pid, &status, 0);
        } while (w < 0 && errno == EINTR);
        // The kill only starts the group's end: on a busy machine what the child started can take
        // a moment to go, and a caller removing their folders right away would race with it.
        if (options.kill_descendants) {
            const auto until = Clock::now() + kGroupGone;
            while (Clock::now() < until && !(::kill(-pid, 0) < 0 && errno == ESRCH))
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    r.exit_code = decode_status(status);
    return r;
}

SpawnResult spawn_detached(const std::vector<std::string>& argv, const RunOptions& options) {
    SpawnResult r;
    Prepared p;
    int err = 0;
    if (!prepare(argv, options, p, err)) {
        fill_start_error(err, r.not_found, r.error_code, r.error);
        return r;
    }
    int report[2];
    make_pipe(report);
    const char* cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();

    pid_t mid = ::fork();
    if (mid < 0) {
        int e = errno;
        ::close(report[0]);
        ::close(report[1]);
        fill_start_error(e, r.not_found, r.error_code, r.error);
        return r;
    }
    if (mid == 0) {
        // Intermediate child: new session, start the real process, leave at once so that the
        // real process is adopted by init and never waits on us.
        ::setsid();
        pid_t grand = ::fork();
        if (grand < 0) {
            long long none = -1;
            int e = errno;
            [[maybe_unused]] auto a = ::write(report[1], &none, sizeof none);
            [[maybe_unused]] auto b = ::write(report[1], &e, sizeof e);
            _exit(1);
        }
        if (grand == 0) {
            int devnull = ::open("/dev/null", O_RDWR);
            if (devnull >= 0) {
                ::dup2(devnull, 0);
                ::dup2(devnull, 1);
                ::dup2(devnull, 2);
                if (devnull > 2) ::close(devnull);
            }
            exec_child(p, cwd, report[1]);
        }
        long long g = grand;
        [[maybe_unused]] auto a = ::write(report[1], &g, sizeof g);
        _exit(0);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(mid, &status, 0) < 0 && errno == EINTR) {
    }
    long long grand = -1;
    size_t got = read_full(report[0], &grand, sizeof grand);
    int exec_errno = 0;
    size_t got_err = read_full(report[0], &exec_errno, sizeof exec_errno);
    ::close(report[0]);
    if (got != sizeof grand) {
        fill_start_error(ECHILD, r.not_found, r.error_code, r.error);
        return r;
    }
    if (got_err == sizeof exec_errno) {
        fill_start_error(exec_errno, r.not_found, r.error_code, r.error);
        return r;
    }
    r.started = true;
    r.pid = grand;
    return r;
}

bool process_running(long long pid) {
    if (pid <= 0 || pid > INT_MAX) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

#endif  // !_WIN32

std::map<std::string, std::string> worker_environment() {
#if defined(__linux__) && defined(__GLIBC__)
    std::string tunables = kHugePageHeapTunable;
    if (const char* old = std::getenv("GLIBC_TUNABLES"); old && *old) {
        std::string o = old;
        if (o.find("glibc.malloc.hugetlb") != std::string::npos) return {};
        tunables = o + ":" + tunables;
    }
    return {{"GLIBC_TUNABLES", tunables}};
#else
    return {};
#endif
}

}  // namespace platform
