#include "wine_support.h"

#include <cstdlib>
#include <mutex>

#include "platform/fs.h"

namespace winetest {

namespace {

// The build's own prefix, or the one QF_TEST_WINE_PREFIX names (a run beside another that uses the
// build's prefix).
const std::string& prefix() {
    static const std::string p = [] {
        const char* v = std::getenv("QF_TEST_WINE_PREFIX");
        return std::string(v && *v ? v : QF_WINE_PREFIX);
    }();
    return p;
}

const std::map<std::string, std::string>& base_environment() {
    static const std::map<std::string, std::string> env = {
        {"WINEPREFIX", prefix()},
        {"WINEDEBUG", "-all"},
        // No Mono or Gecko installer is offered while the prefix is made, and shortcuts stay inside
        // the prefix (no menu entries for the desktop of the machine).
        {"WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d"},
        // Console programs need no display; the tests that want one set it themselves.
        {"DISPLAY", ""},
    };
    return env;
}

std::map<std::string, std::string> merged(const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> env = base_environment();
    for (const auto& [k, v] : extra) env[k] = v;
    return env;
}

std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string server_program() {
    static const std::string path = platform::which("wineserver").value_or("/usr/lib/wine/wineserver64");
    return path;
}

// A wineserver that outlives each program, and the prefix's desktop, both started with their output
// away from our pipes: a server or desktop that a test's `wine` started itself would hold that test's
// pipes open after the end (and ctest's with them). The desktop takes its display driver from the
// DISPLAY it starts under, and every window of the session goes through that driver afterwards.
void boot_server(const std::string& display) {
    std::string env;
    for (const auto& [k, v] : merged({{"DISPLAY", display}})) env += k + "=" + shell_quote(v) + " ";
    std::string boot = env + shell_quote(server_program()) + " -p 30 </dev/null >/dev/null 2>&1; " + env +
                       shell_quote(wine_program()) + " wineboot -i </dev/null >/dev/null 2>&1";
    std::system(boot.c_str());
}

}  // namespace

void restart_server(const std::string& display) {
    std::string env;
    for (const auto& [k, v] : base_environment()) env += k + "=" + shell_quote(v) + " ";
    std::string end = env + shell_quote(server_program()) + " -k </dev/null >/dev/null 2>&1; " + env +
                      shell_quote(server_program()) + " -w </dev/null >/dev/null 2>&1";
    std::system(end.c_str());
    boot_server(display);
}

std::string wine_program() {
    static const std::string path = platform::which("wine").value_or("");
    return path;
}

std::vector<std::string> wine_environment(const std::map<std::string, std::string>& extra) {
    std::vector<std::string> out;
    for (const auto& [k, v] : merged(extra)) out.push_back(k + "=" + v);
    return out;
}

const std::string& wine_unusable() {
    static std::string why;
    static std::once_flag once;
    std::call_once(once, [] {
        if (wine_program().empty()) {
            why = "wine is not installed (scripts/deps installs it)";
            return;
        }
        boot_server("");
        fixture::Ran r = run_wine({"cmd.exe", "/c", "echo", "wine-ok"});
        if (r.out.find("wine-ok") == std::string::npos)
            why = "wine cannot run a Windows program here (status " + std::to_string(r.status) + "): " + r.err;
    });
    return why;
}

std::string to_windows(const fs::path& p) {
    std::string s = fs::absolute(p).string();
    for (char& c : s)
        if (c == '/') c = '\\';
    return "Z:" + s;
}

fs::path from_windows(const std::string& w) {
    std::string rest = w.size() > 2 ? w.substr(2) : std::string();
    for (char& c : rest)
        if (c == '\\') c = '/';
    if (w.rfind("Z:", 0) == 0 || w.rfind("z:", 0) == 0) return fs::path(rest);
    if (w.rfind("C:", 0) == 0 || w.rfind("c:", 0) == 0) return fs::path(prefix()) / "drive_c" / rest.substr(1);
    return fs::path(w);
}

std::string windows_folder(const std::string& variable) {
    fixture::Ran r = run_wine({"cmd.exe", "/c", "echo", "%" + variable + "%"});
    std::string t = r.out;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == ' ')) t.pop_back();
    return t;
}

fixture::Ran run_wine(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    std::vector<std::string> argv = {wine_program()};
    argv.insert(argv.end(), args.begin(), args.end());
    return fixture::run(argv, merged(env));
}

}  // namespace winetest
