// Helpers for the links and export tests: a private HOME and TMPDIR per test, a background child
// process whose first output line can be read (servers, Xvfb), and small file helpers.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "platform/process.h"

namespace qf_env {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Points HOME and TMPDIR at fresh folders for the life of the object (and drops proxy settings,
// so loopback requests go straight to the test servers); everything is restored and removed after.
class PrivateEnv {
  public:
    PrivateEnv() {
        root_ = platform::make_temp_dir("qf_links_export_");
        home_ = fs::path(root_) / "home";
        tmp_ = fs::path(root_) / "tmp";
        fs::create_directories(home_);
        fs::create_directories(tmp_);
        set("HOME", home_.string());
        set("TMPDIR", tmp_.string());
        for (const char* v :
             {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
            set(v, std::nullopt);
    }
    ~PrivateEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
        platform::remove_tree_quietly(root_);
    }
    PrivateEnv(const PrivateEnv&) = delete;
    PrivateEnv& operator=(const PrivateEnv&) = delete;

    void set(const std::string& name, const std::optional<std::string>& value) {
        const char* old = ::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }

    fs::path root() const { return root_; }
    fs::path home() const { return home_; }
    fs::path tmp() const { return tmp_; }

  private:
    std::string root_;
    fs::path home_, tmp_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A child process started in its own process group, standard output on a pipe; the whole group
// is ended when the object goes. Its standard input is a pipe that stays open as long as the
// object (and this process) lives, so a child that waits for the end of its input also ends
// when a crashed or killed test never gets to stop it.
class Background {
  public:
    explicit Background(const std::vector<std::string>& argv) {
        int fds[2], in[2];
        if (::pipe2(fds, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::setpgid(0, 0);
            ::dup2(in[0], 0);
            ::dup2(fds[1], 1);
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        ::setpgid(pid_, pid_);
        ::close(fds[1]);
        ::close(in[0]);
        out_ = fds[0];
        in_ = in[1];
    }
    ~Background() { stop(); }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    // The next line of standard output, waiting up to `timeout`; nullopt on time-out or end.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[4096];
            ssize_t n = ::read(out_, buf, sizeof buf);
            if (n <= 0) return std::nullopt;
            buffer_.append(buf, static_cast<size_t>(n));
        }
    }

    void stop() {
        if (in_ >= 0) ::close(in_);
        in_ = -1;
        if (pid_ > 0) {
            const pid_t group = pid_;
            ::kill(-group, SIGTERM);
            bool reaped = false;
            for (int i = 0; i < 100 && !reaped; ++i) {
                reaped = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
                if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            // The rest of the group (Xvfb under xvfb-run, say) gets time to clean up, then goes.
            for (int i = 0; i < 100 && ::kill(-group, 0) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ::kill(-group, SIGKILL);
            if (!reaped) ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (out_ >= 0) ::close(out_);
        out_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    int in_ = -1;
    std::string buffer_;
};

// Runs a program to its end and fails loudly when it does not exit 0.
inline std::string run_ok(const std::vector<std::string>& argv, const platform::RunOptions& options = {}) {
    auto r = platform::run_process(argv, options);
    if (!r.started || r.exit_code != 0) {
        std::string cmd;
        for (const auto& a : argv) cmd += a + " ";
        throw std::runtime_error("command failed: " + cmd + "\n" + r.error + r.err);
    }
    return r.out;
}

}  // namespace qf_env
