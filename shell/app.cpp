#include "shell/app.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "docx/document.h"
#include "docx/zip.h"
#include "engine/dravik_config.h"
#include "engine/dravik_core.h"
#include "platform/fs.h"
#include "platform/memory.h"
#include "platform/priority_shell.h"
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

std::string file_stem(const std::string& name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot == name.size() - 1) return name;
    return name.substr(0, dot);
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

std::pair<text::Json, text::Json> analyze_docx(const std::string& docx_path, size_t limit) {
    try {
        auto doc = docx::Document::open(text::path_from_utf8(docx_path));
        return analyze_document(*doc, limit);
    } catch (...) {
        return {text::Json::array(), text::Json::object()};
    }
}

std::pair<text::Json, text::Json> analyze_document(const docx::Document& doc, size_t limit) {
    try {
        text::Json preview = text::Json::array();
        long long words = 0, chars = 0, paras = 0, h1 = 0, h2 = 0;
        for (const docx::Paragraph& p : doc.paragraphs()) {
            std::vector<docx::Run> runs = p.runs();
            std::string t;
            for (const auto& r : runs) t += r.text();
            std::string s = text::strip(t);
            if (s.empty()) continue;
            paras += 1;
            chars += static_cast<long long>(text::length(s));
            words += count_words(s);
            bool title = false, has_h1 = false, has_h2 = false;
            for (const auto& r : runs) {
                auto f = r.font_name();
                if (!f || f->empty()) continue;
                if (*f == "方正小标宋简体" || *f == "方正小标宋_GBK") title = true;
                if (f->find("黑体") != std::string::npos) has_h1 = true;
                if (f->find("楷体") != std::string::npos) has_h2 = true;
            }
            std::string role = "body";
            if (title) {
                role = "title";
            } else if (has_h1) {
                role = "h1";
                ++h1;
            } else if (has_h2) {
                role = "h2";
                ++h2;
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
                item["t"] = s;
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
        stats["h1"] = h1;
        stats["h2"] = h2;
        return {preview, stats};
    } catch (...) {
        return {text::Json::array(), text::Json::object()};
    }
}

text::Json format_one(const std::string& src_path, std::vector<std::string>& logs) {
    return format_one(src_path, logs, engine::DEFAULT_CONFIG());
}

text::Json format_one(const std::string& src_path, std::vector<std::string>& logs, const engine::Config& config,
                      std::unique_ptr<docx::Document>* keep_result) {
    auto start = std::chrono::steady_clock::now();
    fs::path src = text::path_from_utf8(src_path);
    std::string name = file_stem(text::path_utf8(src.filename())) + ".docx";
    fs::path out = output_dir() / text::path_from_utf8(name);
    engine::WordProcessor processor(config, [&logs](const std::string& line) { logs.push_back(line); });
    // The preview and statistics are read from the document just saved, while it is still in
    // memory: the same tree the file was written from, without unpacking and parsing it again.
    std::pair<text::Json, text::Json> analysis;
    processor.on_saved = [&](std::unique_ptr<docx::Document>& doc) {
        analysis = analyze_document(*doc);
        if (keep_result) *keep_result = std::move(doc);
    };
    processor.format_document(src_path, text::path_utf8(out));
    auto& [preview, stats] = analysis;
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stats["secs"] = std::round(secs * 10.0) / 10.0;
    text::Json record = text::Json::object();
    record["ok"] = true;
    record["out"] = text::path_utf8(out.make_preferred());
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
    fs::path path = text::path_from_utf8(src);
    std::error_code ec;
    uintmax_t size = fs::file_size(path, ec);
    if (ec) return 0;
    std::string ext = text::to_lower_ascii(text::path_utf8(path.extension()));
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

void worker_main(const std::string& src) {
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
        record = format_one(src, logs, engine::DEFAULT_CONFIG(), &result);
    } catch (const std::exception& e) {
        record = text::Json::object();
        record["ok"] = false;
        record["error"] = e.what();
        text::Json tail = text::Json::array();
        size_t from = logs.size() > 5 ? logs.size() - 5 : 0;
        for (size_t i = from; i < logs.size(); ++i) tail.push_back(logs[i]);
        record["logs"] = std::move(tail);
    }
    std::string bytes = text::dump_json(record);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
    (void)result.release();
}

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--worker") {
        worker_main(argv[2]);
        return 0;
    }
    return run_interactive();
}

}  // namespace shell
