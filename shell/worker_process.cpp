// Formatting jobs in worker processes: every job runs in a child of our own executable, so a crash
// or a hang of the engine ends only that child, and the parent still answers with a record.
#include "shell/worker_process.h"

#include <ctime>
#include <fstream>
#include <mutex>
#include <optional>

#include "platform/fs.h"
#include "platform/process.h"
#include "shell/application.h"
#include "text/decode.h"
#include "text/json_body.h"
#include "text/unicode.h"

namespace shell {

namespace fs = std::filesystem;

namespace {

const char* const kTimeoutError = "处理超时（超过180秒），文件可能过大";
const char* const kStartError = "无法启动排版进程：";
const char* const kBadOutputError = "排版进程返回异常数据";
// Each job's own folder in the temp folder: its upload or pasted text and its working copies.
const char* const kJobDirPrefix = "plumeth_job_";

// The last `n` characters (code points) of a text.
std::string tail_chars(const std::string& s, size_t n) {
    size_t len = text::length(s);
    return len <= n ? s : text::slice(s, len - n);
}

std::string local_time_stamp() {
    static std::mutex mu;  // std::localtime shares one buffer
    std::time_t now = std::time(nullptr);
    char buf[32] = {0};
    std::lock_guard<std::mutex> lock(mu);
    if (const std::tm* tm = std::localtime(&now)) std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", tm);
    return buf;
}

}  // namespace

void log_error(const std::string& message) {
    try {
        std::string entry = "[";
        entry += local_time_stamp();
        entry += "] ";
        entry += message;
        entry += "\n";
        entry = platform::native_line_ends(entry);
        fs::path log = user_data_dir() / "app.log";
        // Unbuffered, so the whole entry goes out in one write to a file opened for appending:
        // entries of threads that log at the same time do not interleave.
        std::ofstream out;
        out.rdbuf()->pubsetbuf(nullptr, 0);
        out.open(log, std::ios::binary | std::ios::app);
        if (out) out.write(entry.data(), static_cast<std::streamsize>(entry.size()));
    } catch (...) {
        // The error log is best effort.
    }
}

std::string make_job_dir() { return platform::make_temp_dir(kJobDirPrefix, platform::path_string(temp_folder())); }

text::Json format_via_worker(const std::string& src_path, const WorkerOptions& options) {
    std::string exe = options.executable;
    platform::RunResult r;
    std::optional<platform::FolderGuard> own_job_dir;
    try {
        std::string job_dir = options.job_dir;
        if (job_dir.empty()) {
            own_job_dir.emplace(make_job_dir());
            job_dir = own_job_dir->path();
        }
        if (exe.empty()) exe = platform::executable_path();
        platform::RunOptions ro;
        ro.timeout = options.time_limit;
        // Only the worker is killed at the time limit; a converter it started finishes on its own.
        ro.kill_descendants = false;
        // The worker writes its record and diagnostics as UTF-8 bytes itself, whatever the console's
        // code page, so its environment is ours, plus the allocator settings that suit a short job.
        ro.env_set = platform::worker_environment();
        // The job's folder is the worker's temp folder; the results folder (which lies in our temp
        // folder) is therefore named to it.
        for (auto& [name, value] : platform::temp_dir_environment(job_dir)) ro.env_set[name] = value;
        const std::string out_dir = options.output_dir.empty() ? platform::path_string(output_dir()) : options.output_dir;
        std::vector<std::string> argv = {exe, "--worker", src_path};
        if (!options.profile_path.empty()) argv.insert(argv.end(), {"--profile", options.profile_path});
        argv.insert(argv.end(), {"--output-dir", out_dir});
        r = platform::run_process(argv, ro);
    } catch (const std::exception& e) {
        return text::failure_object(std::string(kStartError) + e.what());
    }
    if (r.timed_out) return text::failure_object(kTimeoutError);
    if (!r.started) return text::failure_object(kStartError + r.error);

    std::string out = text::strip(text::decode_utf8_lenient(r.out));
    if (r.exit_code != 0 || out.empty()) {
        std::string err = text::strip(text::decode_utf8_lenient(r.err));
        log_error("worker crashed rc=" + std::to_string(r.exit_code) + " file=" + src_path + "\n" + err);
        // The log's path in the platform's own form (backslashes only on Windows).
        fs::path log = user_data_dir() / "app.log";
        text::Json j = text::failure_object("排版进程异常退出（详情见 " + platform::path_string(log.make_preferred()) + "）");
        j["detail"] = tail_chars(err, 300);
        return j;
    }
    try {
        return text::Json::parse(out);
    } catch (const std::exception&) {
    }
    // Something printed before the record (a library's stray line) is skipped.
    if (size_t brace = out.find('{'); brace != std::string::npos) {
        try {
            return text::Json::parse(out.substr(brace));
        } catch (const std::exception&) {
        }
    }
    log_error("worker bad output file=" + src_path + "\n" + tail_chars(out, 500));
    return text::failure_object(kBadOutputError);
}

}  // namespace shell
