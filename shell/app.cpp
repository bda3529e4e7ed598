#include "shell/app.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "docx/document.h"
#include "docx/zip.h"
#include "engine/default_profile.h"
#include "engine/formatter.h"
#include "platform/fs.h"
#include "platform/memory.h"
#include "platform/priority_shell.h"
#include "engine/profile_check.h"
#include "shell/format_command.h"
#include "shell/profile_store.h"
#include "text/decode.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace shell {

namespace fs = std::filesystem;

const char* const APP_NAME = "Plumeth \u00b7 Quillfast";
const char* const APP_VERSION = "1.0.0";
const char* const CONFIG_URL = QF_CONFIG_URL;

fs::path app_dir() {
    fs::path exe_dir;
    try {
        exe_dir = platform::u8path(platform::executable_path()).parent_path();
    } catch (const std::exception&) {
        exe_dir = fs::current_path();
    }
    std::error_code ec;
    if (fs::is_directory(exe_dir / "ui", ec)) return exe_dir;
    fs::path installed = exe_dir.parent_path() / "share" / "quillfast";
    if (fs::is_directory(installed / "ui", ec)) return installed;
    return exe_dir;
}

fs::path user_data_dir() {
    fs::path d = platform::u8path(platform::home_dir()) / ".plumeth";
    std::error_code ec;
    fs::create_directory(d, ec);
    return d;
}

fs::path output_dir() {
    fs::path d = platform::u8path(platform::temp_dir()) / "plumeth_output";
    std::error_code ec;
    fs::create_directories(d, ec);
    return d;
}

void _p(const std::vector<std::string>& items) {
    std::string line;
    for (size_t i = 0; i < items.size(); ++i) line += (i ? " " : "") + items[i];
    line += "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

namespace {

// Characters the statistics count as words: ideographs of the basic CJK block (U+4E00 to U+9FFF),
// ASCII letters and digits.
long long count_words(std::string_view s) {
    long long n = 0;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            n += (c >= '0' && c <= '9') || text::is_ascii_alpha(c);
            ++i;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) {
            char32_t cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                          (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
            n += cp >= 0x4E00 && cp <= 0x9FFF;
            i += 3;
        } else {
            i += (c & 0xE0) == 0xC0 ? 2 : (c & 0xF8) == 0xF0 ? 4 : 1;
        }
    }
    return n;
}

}  // namespace

std::pair<text::Json, text::Json> analyze_docx(const std::string& docx_path, size_t limit,
                                               const engine::FormatResult* found) {
    try {
        auto doc = docx::Document::open(platform::u8path(docx_path));
        return analyze_document(*doc, limit, found);
    } catch (...) {
        return {text::Json::array(), text::Json::object()};
    }
}

std::pair<text::Json, text::Json> analyze_document(const docx::Document& doc, size_t limit,
                                                   const engine::FormatResult* found) {
    constexpr size_t kPreviewChars = 300;
    try {
        text::Json preview = text::Json::array();
        long long words = 0, chars = 0, paras = 0;
        const std::vector<docx::Block> blocks = doc.blocks();
        if (found && found->roles.size() != blocks.size()) found = nullptr;
        for (size_t index = 0; index < blocks.size(); ++index) {
            const auto* para = std::get_if<docx::Paragraph>(&blocks[index]);
            if (!para) continue;
            const docx::Paragraph& p = *para;
            std::vector<docx::Run> runs = p.runs();
            std::string t;
            for (const auto& r : runs) t += r.text();
            std::string s = text::strip(t);
            if (s.empty()) continue;
            paras += 1;
            chars += static_cast<long long>(text::length(s));
            words += count_words(s);
            // The engine's role; a paragraph it gave no other role shows as body text.
            const engine::Role given = found ? found->roles[index] : engine::Role::None;
            std::string role = "body";
            if (given != engine::Role::None && given != engine::Role::Blank && given != engine::Role::Table)
                role = engine::role_name(given);
            if (preview.size() < limit) {
                // Centred and right-aligned read as such; everything else, start and end of line
                // included, reads as left.
                auto jc = p.alignment_raw();
                std::string align = "left";
                if (jc == "center")
                    align = "center";
                else if (jc == "right" || jc == "end")
                    align = "right";
                text::Json item = text::Json::object();
                // The page shows the start of a paragraph; a record stays small however long it is.
                item["t"] = text::length(s) > kPreviewChars ? text::left(s, kPreviewChars) + "…" : s;
                item["role"] = role;
                item["align"] = align;
                preview.push_back(std::move(item));
            }
        }
        text::Json stats = text::Json::object();
        stats["words"] = words;
        stats["chars"] = chars;
        stats["paras"] = paras;
        stats["pages"] = std::max(1LL, static_cast<long long>(std::nearbyint(static_cast<double>(chars) / 590.0 + 0.4)));
        stats["h1"] = found ? static_cast<long long>(found->count(engine::Role::H1)) : 0LL;
        stats["h2"] = found ? static_cast<long long>(found->count(engine::Role::H2)) : 0LL;
        return {preview, stats};
    } catch (...) {
        return {text::Json::array(), text::Json::object()};
    }
}

