// The worker: formats one file into the results folder, reads the preview and statistics of the
// result, and prints the job's record. A worker process does one job and ends.
#include "shell/worker.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "docx/document.h"
#include "docx/zip.h"
#include "engine/default_profile.h"
#include "engine/formatter.h"
#include "engine/profile_check.h"
#include "platform/fs.h"
#include "platform/memory.h"
#include "platform/process_priority.h"
#include "shell/application.h"
#include "shell/profile_store.h"
#include "text/decode.h"
#include "text/unicode.h"

namespace shell {

namespace fs = std::filesystem;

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
                                               const engine::FormatResult* found, text::Json* elements) {
    try {
        auto doc = docx::Document::open(platform::u8path(docx_path));
        return analyze_document(*doc, limit, found, elements);
    } catch (...) {
        return {text::Json::array(), text::Json::object()};
    }
}

std::pair<text::Json, text::Json> analyze_document(const docx::Document& doc, size_t limit,
                                                   const engine::FormatResult* found, text::Json* elements) {
    constexpr size_t kPreviewChars = 300;
    if (elements) *elements = text::Json::array();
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
            // The page shows the start of a paragraph; a record stays small however long it is.
            auto cut = [&] { return text::length(s) > kPreviewChars ? text::left(s, kPreviewChars) + "…" : s; };
            if (elements && role != "body") {
                text::Json item = text::Json::object();
                item["t"] = cut();
                item["role"] = role;
                elements->push_back(std::move(item));
            }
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
                item["t"] = cut();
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
        if (elements) *elements = text::Json::array();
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
    text::Json elements = text::Json::array();
    std::vector<std::string> warnings;
    processor.on_saved = [&](std::unique_ptr<docx::Document>& doc, const engine::FormatResult& found) {
        analysis = analyze_document(*doc, 80, &found, &elements);
        warnings = found.warnings;
        // The document no longer needs its working copy: closed now, so the copy can be removed
        // below while the document is kept (Windows refuses to remove a file that is open).
        doc->close_source();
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
    record["elements"] = std::move(elements);
    if (!warnings.empty()) record["warnings"] = std::move(warnings);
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
    std::string bytes = text::json_text(record);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
    (void)result.release();
}

}  // namespace shell
