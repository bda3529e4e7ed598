// Child processes: run a program with an argument list and wait for it with a time limit, or start
// one detached. Programs are never started through a shell: every argument reaches the child as it
// stands, whatever characters it holds.
//
// POSIX: posix_spawn, which does not copy the parent's memory. The child's standard output and standard error go to pipes that are read
// together (poll), so a child that fills one pipe while the parent waits on the other cannot
// deadlock. Standard input is inherited. Pipe ends are close-on-exec, so children started at the
// same time by other threads never inherit each other's pipes.
// Windows (process_win.cpp): CreateProcessW with CREATE_NO_WINDOW and CREATE_UNICODE_ENVIRONMENT,
// the command line quoted by the C runtime's rules, each pipe read on a thread of its own, and
// only the three standard handles inherited.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct RunOptions {
    // Environment of the child: a copy of the parent's, with these variables set (UTF-8 names and
    // values; on Windows names compare without regard to case) ...
    std::map<std::string, std::string> env_set;
    // ... and these removed.
    std::vector<std::string> env_unset;
    // Working folder of the child; empty keeps the parent's.
    std::string cwd;
    // Time limit of the whole run. Absent: wait as long as the child runs.
    std::optional<std::chrono::milliseconds> timeout;
    // At the time limit, also kill what the child itself started: on POSIX the child runs in a
    // process group of its own and the whole group is killed; on Windows the child runs in a job
    // object that is terminated. When false only the child itself is killed (it still gets its own
    // process group on POSIX, so a terminal's Ctrl+C does not reach it twice).
    bool kill_descendants = true;
};

struct RunResult {
    // False when the program could not be started (nothing ran); `error` then holds the
    // operating system's text and `error_code` its number (errno / GetLastError()).
    bool started = false;
    // The program file does not exist (ENOENT, ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, or a
    // bare name not found on PATH). Implies !started.
    bool not_found = false;
    int error_code = 0;
    std::string error;

    // The time limit struck and the child was killed and reaped.
    bool timed_out = false;
    // Exit status of a child that ended by itself. On POSIX a child ended by a signal gives minus
    // the signal number. -1 when not started; after a time-out, whatever the killed child reports.
    int exit_code = -1;
    // Everything the child wrote, as raw bytes (decode as needed).
    std::string out;
    std::string err;
};

// Runs argv[0] with the arguments argv[1..] and waits for it (or for the time limit).
// argv[0] is either a path (holding a folder separator) or a bare name looked up on the PATH of the
// child's environment (POSIX: like which(); Windows: CreateProcessW's search).
// Never throws for a failure of the child or of starting it; those are in the result. Throws
// std::system_error only when the parent itself cannot make pipes or threads.
//
// Output that the child's own children keep writing after the child has ended is collected for a
// short grace period (2 s) and then left behind, so a daemon that inherited the pipes cannot hold
// the caller forever.
RunResult run_process(const std::vector<std::string>& argv, const RunOptions& options = {});

struct SpawnResult {
    bool started = false;
    bool not_found = false;
    int error_code = 0;
    std::string error;
    long long pid = 0;  // id of the started process (informative; it is not a child to wait for)
};

// Starts argv[0] with the arguments argv[1..] detached: not waited for, its output not captured
// (its standard streams are the null device), in a session of its own (POSIX: double fork and
// setsid, so it is never a zombie of ours and survives our end; Windows: DETACHED_PROCESS and
// CREATE_NEW_PROCESS_GROUP). Reports whether the program could be started.
SpawnResult spawn_detached(const std::vector<std::string>& argv, const RunOptions& options = {});

// Whether a process of that id is running (one this user may not inspect counts as running).
bool process_running(long long pid);

// Environment variables that make a short-lived, allocation-heavy child (a formatting worker) cheaper
// to run: with glibc, the heap is placed on transparent huge pages, which saves a third of a large
// job's time in page faults. Empty where nothing helps. Existing GLIBC_TUNABLES settings are kept.
std::map<std::string, std::string> worker_environment();

// Windows command-line quoting of one argument, by the rules that CommandLineToArgvW and the C
// runtime use to split it again. Exposed for tests; portable code.
std::string quote_windows_argument(const std::string& arg);

}  // namespace platform