std::string result_name(const std::string& input_name) {
    // The stem in UTF-8 (a name in another encoding loses the bytes that are not), cut to leave room
    // for ".docx" within a file name's 255 bytes.
    std::string stem = text::left_bytes(text::decode_utf8_lenient(platform::file_stem(input_name)), 250);
    return (stem.empty() ? std::string("文档") : stem) + ".docx";
}

text::Json format_one(const std::string& src_path, std::vector<std::string>& logs) {
    return format_one(src_path, logs, engine::default_profile());
}

text::Json format_one(const std::string& src_path, std::vector<std::string>& logs, const engine::Profile& config,
                      std::unique_ptr<docx::Document>* keep_result, const fs::path& out_dir) {
    auto start = std::chrono::steady_clock::now();
    fs::path src = platform::u8path(src_path);
    std::string name = result_name(platform::path_string(src.filename()));
    fs::path dir = out_dir.empty() ? output_dir() : out_dir;
    if (!out_dir.empty()) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) throw std::runtime_error("无法创建输出文件夹 " + platform::path_string(dir) + "：" + ec.message());
    }
    fs::path out = dir / platform::u8path(name);
    engine::Formatter processor(config, [&logs](const std::string& line) {
        // Only the tail is kept; trimmed now and then, so each line costs a copy once.
        if (logs.size() >= 4 * kLogTail) logs.erase(logs.begin(), logs.end() - (kLogTail - 1));
        logs.push_back(line);
    });
    // The working copies go when the job ends, whatever its outcome; quietly, so a failure's last
    // log lines stay those of the failure.
    struct RemoveWorkingCopies {
        engine::Formatter& formatter;
        ~RemoveWorkingCopies() {
            try {
                formatter.intake.log_callback = nullptr;
                formatter.intake.remove_working_copies();
            } catch (...) {
                // Best effort: a copy that cannot be removed stays where it is.
            }
        }
    } remove_working_copies{processor};
    // The preview and statistics are read from the document just saved, while it is still in
    // memory: the same tree the file was written from, without unpacking and parsing it again.
    std::pair<text::Json, text::Json> analysis;
    processor.on_saved = [&](std::unique_ptr<docx::Document>& doc, const engine::FormatResult& found) {
        analysis = analyze_document(*doc, 80, &found);
        if (keep_result) *keep_result = std::move(doc);
    };
    processor.format_document(src_path, platform::path_string(out));
    auto& [preview, stats] = analysis;
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stats["secs"] = std::round(secs * 10.0) / 10.0;
    text::Json record = text::Json::object();
    record["ok"] = true;
    record["out"] = platform::path_string(out.make_preferred());
    record["name"] = name;
    record["preview"] = std::move(preview);
    record["stats"] = std::move(stats);
    return record;
}

