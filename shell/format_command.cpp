/*
 * Runs the format command: it parses the options, picks the profile, expands the inputs into a
 * plan of FormatItems, formats each item in a worker process on a pool of threads, and prints one
 * line per result. plan_format turns unreadable folders, missing inputs, results that would
 * overwrite their source and clashing result names into failed items, so each one gets a report
 * line instead of vanishing. The threads share an atomic index into the plan and a mutex that
 * guards the counters, the progress line and standard output. The exit status is 2 for usage
 * errors, 1 when any item failed and 0 otherwise.
 */
#include "shell/format_command.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "engine/profile_check.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "shell/application.h"
#include "shell/profile_store.h"
#include "shell/worker.h"
#include "shell/worker_process.h"
#include "text/unicode.h"

namespace shell {

namespace fs = std::filesystem;

namespace {

// The inputs the engine formats, by extension (compared without regard to case).
const char* const kSupported[] = {".docx", ".doc", ".wps", ".txt", ".md"};

bool is_supported(const fs::path& p) {
    // The suffix is lower-cased before the lookup, so "报告.DOCX" matches ".docx".
    std::string ext = text::to_lower_ascii(platform::file_suffix(platform::path_string(p.filename())));
    return std::find(std::begin(kSupported), std::end(kSupported), ext) != std::end(kSupported);
}

// Office's lock files ("~$报告.docx") sit beside open documents and are no documents.
bool is_lock_file(const fs::path& p) { return text::starts_with(platform::path_string(p.filename()), "~$"); }

fs::path absolute_normal(const fs::path& p) {
    std::error_code ec;
    // weakly_canonical resolves the part that exists and normalises the rest, so output folders
    // and results that do not exist yet still compare. On error the fallback is lexical and leaves
    // links unresolved.
    fs::path a = fs::weakly_canonical(fs::absolute(p, ec), ec);
    return ec ? fs::absolute(p).lexically_normal() : a;
}

// The key under which two result paths count as the same file: on Windows and macOS file names
// compare without regard to (ASCII) case.
std::string result_key(const fs::path& p) {
    std::string s = platform::path_string(p.lexically_normal());
    // Only ASCII letters are folded, so names differing only in the case of other letters stay
    // distinct. Os::other compares paths exactly.
    return platform::current_os() == platform::Os::other ? s : text::to_lower_ascii(s);
}

std::string shown(const fs::path& p) {
    // make_preferred changes its object in place, hence the copy; on Windows it turns forward
    // slashes into backslashes.
    fs::path copy = p;
    return platform::path_string(copy.make_preferred());
}

void print_usage_error(const std::string& message) {
    // The message goes to stderr followed by the whole usage text.
    std::string text = "quillfast format：" + message + "\n\n" + usage_text();
    std::fputs(text.c_str(), stderr);
}

// One line for a record, as a person reads it; the engine's last lines follow a failure.
std::string result_line(const std::string& input, const text::Json& rec) {
    if (rec.value("ok", false) == true) {
        std::string line = "完成：" + input + " → " + rec.value("out", std::string());
        const text::Json& s = rec.contains("stats") ? rec["stats"] : text::Json::object();
        // Statistics are shown only when "paras" is present. Missing parts default to 0
        // characters, 1 page and 0 seconds, and dump() prints numbers without quotes.
        if (s.is_object() && s.contains("paras")) {
            line += "（" + s["paras"].dump() + " 段，" + s.value("chars", text::Json(0)).dump() + " 字，约 " +
                    s.value("pages", text::Json(1)).dump() + " 页，" + s.value("secs", text::Json(0)).dump() + " 秒）";
        }
        return line + "\n";
    }
    // A record without an error text gets a generic one. Each log line that is a string follows,
    // indented four blanks, and other values are skipped.
    std::string line = "失败：" + input + "：" + rec.value("error", std::string("排版失败")) + "\n";
    if (rec.contains("logs") && rec["logs"].is_array())
        for (const auto& l : rec["logs"])
            if (l.is_string()) line += "    " + l.get<std::string>() + "\n";
    return line;
}

// Why a folder could not be read, in words for the user.
std::string folder_error(const std::error_code& ec) {
    // Both permission codes map to the same user message; any other code shows its system message.
    if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted)
        return "无法读取文件夹：没有读取权限，其中的文件未排版";
    return "无法读取文件夹：" + ec.message() + "，其中的文件未排版";
}

// Collects the supported files below `root` into `found`, leaving out the output folder
// (`out_abs`) and not following links to folders. Gives each folder that could not be read, with
// the reason.
std::vector<std::pair<fs::path, std::string>> find_documents(const fs::path& root, const fs::path& out_abs,
                                                             std::vector<fs::path>& found) {
    std::vector<std::pair<fs::path, std::string>> unreadable;
    // An explicit stack replaces recursion, so the visiting order is arbitrary; plan_format sorts
    // the results.
    std::vector<fs::path> pending{root};
    while (!pending.empty()) {
        fs::path dir = std::move(pending.back());
        pending.pop_back();
        std::error_code ec;
        // A failure to open a folder or to advance within it ends that folder's loop and records
        // it as unreadable. Files found before a failed step stay in the list.
        fs::directory_iterator it(dir, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            const fs::directory_entry& e = *it;
            std::error_code fec;
            // A link to a folder is neither descended into nor collected, because is_regular_file
            // follows it to a folder. A link to a supported file is collected.
            if (e.is_directory(fec) && !e.is_symlink(fec)) {
                // The output folder inside an input folder holds results, not inputs.
                if (absolute_normal(e.path()) != out_abs) pending.push_back(e.path());
                continue;
            }
            // Lock files are skipped even though their extension is supported.
            if (!e.is_regular_file(fec) || !is_supported(e.path()) || is_lock_file(e.path())) continue;
            found.push_back(e.path());
        }
        if (ec) unreadable.emplace_back(dir, folder_error(ec));
    }
    return unreadable;
}

}  // namespace

