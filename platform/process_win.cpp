// Child processes on Windows: CreateProcessW without a console window, the standard output and
// error read on threads of their own, only the standard handles inherited (a handle list), and a
// job object so that a time-out can end what the child started as well.
#ifdef _WIN32

#include <process.h>

#include <algorithm>
#include <cwctype>
#include <map>
#include <system_error>

#include "platform/fs.h"
#include "platform/process.h"
#include "platform/win_text.h"

namespace platform {

namespace {

using win::narrow;
using win::widen;

// How long the reader threads may keep collecting output after the child has ended or been killed,
// before their reads are cancelled.
constexpr DWORD kGraceMs = 2000;

// Owns one handle and closes it on reset or destruction. Both null and INVALID_HANDLE_VALUE count
// as empty, since Windows calls return either on failure. Copying is deleted so each handle is
// closed once.
struct OwnedHandle {
    HANDLE h = nullptr;
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE v) : h(v) {}
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() { reset(); }
    void reset(HANDLE v = nullptr) {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
        h = v;
    }
    bool valid() const { return h && h != INVALID_HANDLE_VALUE; }
};

// Ordinal comparison that ignores case (the TRUE argument), so "Path" and "PATH" are one map key
// and the map's order is the sorted order the block needs.
struct CiLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const {
        return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                    TRUE) == CSTR_LESS_THAN;
    }
};