size_t expected_heap_bytes(const std::string& src) {
    // A document's tree takes about 20 bytes of heap for each byte of its main part's XML, a plain
    // text about 30 for each byte. The estimate stays below that (memory made resident and not used
    // would only raise the job's peak), and at most 64 MB.
    constexpr uintmax_t kMax = 64u << 20;
    fs::path path = platform::u8path(src);
    std::error_code ec;
    uintmax_t size = fs::file_size(path, ec);
    if (ec) return 0;
    std::string ext = text::to_lower_ascii(platform::file_suffix(platform::path_string(path.filename())));
    uintmax_t estimate = size * 8;
    if (ext == ".txt" || ext == ".md") {
        estimate = size * 24;
    } else if (ext == ".docx") {
        try {
            docx::zip::Reader zip(path);
            for (const auto& e : zip.entries())
                if (e.name == "word/document.xml") estimate = e.size * 12;
        } catch (const std::exception&) {
        }
    }
    return static_cast<size_t>(std::min(estimate, kMax));
}

void worker_main(const WorkerArgs& args) {
    const std::string& src = args.src;
    // A job is background work: the interactive process that waits for it stays responsive.
    platform::lower_own_priority();
    platform::prefault_heap(expected_heap_bytes(src));
    std::vector<std::string> logs;
    text::Json record;
    // The formatted document is kept until the process ends and never freed: tearing down a tree
    // of a long document node by node took a tenth of a job's time, and the process exits right
    // after writing the record, which returns all its memory at once.
    std::unique_ptr<docx::Document> result;
    try {
        engine::Profile config = args.profile_path.empty()
                                    ? engine::default_profile()
                                    : engine::overlay_profile(read_profile_file(platform::u8path(args.profile_path)));
        record = format_one(src, logs, config, &result, platform::u8path(args.output_dir));
    } catch (const std::exception& e) {
        record = text::Json::object();
        record["ok"] = false;
        record["error"] = e.what();
        text::Json tail = text::Json::array();
        size_t from = logs.size() > kLogTail ? logs.size() - kLogTail : 0;
        for (size_t i = from; i < logs.size(); ++i) tail.push_back(logs[i]);
        record["logs"] = std::move(tail);
    }
    std::string bytes = text::dump_json(record);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
    (void)result.release();
}

std::string usage_text() {
    return "用法：\n"
           "  quillfast                       打开排版窗口（本机网页服务和应用窗口）\n"
           "  quillfast format [-o 文件夹] [--profile 设置.json] [-j 数量] [--json] 路径…\n"
           "                                  排版文件和文件夹（文件夹里的 .docx .doc .wps .txt .md 文件，\n"
           "                                  含子文件夹），结果放进 -o 指定的文件夹（默认为结果文件夹），\n"
           "                                  保持原来的子文件夹；--profile 指定设置文件（默认为保存的设置），\n"
           "                                  -j 同时排版的数量（默认为处理器核数），--json 每个结果输出一行 JSON\n"
           "  quillfast --worker 文件 [--profile 设置.json] [--output-dir 文件夹]\n"
           "                                  排版一个文件，输出一条 JSON 记录\n"
           "  quillfast --help                显示本说明\n";
}

int main(int argc, char** argv) {
    std::string mode = argc >= 2 ? argv[1] : "";
    if (mode == "--worker" && argc >= 3) {
        WorkerArgs args;
        args.src = argv[2];
        // Options after the file; anything else there is ignored.
        for (int i = 3; i + 1 < argc; ++i) {
            std::string a = argv[i];
            if (a == "--profile")
                args.profile_path = argv[++i];
            else if (a == "--output-dir")
                args.output_dir = argv[++i];
        }
        worker_main(args);
        return 0;
    }
    if (mode == "format") return format_main(std::vector<std::string>(argv + 2, argv + argc));
    if (mode == "--help") {
        std::fputs(usage_text().c_str(), stdout);
        return 0;
    }
    // Every other command line opens the window, as it always has.
    return run_interactive();
}

}  // namespace shell