std::vector<FormatItem> plan_format(const std::vector<std::string>& inputs, const fs::path& out_root) {
    std::vector<FormatItem> items;
    const fs::path out_abs = absolute_normal(out_root);
    for (const std::string& input : inputs) {
        fs::path path = platform::u8path(input);
        std::error_code ec;
        // The error_code overload makes an unreadable status count as not existing, which ends in
        // the "cannot find" item below.
        fs::file_status st = fs::status(path, ec);
        if (fs::is_directory(st)) {
            std::vector<fs::path> found;
            // A folder that cannot be read (the given one or one below it) is a failure of its own:
            // its files would otherwise be left out without a word.
            for (const auto& [dir, error] : find_documents(path, out_abs, found)) {
                FormatItem bad;
                bad.src = dir;
                bad.error = error;
                items.push_back(bad);
            }
            // Sorting makes the processing order, and so which clashing file keeps its result
            // name, the same on every run.
            std::sort(found.begin(), found.end());
            for (const fs::path& f : found) {
                FormatItem item;
                item.src = f;
                // With the input /in, the file /in/a/b/x.docx and the root /out, the relative
                // parent is a/b, giving /out/a/b. A file directly in /in gives ".", which
                // normalises to the root itself.
                item.out_dir = (out_root / f.parent_path().lexically_relative(path)).lexically_normal();
                items.push_back(item);
            }
        } else if (fs::exists(st)) {
            FormatItem item;
            item.src = path;
            item.out_dir = out_root;
            items.push_back(item);
        } else {
            FormatItem bad;
            bad.src = path;
            bad.error = "找不到这个文件或文件夹";
            items.push_back(bad);
        }
    }
    // Each result name is taken by the first input that writes it.
    std::map<std::string, fs::path> taken;
    // Items already failed are skipped, so they never claim a result name. The first claim follows
    // the input order, then the sorted order within each folder.
    for (FormatItem& item : items) {
        if (!item.error.empty()) continue;
        fs::path result = item.out_dir / platform::u8path(result_name(platform::path_string(item.src.filename())));
        // The result landing on the source itself is caught on resolved paths, for instance when
        // -o names the source's own folder.
        if (absolute_normal(result) == absolute_normal(item.src)) {
            item.error = "结果 " + shown(result) + " 会覆盖原文件，请用 -o 指定另一个输出文件夹";
            continue;
        }
        // emplace keeps the first claimant. On Windows and macOS the key is case-folded, so
        // "A.docx" and "a.docx" clash there.
        auto [at, fresh] = taken.emplace(result_key(absolute_normal(result)), item.src);
        if (!fresh)
            item.error = "结果 " + shown(result) + " 与 " + shown(at->second) + " 的结果重名，未排版（请分开排版或改名）";
    }
    return items;
}

