/*
 * Starts the binary in worker mode as a child process, with the parent's environment except that
 * TMPDIR points at the given folder. Everything the child writes to stdout is read through a pipe
 * until it closes, and then the child is reaped. The child's stderr goes to a file in that folder
 * and is read back only after the exit, so it is complete. Stdout is parsed as JSON, and any parse
 * failure leaves the record null.
 */
#include "tests/support/engine_worker.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

extern char** environ;

namespace engine_worker {

namespace fs = std::filesystem;

WorkerRun run_worker(const fs::path& binary, const fs::path& input, const fs::path& tmpdir) {
    WorkerRun out;
    fs::create_directories(tmpdir);
    fs::path err_file = tmpdir / "worker.stderr";
    std::vector<std::string> env;
    // Every inherited TMPDIR entry is dropped (7 is the length of "TMPDIR="), so the one added
    // next is the only one the child sees.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "TMPDIR=", 7) != 0) env.emplace_back(*e);
    env.push_back("TMPDIR=" + tmpdir.string());
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string bin = binary.string(), flag = "--worker", in = input.string();
    char* argv[] = {bin.data(), flag.data(), in.data(), nullptr};

    int pipefd[2];
    // On pipe failure, no child runs and the result keeps status -1 with empty texts.
    if (pipe(pipefd) != 0) return out;
    pid_t pid = fork();
    // In the child, stdout goes to the pipe's write end and both original ends are closed; 127 is
    // the exit status when execve fails.
    if (pid == 0) {
        dup2(pipefd[1], 1);
        close(pipefd[0]);
        close(pipefd[1]);
        FILE* err = std::fopen(err_file.c_str(), "wb");
        if (err) dup2(fileno(err), 2);
        execve(bin.c_str(), argv, envp.data());
        _exit(127);
    }
    // The parent must close its write end, or read would never return 0 and the loop would not
    // end.
    close(pipefd[1]);
    char buf[65536];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0) out.stdout_text.append(buf, static_cast<size_t>(n));
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal reports -1.
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream ef(err_file, std::ios::binary);
    std::stringstream ss;
    ss << ef.rdbuf();
    out.stderr_text = ss.str();
    try {
        out.record = text::Json::parse(out.stdout_text);
    } catch (...) {
        out.record = nullptr;
    }
    return out;
}

}  // namespace engine_worker
