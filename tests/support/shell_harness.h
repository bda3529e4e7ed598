// Helpers for the tests of the interactive shell: a private scratch area (TMPDIR, HOME, a folder
// of fake programs, an application folder with its own ui files), the real quillfast started in
// interactive mode in it, and a raw HTTP/1.1 client over loopback that sees every byte.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace shelltest {

namespace fs = std::filesystem;

// root/tmp (TMPDIR), root/home (HOME), root/bin (fake programs, the only PATH entry), root/app.
class Scratch {
public:
    explicit Scratch(const std::string& prefix = "qf_shell_");
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    fs::path root, tmp, home, bin, app;

    // An executable /bin/sh script in bin/.
    void write_program(const std::string& name, const std::string& body) const;
    // A fake program that writes its path and its arguments, one per line, to home/<name>.args.
    void write_recorder(const std::string& name) const;
    // The lines recorded by write_recorder's program, once it has run (waits up to 10 s).
    std::vector<std::string> recorded(const std::string& name) const;

    // Copies the built quillfast (`binary`) into app/ and writes app/ui with these files
    // (name -> bytes; a name ending in "/" makes a folder); returns the copy's path.
    fs::path install_app(const fs::path& binary, const std::map<std::string, std::string>& ui_files) const;

    // Names of the entries of a folder.
    static std::vector<std::string> list(const fs::path& dir);
};

std::string read_file(const fs::path& p);
void write_file(const fs::path& p, const std::string& bytes);

// quillfast in interactive mode, with the scratch area's TMPDIR, HOME and PATH only.
class App {
public:
    App(const fs::path& exe, const Scratch& scratch);
    ~App();  // kills the process when it still runs
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    int port() const { return port_; }
    const std::string& console_line() const { return console_line_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    pid_t pid() const { return pid_; }

    // Waits for the process to end; its exit status (a signal gives 128 + number), or nothing
    // when it still runs after `limit`.
    std::optional<int> wait_exit(std::chrono::milliseconds limit);
    bool running();
    // Whatever the process wrote to standard output after the first line, until now.
    std::string more_output(std::chrono::milliseconds wait = std::chrono::milliseconds(0));

private:
    pid_t pid_ = -1;
    int out_fd_ = -1;
    int port_ = 0;
    std::string console_line_;
    std::string pending_;
    std::optional<int> status_;
};

struct HttpAnswer {
    std::string raw;  // the whole answer as it arrived
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::optional<std::string> header(const std::string& name) const;
};

// One TCP connection to 127.0.0.1:port.
class Conn {
public:
    explicit Conn(int port);
    ~Conn();
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;

    void send(const std::string& bytes);
    // Reads one answer, its body by Content-Length (none for a HEAD request). Throws when the
    // connection ends first or nothing arrives within `limit`.
    HttpAnswer read_answer(bool head_request = false, std::chrono::milliseconds limit = std::chrono::seconds(300));
    // A request with "Host: 127.0.0.1:{port}" (unless the extra headers carry a Host), a
    // Content-Length when there is a body, and the extra headers; then its answer.
    HttpAnswer request(const std::string& method, const std::string& target, const std::optional<std::string>& body = {},
                       const std::vector<std::pair<std::string, std::string>>& extra = {});
    std::string request_bytes(const std::string& method, const std::string& target,
                              const std::optional<std::string>& body,
                              const std::vector<std::pair<std::string, std::string>>& extra) const;
    // True when the server closes the connection within `limit` (after anything left unread).
    bool closed_by_server(std::chrono::milliseconds limit = std::chrono::seconds(5));

private:
    int fd_ = -1;
    int port_;
    std::string buf_;
};

// Percent-encodes every byte but unreserved ASCII.
std::string url_encode(const std::string& s);

}  // namespace shelltest
