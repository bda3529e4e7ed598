// quillfast-cli.exe, the console form of quillfast.exe for command prompts and scripts.
// quillfast.exe is a window program, so that no console opens beside it from a shortcut; cmd does
// not wait for a window program, and its output would come after the next prompt. This console
// program starts the quillfast.exe beside it with the same arguments and its own standard handles,
// waits for it and ends with its exit status. When this program ends (Ctrl+C, the console closed),
// quillfast.exe ends with it (a job object).
#ifdef _WIN32

#include <string>

#include "platform/win_text.h"

namespace {

// The command line after the program's own name, by the rule the C runtime splits argv[0] with:
// a quoted name runs to the next quote, an unquoted one to the first blank. Starts with the blank.
std::wstring arguments_after_program(const wchar_t* line) {
    const wchar_t* p = line;
    if (*p == L'"') {
        ++p;
        while (*p && *p != L'"') ++p;
        if (*p) ++p;
    } else {
        while (*p && *p != L' ' && *p != L'\t') ++p;
    }
    return p;
}

// An inheritable duplicate of a standard handle; nullptr when there is none.
HANDLE inheritable(DWORD which) {
    HANDLE h = GetStdHandle(which), dup = nullptr;
    if (!h || h == INVALID_HANDLE_VALUE) return nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &dup, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return dup;
}

void say(const std::string& utf8) {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0, written = 0;
    if (GetConsoleMode(err, &mode)) {
        std::wstring w = platform::win::widen(utf8);
        WriteConsoleW(err, w.data(), static_cast<DWORD>(w.size()), &written, nullptr);
    } else {
        WriteFile(err, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    }
}

}  // namespace

int main() {
    std::wstring self(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    self.resize(n);
    std::wstring program = self.substr(0, self.find_last_of(L"\\/") + 1) + L"quillfast.exe";
    std::wstring command = L"\"" + program + L"\"" + arguments_after_program(GetCommandLineW());

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = inheritable(STD_INPUT_HANDLE);
    si.hStdOutput = inheritable(STD_OUTPUT_HANDLE);
    si.hStdError = inheritable(STD_ERROR_HANDLE);

    // quillfast.exe writes UTF-8; the console shows it as such while it runs.
    const UINT code_page = GetConsoleOutputCP();
    if (code_page) SetConsoleOutputCP(CP_UTF8);

    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        // What quillfast.exe starts as detached (the browser) may leave the job.
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_BREAKAWAY_OK;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr,
                        &si, &pi)) {
        DWORD error = GetLastError();
        if (code_page) SetConsoleOutputCP(code_page);
        say("无法启动 " + platform::win::narrow(program) + "：" + platform::win::error_text(error) +
            "\r\n请确认 quillfast-cli.exe 与 quillfast.exe 在同一文件夹中，或重新安装本程序。\r\n");
        return 1;
    }
    if (job) AssignProcessToJobObject(job, pi.hProcess);
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(pi.hProcess, &status);
    CloseHandle(pi.hProcess);
    if (code_page) SetConsoleOutputCP(code_page);
    return static_cast<int>(status);
}

#endif  // _WIN32