// The environment block for CreateProcessW: the parent's with the overrides, sorted by name
// without regard to case as Windows expects. Empty when the parent's is used unchanged.
std::vector<wchar_t> build_environment(const RunOptions& o) {
    std::vector<wchar_t> block;
    // An empty block makes CreateProcessW get null, so the child inherits the parent's environment
    // as it is.
    if (o.env_set.empty() && o.env_unset.empty()) return block;
    std::map<std::wstring, std::wstring, CiLess> vars;
    std::vector<std::wstring> drive_entries;  // "=C:=C:\..." entries, kept first as they are
    if (LPWCH base = GetEnvironmentStringsW()) {
        for (const wchar_t* p = base; *p; p += wcslen(p) + 1) {
            std::wstring kv(p);
            // A name starting with '=' would give an empty name at eq 0, so these drive entries
            // are set aside whole instead.
            if (kv[0] == L'=') {
                drive_entries.push_back(kv);
                continue;
            }
            size_t eq = kv.find(L'=');
            if (eq == std::wstring::npos) continue;
            vars[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
        FreeEnvironmentStringsW(base);
    }
    // Removals are applied first and set entries also listed in env_unset are skipped, so a
    // removal wins: env_set {"A":"1"} with env_unset {"A"} leaves A absent.
    for (const auto& name : o.env_unset) vars.erase(widen(name));
    for (const auto& [k, v] : o.env_set) {
        bool unset = std::find(o.env_unset.begin(), o.env_unset.end(), k) != o.env_unset.end();
        if (!unset) vars[widen(k)] = widen(v);
    }
    for (const auto& e : drive_entries) {
        block.insert(block.end(), e.begin(), e.end());
        block.push_back(L'\0');
    }
    for (const auto& [k, v] : vars) {
        block.insert(block.end(), k.begin(), k.end());
        block.push_back(L'=');
        block.insert(block.end(), v.begin(), v.end());
        block.push_back(L'\0');
    }
    // The block ends with an extra null after the last entry's own. When nothing is left, the
    // single null gets a second one, giving the double-null empty block.
    block.push_back(L'\0');
    if (block.size() == 1) block.push_back(L'\0');
    return block;
}

// Joins the quoted arguments with single spaces: {"a b", "c"} gives "a b" in quotes followed by c.
std::wstring command_line(const std::vector<std::string>& argv) {
    std::string s;
    for (size_t i = 0; i < argv.size(); ++i) {
        if (i) s += ' ';
        s += quote_windows_argument(argv[i]);
    }
    return widen(s);
}

// A backslash, slash or colon (as in a drive letter) means argv[0] is taken as a path, not looked
// up.
bool has_separator(const std::string& s) { return s.find_first_of("\\/:") != std::string::npos; }

// The program to start: a path as given, or a bare name looked up on the child's PATH (so an
// overridden PATH counts); left to CreateProcessW's own search when that finds nothing.
std::wstring application_name(const std::vector<std::string>& argv, const RunOptions& o) {
    if (has_separator(argv[0])) return widen(argv[0]);
    // Starts from the parent's PATH; an env_set entry whose name matches PATH in any case replaces
    // it.
    std::optional<std::string> path_value = get_env("PATH");
    for (const auto& [k, v] : o.env_set)
        if (CompareStringOrdinal(widen(k).c_str(), -1, L"PATH", -1, TRUE) == CSTR_EQUAL) path_value = v;
    if (auto found = which(argv[0], path_value)) return widen(*found);
    // An empty name makes CreateProcessW take the program from the command line and search by its
    // own rules.
    return {};
}

void fill_error(DWORD code, bool& not_found, int& error_code, std::string& text) {
    error_code = static_cast<int>(code);
    not_found = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
    text = win::error_text(code);
}

// One per output pipe. `sink` is a string of the RunResult, so each thread must be joined before
// that result is returned or dropped.
struct Reader {
    HANDLE pipe = nullptr;
    std::string* sink = nullptr;
};

unsigned __stdcall read_pipe(void* arg) {
    auto* r = static_cast<Reader*>(arg);
    char buf[65536];
    for (;;) {
        DWORD n = 0;
        // ReadFile fails or reads nothing once every write end is closed or the read is cancelled
        // with CancelSynchronousIo; either ends the thread.
        if (!ReadFile(r->pipe, buf, sizeof buf, &n, nullptr) || n == 0) break;
        r->sink->append(buf, n);
    }
    return 0;
}

// A pipe whose write end the child inherits and whose read end stays ours alone.
void make_output_pipe(OwnedHandle& read_end, OwnedHandle& write_end) {
    // Both ends are created inheritable, then the read end's flag is cleared so only the write end
    // can pass to the child.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE r = nullptr, w = nullptr;
    if (!CreatePipe(&r, &w, &sa, 0)) throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreatePipe");
    read_end.reset(r);
    write_end.reset(w);
    SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0);
}

// An inheritable handle for the child's standard input: a copy of ours, or the null device.
HANDLE inheritable_stdin() {
    // The duplicate is made inheritable and is owned by the caller. Without a standard input, or
    // when duplication fails, the null device is opened. A failed open gives INVALID_HANDLE_VALUE,
    // which valid() rejects.
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE copy = nullptr;
    if (in && in != INVALID_HANDLE_VALUE &&
        DuplicateHandle(GetCurrentProcess(), in, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return copy;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

RunResult run_process(const std::vector<std::string>& argv, const RunOptions& options) {
    RunResult r;
    if (argv.empty() || argv[0].empty()) {
        fill_error(ERROR_FILE_NOT_FOUND, r.not_found, r.error_code, r.error);
        return r;
    }
    OwnedHandle out_r, out_w, err_r, err_w;
    make_output_pipe(out_r, out_w);
    make_output_pipe(err_r, err_w);
    OwnedHandle in(inheritable_stdin());

    // Although CreateProcessW is told to inherit handles, only those in this list reach the child.
    // `inherit` and `attr_buf` must live until DeleteProcThreadAttributeList.
    std::vector<HANDLE> inherit{out_w.h, err_w.h};
    if (in.valid()) inherit.push_back(in.h);
    SIZE_T attr_size = 0;
    // The first call only reports the size the list needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
    std::vector<unsigned char> attr_buf(attr_size);
    auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
    if (!InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size))
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "InitializeProcThreadAttributeList");
    UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit.data(), inherit.size() * sizeof(HANDLE),
                              nullptr, nullptr);

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = in.valid() ? in.h : nullptr;
    si.StartupInfo.hStdOutput = out_w.h;
    si.StartupInfo.hStdError = err_w.h;
    si.lpAttributeList = attrs;

    std::wstring app = application_name(argv, options);
    std::wstring cmd = command_line(argv);
    std::vector<wchar_t> env = build_environment(options);
    std::wstring cwd = widen(options.cwd);
    DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
    // Started suspended so the child is in the job before it can start anything outside it.
    if (options.kill_descendants) flags |= CREATE_SUSPENDED;

    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, hence the writable buffer from cmd.data().
    BOOL ok = CreateProcessW(app.empty() ? nullptr : app.c_str(), cmd.data(), nullptr, nullptr, TRUE, flags,
                             env.empty() ? nullptr : env.data(), cwd.empty() ? nullptr : cwd.c_str(), &si.StartupInfo, &pi);
    // Taken at once, before any further call can overwrite the last error.
    DWORD create_error = ok ? 0 : GetLastError();
    DeleteProcThreadAttributeList(attrs);
    // Our copies of the child's ends: the pipes report end of file once the child's copies close.
    out_w.reset();
    err_w.reset();
    in.reset();
    if (!ok) {
        fill_error(create_error, r.not_found, r.error_code, r.error);
        return r;
    }
    OwnedHandle process(pi.hProcess), thread(pi.hThread);
    OwnedHandle job;
    if (options.kill_descendants) {
        job.reset(CreateJobObjectW(nullptr, nullptr));
        // A process that cannot be assigned leaves no job, so a time-out then ends only the child.
        // The thread is resumed either way.
        if (job.valid() && !AssignProcessToJobObject(job.h, process.h)) job.reset();
        ResumeThread(thread.h);
    }
    r.started = true;

    Reader readers[2] = {{out_r.h, &r.out}, {err_r.h, &r.err}};
    OwnedHandle threads[2];
    for (int i = 0; i < 2; ++i) {
        uintptr_t t = _beginthreadex(nullptr, 0, read_pipe, &readers[i], 0, nullptr);
        // _beginthreadex reports failure with 0 and sets errno, which the throw below uses.
        // Readers already started are cancelled and joined first, so none is left writing into
        // `r`.
        if (!t) {
            // Without a reader the child could block on a full pipe: end it rather than hang.
            if (job.valid()) TerminateJobObject(job.h, 1);
            TerminateProcess(process.h, 1);
            WaitForSingleObject(process.h, INFINITE);
            for (int k = 0; k < i; ++k) {
                CancelSynchronousIo(threads[k].h);
                WaitForSingleObject(threads[k].h, INFINITE);
            }
            throw std::system_error(errno, std::generic_category(), "_beginthreadex");
        }
        threads[i].reset(reinterpret_cast<HANDLE>(t));
    }

    DWORD wait_ms = INFINITE;
    if (options.timeout) {
        auto ms = options.timeout->count();
        // Zero or negative limits become 0, an immediate check. The cap at INFINITE - 1 keeps a
        // very large limit from turning into no limit.
        wait_ms = ms <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(ms, INFINITE - 1));
    }
    // The job is ended first so descendants go too. The wait afterwards makes the process's exit
    // code final.
    if (WaitForSingleObject(process.h, wait_ms) == WAIT_TIMEOUT) {
        r.timed_out = true;
        if (job.valid()) TerminateJobObject(job.h, 1);
        TerminateProcess(process.h, 1);
        WaitForSingleObject(process.h, INFINITE);
    }
    HANDLE th[2] = {threads[0].h, threads[1].h};
    // The threads end when the last write end closes. A descendant still holding a pipe is cut off
    // after kGraceMs by cancelling the pending reads.
    if (WaitForMultipleObjects(2, th, TRUE, kGraceMs) == WAIT_TIMEOUT) {
        // Something the child started still holds the pipes: stop reading.
        CancelSynchronousIo(th[0]);
        CancelSynchronousIo(th[1]);
        WaitForMultipleObjects(2, th, TRUE, INFINITE);
    }
    DWORD code = 0;
    GetExitCodeProcess(process.h, &code);
    // After a time-out this is 1, the code passed to TerminateProcess. Codes above INT_MAX come
    // out negative.
    r.exit_code = static_cast<int>(code);
    return r;
}