int format_main(const std::vector<std::string>& args) {
    platform::use_utf8_console();
    std::string out_dir, profile_arg;
    bool json = false, profile_given = false;
    // hardware_concurrency may return 0; the max keeps at least one job.
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::string> paths;
    bool options_done = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Consumes the next argument by advancing the loop index. It gives nullptr, after printing
        // the usage error, when the option is last.
        auto value = [&](const char* name) -> const std::string* {
            if (i + 1 >= args.size()) {
                print_usage_error(std::string(name) + " 后面缺少参数");
                return nullptr;
            }
            return &args[++i];
        };
        // Arguments that are empty, do not start with '-', or are a lone "-" are paths, and so is
        // everything after "--".
        if (options_done || a.empty() || a[0] != '-' || a == "-") {
            paths.push_back(a);
        } else if (a == "--") {
            options_done = true;
        } else if (a == "-o" || a == "--output") {
            const std::string* v = value("-o");
            if (!v) return 2;
            out_dir = *v;
        } else if (a == "--profile") {
            const std::string* v = value("--profile");
            if (!v) return 2;
            profile_arg = *v;
            profile_given = true;
        } else if (a == "-j" || (a.size() > 2 && text::starts_with(a, "-j"))) {
            std::string n = a.size() > 2 ? a.substr(2) : "";
            if (n.empty()) {
                const std::string* v = value("-j");
                if (!v) return 2;
                n = *v;
            }
            // At most three digits keeps std::stoi from overflowing, and the lower bound rejects
            // "0" and "000", so the range is 1 to 999.
            bool digits = !n.empty() && n.size() <= 3 && std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (!digits || std::stoi(n) < 1) {
                print_usage_error("-j 应为 1 到 999 之间的整数，收到“" + n + "”");
                return 2;
            }
            jobs = static_cast<unsigned>(std::stoi(n));
        } else if (a == "--json") {
            json = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(usage_text().c_str(), stdout);
            return 0;
        } else {
            print_usage_error("未知的选项 " + a);
            return 2;
        }
    }
    if (paths.empty()) {
        print_usage_error("没有给出要排版的文件或文件夹");
        return 2;
    }

    // The profile: the one given, else the saved one (a damaged saved file means the defaults).
    WorkerOptions worker;
    if (profile_given) {
        fs::path p = absolute_normal(platform::u8path(profile_arg));
        try {
            // The given profile is read once only to check it; an unreadable or invalid file stops
            // the command with status 1 before anything is formatted.
            read_profile_file(p);
        } catch (const std::exception& e) {
            std::fputs((std::string(e.what()) + "\n").c_str(), stderr);
            return 1;
        }
        // The worker gets the absolute path.
        worker.profile_path = platform::path_string(p);
    } else {
        SavedProfile saved = load_saved_profile();
        std::error_code ec;
        // A damaged saved profile prints its warning and leaves profile_path empty, which means
        // the defaults. Only a saved file that exists is passed on.
        if (saved.warning)
            std::fputs((*saved.warning + "\n").c_str(), stderr);
        else if (fs::exists(saved_profile_path(), ec))
            worker.profile_path = platform::path_string(saved_profile_path());
    }

    // Without -o, results go to the results folder; a given folder is made absolute and
    // normalised.
    fs::path out_root = out_dir.empty() ? output_dir() : absolute_normal(platform::u8path(out_dir));
    std::vector<FormatItem> items = plan_format(paths, out_root);
    // Every missing or unreadable input yields an item, so the plan is empty only when every input
    // is a readable folder without supported files.
    if (items.empty()) {
        std::fputs("没有找到可以排版的文件（.docx .doc .wps .txt .md）\n", stderr);
        return 1;
    }

    // "\r\x1b[K" moves to the start of the line and erases it, so the progress line is redrawn in
    // place; this happens only when stderr is a terminal.
    const bool progress = platform::stderr_is_terminal();
    const size_t total = items.size();
    std::mutex mu;
    size_t done = 0, failed = 0;
    std::string current;
    auto show_progress = [&] {
        if (!progress) return;
        std::string line = "\r\x1b[K排版中 " + std::to_string(done) + "/" + std::to_string(total);
        if (!current.empty()) line += "：" + current;
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    };
    // Under the mutex it counts the result, erases the progress line, writes the result line and
    // redraws progress. Any record whose "ok" is not true counts as failed.
    auto report = [&](const FormatItem& item, text::Json rec) {
        std::string input = platform::path_string(item.src);
        std::lock_guard<std::mutex> lock(mu);
        ++done;
        if (rec.value("ok", false) != true) ++failed;
        if (progress) std::fputs("\r\x1b[K", stderr);
        std::string line;
        if (json) {
            text::Json out = text::Json::object();
            out["src"] = input;
            // The record's keys are copied after "src", so a "src" in the record would replace the
            // input path.
            for (auto it = rec.begin(); it != rec.end(); ++it) out[it.key()] = it.value();
            line = text::json_text(out) + "\n";
        } else {
            line = result_line(input, rec);
        }
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
        show_progress();
    };

    std::atomic<size_t> next{0};
    auto work = [&] {
        for (;;) {
            // The atomic post-increment gives each index to exactly one thread.
            size_t i = next++;
            if (i >= items.size()) return;
            const FormatItem& item = items[i];
            // Items that failed in planning are reported without starting a worker.
            if (!item.error.empty()) {
                text::Json rec = text::Json::object();
                rec["ok"] = false;
                rec["error"] = item.error;
                report(item, rec);
                continue;
            }
            {
                // With several threads, the progress line names only the most recently started
                // file.
                std::lock_guard<std::mutex> lock(mu);
                current = platform::path_string(item.src);
                show_progress();
            }
            // Each item gets its own copy of the shared options, with its own output folder.
            WorkerOptions o = worker;
            o.output_dir = platform::path_string(item.out_dir);
            report(item, format_via_worker(platform::path_string(absolute_normal(item.src)), o));
        }
    };
    std::vector<std::thread> threads;
    // No more threads than items. The calling thread is one of them, so only n−1 threads are
    // started.
    unsigned n = std::min<unsigned>(jobs, static_cast<unsigned>(total));
    for (unsigned t = 1; t < n; ++t) threads.emplace_back(work);
    work();
    for (auto& t : threads) t.join();
    // The progress line is cleared before the summary.
    if (progress) std::fputs("\r\x1b[K", stderr);
    // The summary goes to stderr, and only in text mode, so standard output keeps exactly one line
    // per result.
    if (!json) {
        std::string sum = "共 " + std::to_string(total) + " 个文件：成功 " + std::to_string(total - failed) + " 个" +
                          (failed ? "，失败 " + std::to_string(failed) + " 个" : "") + "\n";
        std::fputs(sum.c_str(), stderr);
    }
    return failed ? 1 : 0;
}

}  // namespace shell