SpawnResult spawn_detached(const std::vector<std::string>& argv, const RunOptions& options) {
    SpawnResult r;
    if (argv.empty() || argv[0].empty()) {
        fill_error(ERROR_FILE_NOT_FOUND, r.not_found, r.error_code, r.error);
        return r;
    }
    std::wstring app = application_name(argv, options);
    std::wstring cmd = command_line(argv);
    std::vector<wchar_t> env = build_environment(options);
    std::wstring cwd = widen(options.cwd);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    DWORD flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT;
    // No handles are inherited (FALSE), and the child gets no console. Both returned handles are
    // closed at once, since the child is never waited on.
    if (!CreateProcessW(app.empty() ? nullptr : app.c_str(), cmd.data(), nullptr, nullptr, FALSE, flags,
                        env.empty() ? nullptr : env.data(), cwd.empty() ? nullptr : cwd.c_str(), &si, &pi)) {
        fill_error(GetLastError(), r.not_found, r.error_code, r.error);
        return r;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    r.started = true;
    r.pid = static_cast<long long>(pi.dwProcessId);
    return r;
}

bool process_running(long long pid) {
    // Process ids are DWORDs, so anything outside 1..0xFFFFFFFF cannot name one.
    if (pid <= 0 || pid > 0xFFFFFFFFll) return false;
    HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    // Access denied means the process exists but is not ours, so it counts as running. Any other
    // failure counts as not running.
    if (!h) return GetLastError() == ERROR_ACCESS_DENIED;
    // A process handle is signaled once the process has ended, even while someone still holds it
    // open, so a zero wait that times out means it is still running.
    bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return running;
}

}  // namespace platform

#endif  // _WIN32
