// The engine frame: construction, the profile readers, working copies, the intake dispatcher and
// the pipeline of format_document: intake, opening, the list of stages, saving.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <tuple>

#include "engine/dravik_core.h"
#include "platform/fs.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace engine {

namespace fs = std::filesystem;

// The three blank-line mode labels. _normalize_blank_line_mode always returns one of these exact
// strings, and the constructor sets remove_blank_lines only for BLANK_LINE_MODE_DELETE_SINGLE.
const std::string BLANK_LINE_MODE_PRESERVE = "不改动任何空行";
const std::string BLANK_LINE_MODE_DELETE_SINGLE = "删除单个空行，多个空行保留至1个空行";
const std::string BLANK_LINE_MODE_KEEP_SINGLE = "保留单个空行，多个空行保留至1个空行";
// The known labels that _normalize_blank_line_mode compares first. A string equal to one of them
// is returned as the list's own element.
const std::vector<std::string> BLANK_LINE_MODE_OPTIONS = {BLANK_LINE_MODE_PRESERVE, BLANK_LINE_MODE_DELETE_SINGLE,
                                                          BLANK_LINE_MODE_KEEP_SINGLE};
const std::string DEFAULT_BLANK_LINE_MODE = BLANK_LINE_MODE_DELETE_SINGLE;

// Defined with the automation code: the manager an engine makes for itself.
std::shared_ptr<office::OfficeAutomation> make_com_manager(const LogCallback& log);

namespace {

using text::truthy;

// Text for error messages: a string is shown as it is, without the quotes its serialised form
// would carry; any other value is shown serialised.
std::string describe(const Config& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

}  // namespace

// 1440 twips to the inch and 2.54 cm to the inch. For example, 1 cm gives 566.93, which rounds to
// 567, and 2.54 cm gives 1440.
long cm_to_twips(double cm) { return static_cast<long>(std::nearbyint(cm * 1440.0 / 2.54)); }
// 20 twips to the point: 10.5 pt gives 210 and 16 pt gives 320.
long pt_to_twips(double pt) { return static_cast<long>(std::nearbyint(pt * 20.0)); }

// Cuts first and replaces afterwards, so a line feed inside the first n characters becomes a blank
// and the preview keeps its length.
std::string preview_text(const std::string& s, size_t n) { return text::replace_all(text::left(s, n), "\n", " "); }

WordProcessor::WordProcessor(const Config& config_, LogCallback log_callback_, bool remove_blank_lines_arg,
                             const Config& blank_line_mode_arg, std::shared_ptr<office::OfficeAutomation> com_manager_,
                             std::optional<std::string> soffice_path_, double soffice_timeout_)
    : config(config_),
      sys_temp_dir(fs::temp_directory_path()),
      log_callback(std::move(log_callback_)),
      soffice_path(std::move(soffice_path_)),
      soffice_timeout(soffice_timeout_) {
    // A given automation object is shared as it is. Only when none is passed does the processor
    // make its own and record that it owns it.
    if (com_manager_) {
        com_manager = std::move(com_manager_);
    } else {
        com_manager = make_com_manager(log_callback);
        _owns_com_manager = true;
    }
    // An argument that is null, empty, false or zero leaves the choice to the profile.
    Config chosen = truthy(blank_line_mode_arg)
                        ? blank_line_mode_arg
                        : (config.is_object() && config.contains("blank_line_mode") ? config["blank_line_mode"]
                                                                                      : Config(nullptr));
    // The mode comes from the argument or the profile's value; the flag matters only when neither
    // gives a usable mode. Null argument and no profile key: Config(nullptr) goes in, so
    // remove_blank_lines_arg decides.
    blank_line_mode = _normalize_blank_line_mode(chosen, remove_blank_lines_arg);
    // Taken from the settled mode, not from the argument. A true flag with a profile mode of
    // "keep_single" still ends with remove_blank_lines false.
    remove_blank_lines = blank_line_mode == BLANK_LINE_MODE_DELETE_SINGLE;
}

// Checks the exact labels first, then the English aliases, then booleans. A boolean never yields
// PRESERVE: only a string can. Null, numbers and unknown strings all fall through to the flag, so
// "compress" gives keep-single but "Compress" falls through.
std::string WordProcessor::_normalize_blank_line_mode(const Config& mode, bool remove_blank_lines_flag) {
    if (mode.is_string()) {
        const std::string& m = mode.get_ref<const std::string&>();
        for (const auto& known : BLANK_LINE_MODE_OPTIONS)
            if (m == known) return known;
        if (m == "preserve" || m == "none") return BLANK_LINE_MODE_PRESERVE;
        if (m == "delete_single" || m == "remove_single") return BLANK_LINE_MODE_DELETE_SINGLE;
        if (m == "keep_single" || m == "compress") return BLANK_LINE_MODE_KEEP_SINGLE;
    } else if (mode.is_boolean()) {
        return mode.get<bool>() ? BLANK_LINE_MODE_DELETE_SINGLE : BLANK_LINE_MODE_KEEP_SINGLE;
    }
    return remove_blank_lines_flag ? BLANK_LINE_MODE_DELETE_SINGLE : BLANK_LINE_MODE_KEEP_SINGLE;
}

// Returns a double, or `fallback` untouched; the fallback itself is not checked, which is why
// cfg_float tests is_number again. " 2.5 " gives 2.5, true gives 1.0, "2,5" and "" give the
// fallback.
Config WordProcessor::_config_float(const Config& cfg, const std::string& key, const Config& fallback) {
    Config value = cfg.is_object() && cfg.contains(key) ? cfg[key] : fallback;
    if (value.is_string() && value.get_ref<const std::string&>().empty()) return fallback;
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) {
        std::string s = text::strip(value.get_ref<const std::string&>());
        // A decimal number with optional sign, fraction and exponent; nothing else may follow.
        static const text::Regex number(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$|^[+-]?(inf|infinity|nan)$)",
                                        text::Regex::IGNORECASE);
        // Only ASCII text reaches the pattern and strtod, so every string that passes is one
        // strtod reads to its end.
        bool ascii = true;
        for (unsigned char c : s) ascii &= c < 0x80;
        // strtod reads "inf", "infinity" and "nan" in any letter case, matching the pattern's
        // IGNORECASE alternatives.
        if (ascii && !s.empty() && number.fullmatch(s)) return std::strtod(s.c_str(), nullptr);
    }
    return fallback;
}

// Strict reader: a missing key or a non-number throws EngineError naming the key. Booleans count
// as 1 and 0, but numeric strings are refused here, unlike in cfg_float.
double WordProcessor::cfg_number(const std::string& key) const {
    if (!config.is_object() || !config.contains(key)) throw EngineError("格式配置缺少必需的项“" + key + "”。");
    const Config& v = config[key];
    if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
    if (!v.is_number()) throw EngineError("格式配置项“" + key + "”应为数字，实际为：" + describe(v));
    return v.get<double>();
}

std::string WordProcessor::cfg_text(const std::string& key) const {
    if (!config.is_object() || !config.contains(key)) throw EngineError("格式配置缺少必需的项“" + key + "”。");
    const Config& v = config[key];
    if (!v.is_string()) throw EngineError("格式配置项“" + key + "”应为文字，实际为：" + describe(v));
    return v.get<std::string>();
}

// A missing key throws; any present value, null included, is judged by text::truthy.
bool WordProcessor::cfg_flag(const std::string& key) const {
    if (!config.is_object() || !config.contains(key)) throw EngineError("格式配置缺少必需的项“" + key + "”。");
    return truthy(config[key]);
}

// Only a missing key gives `absent`; a key present with null is still passed through text::truthy.
bool WordProcessor::cfg_flag_or(const std::string& key, bool absent) const {
    if (!config.is_object() || !config.contains(key)) return absent;
    return truthy(config[key]);
}

// Never throws for a bad or missing value: each failure ends at `fallback`.
double WordProcessor::cfg_float(const std::string& key, double fallback) const {
    Config v = _config_float(config, key, fallback);
    return v.is_number() ? v.get<double>() : fallback;
}

// Without a callback every message is silently dropped.
void WordProcessor::_log(const std::string& message) const {
    if (log_callback) log_callback(message);
}

// The blocks in body order. PassState keeps this list once, and roles and the stages' index sets
// refer to positions in it.
std::vector<docx::Block> WordProcessor::_iter_block_items(const docx::Document& doc) { return doc.blocks(); }

std::string WordProcessor::_make_temp_docx_path(const std::string& prefix, const std::string& base_name) {
    // Every run of characters that file names cannot hold on some system (<>:"/\|?* and the
    // control characters) becomes one "_".
    std::string safe;
    bool in_run = false;
    // in_run carries over from the previous character, so a whole run of bad characters yields one
    // "_": "a<>b" becomes "a_b".
    for (char ch : base_name) {
        unsigned char u = static_cast<unsigned char>(ch);
        bool bad = u < 0x20 || std::string_view(R"(<>:"/\|?*)").find(ch) != std::string_view::npos;
        if (!bad) safe += ch;
        else if (!in_run) safe += '_';
        in_run = bad;
    }
    // Blanks, dots and underscores are stripped at both ends. A name left empty, such as "...",
    // becomes "document".
    safe = text::strip_chars(safe, U" ._");
    if (safe.empty()) safe = "document";
    // At most 80 characters and 120 bytes: the whole name stays well within the 255 bytes a file
    // name may have, however long the user's name is and whatever its script.
    safe = text::left_bytes(text::left(safe, 80), 120);
    // The process id and the random suffix keep names apart between processes and between calls
    // with the same base name.
    std::string name = "~temp_" + prefix + "_" + safe + "_" + std::to_string(platform::process_id()) + "_" +
                       platform::random_suffix(8) + ".docx";
    std::string path = platform::path_string(sys_temp_dir / platform::u8path(name));
    // The path is recorded before any file exists, so cleanup also covers a copy that failed
    // halfway; _cleanup_temp_files checks existence first.
    temp_files.push_back(path);
    return path;
}

// Never throws: a missing file is skipped without a message, a failed check or removal is logged
// as a warning, and the list is cleared in every case.
void WordProcessor::_cleanup_temp_files() {
    if (temp_files.empty()) return;
    _log("正在清理本轮临时文件...");
    for (const std::string& path : temp_files) {
        std::error_code ec;
        fs::path p = platform::u8path(path);
        bool exists = fs::exists(p, ec);
        if (!ec && exists) fs::remove(p, ec);
        if (ec)
            _log("  > 警告：删除临时文件 " + path + " 失败: " + ec.message());
        else if (exists)
            _log("  > 临时文件 " + platform::path_string(p.filename()) + " 已删除");
    }
    temp_files.clear();
}

void WordProcessor::_require_regular_file(const std::string& path) {
    std::error_code ec;
    // With the error code form, a status that cannot be read is reported as file not found.
    fs::file_status st = fs::status(platform::u8path(path), ec);
    if (!fs::exists(st)) throw EngineError("找不到文件：" + path);
    // Folders, pipes and devices are refused here, before any copy or conversion tries to open
    // them.
    if (!fs::is_regular_file(st))
        throw EngineError("无法处理“" + path + "”：它不是普通文件（而是文件夹、管道或设备），无法作为文档打开。");
}

std::pair<std::string, bool> WordProcessor::convert_to_docx(const std::string& input_path) {
    fs::path in = platform::u8path(input_path);
    const std::string file_name = platform::path_string(in.filename());
    const std::string base = platform::file_stem(file_name);
    // The suffix is lower-cased, so ".DOCX" and ".Doc" take the same branches as their lower-case
    // forms.
    const std::string ext = text::to_lower_ascii(platform::file_suffix(file_name));

    if (ext == ".docx") {
        _log("检测到 .docx 文件，正在创建安全的处理副本...");
        std::string working = _make_temp_docx_path("copy", base);
        _require_regular_file(input_path);
        try {
            // Permission bits and time stamps travel with the copy.
            platform::copy_file_with_metadata(input_path, working);
        } catch (const std::exception& e) {
            throw EngineError("无法读取文件“" + input_path + "”：" + e.what());
        }
        _log("  > 副本创建成功: " + platform::path_string(platform::u8path(working).filename()));
        // A .docx copy is never marked as text-derived, so colour and automation preprocessing
        // stay on for it.
        return {working, false};
    }

    // One working path serves every branch below. It is recorded for cleanup even when the
    // extension then turns out to be unsupported.
    std::string working = _make_temp_docx_path("converted", base);
    if (ext == ".txt") {
        _log("检测到 .txt 文件，正在创建 .docx...");
        // The text and Markdown converters return the pair themselves, and it is passed on
        // unchanged.
        return _convert_txt_to_docx(input_path, working);
    }
    if (ext == ".md") {
        _log("检测到 .md 文件，正在清理 Markdown 标记并创建 .docx...");
        return _convert_md_to_docx(input_path, working);
    }
    if (ext == ".wps" || ext == ".doc") {
        _log("正在转换 " + ext + " 文件为 .docx...");
        _require_regular_file(input_path);
        // Office automation is tried first. Its failure is logged and LibreOffice is tried next;
        // errors from LibreOffice propagate to the caller.
        if (_com_available()) {
            try {
                _convert_legacy_with_com(input_path, working);
                return {working, false};
            } catch (const std::exception& e) {
                _log(std::string("  > WPS/Word 转换失败，尝试使用 LibreOffice 兜底: ") + e.what());
            }
        } else {
            _log("  > " + unavailable_message(ext));
        }
        _convert_legacy_with_soffice(input_path, working);
        return {working, false};
    }
    throw EngineError("不支持的文件格式: " + ext);
}

// apply_color is off for text-derived documents. all_blocks is read once here, so blocks added
// later by a stage have no index.
PassState::PassState(docx::Document& document, bool from_txt)
    : doc(&document),
      all_blocks(WordProcessor::_iter_block_items(document)),
      is_from_txt(from_txt),
      apply_color(!from_txt) {}

// Built once and run in this order. The second field marks the stages that work on the whole
// document, which block_stages_only skips: punctuation, tables, page_setup and chars_per_line.
const std::vector<Stage>& WordProcessor::stages() {
    static const std::vector<Stage> list = {
        {"punctuation", true,
         [](const WordProcessor& wp, PassState& st) {
             if (!wp.cfg_flag_or("normalize_punctuation", false)) return;
             int changed = wp._normalize_document_symbols(*st.doc);
             wp._log("符号标准化完成，共修复 " + std::to_string(changed) + " 个段落/表格单元格。");
         }},
        {"official_elements", false,
         [](const WordProcessor& wp, PassState& st) { wp._format_official_elements(st); }},
        {"captions", false,
         [](const WordProcessor& wp, PassState& st) {
             // Text-derived documents get no caption scan.
             if (!st.is_from_txt) wp._scan_captions(st);
         }},
        {"titles", false,
         [](const WordProcessor& wp, PassState& st) {
             // title_lines reads the lists filled here, so it has to run after this stage.
             std::tie(st.titles, st.subtitles) =
                 wp._find_title_and_subtitle_paragraphs(st.all_blocks, st.is_from_txt, st.title_search_start);
             wp._settle_titles(st, st.titles, st.subtitles);
             // The title and subtitle indices are recorded in processed_indices and title_indices
             // for the later stages.
             for (size_t i : st.titles) st.processed_indices.insert(i), st.title_indices.insert(i);
             for (size_t i : st.subtitles) st.processed_indices.insert(i), st.title_indices.insert(i);
         }},
        {"title_lines", false,
         [](const WordProcessor& wp, PassState& st) {
             wp._log("预扫描完成，开始逐段格式化...");
             // cfg_flag throws EngineError when the profile lacks set_outline, even though
             // format_heading reads the same key later.
             wp._log(wp.cfg_flag("set_outline") ? "【大纲级别设置已启用】" : "【大纲级别设置已禁用】");
             wp._format_title_lines(st, st.titles, st.subtitles);
         }},
        {"paragraphs", false, [](const WordProcessor& wp, PassState& st) { wp._format_paragraphs(st); }},
        {"tables", true, [](const WordProcessor& wp, PassState& st) { wp._format_tables(*st.doc, st.apply_color); }},
        {"page_setup", true,
         [](const WordProcessor& wp, PassState& st) { wp._apply_page_setup(*st.doc, st.is_from_txt); }},
        // After the page setup: it follows each section's final text width.
        {"chars_per_line", true, [](const WordProcessor& wp, PassState& st) { wp._apply_chars_per_line(st); }},
    };
    return list;
}

void WordProcessor::run_stages(PassState& st, const StageFilter& filter) const {
    const auto& list = stages();
    // Every left-out name is checked before any stage runs, so a misspelt name throws before the
    // document is touched.
    for (std::string_view name : filter.left_out) {
        bool known = std::any_of(list.begin(), list.end(), [&](const Stage& s) { return s.name == name; });
        if (!known) throw std::invalid_argument("no pipeline stage is named " + std::string(name));
    }
    for (const Stage& s : list) {
        if (filter.block_stages_only && s.whole_document) continue;
        if (filter.left_out.count(s.name)) continue;
        s.run(*this, st);
    }
}

void WordProcessor::format_document(const std::string& input_path, const std::string& output_path) {
    // Intake: a working copy in .docx form.
    auto [working, is_from_txt] = convert_to_docx(input_path);
    // Automation clean-up of documents.
    if (!is_from_txt) _preprocess_com_tasks(working);
    // The input's own file name is passed, not the temporary copy's name.
    auto doc = docx::Document::open(platform::u8path(working), docx::Document::kDefaultMaxPartBytes,
                                    platform::path_string(platform::u8path(input_path).filename()), is_from_txt);
    PassState st(*doc, is_from_txt);
    run_stages(st, stage_filter);
    // Blocks that no stage gave a role get Role::None, so roles holds exactly one entry per block
    // of all_blocks.
    st.roles.resize(st.all_blocks.size(), Role::None);
    roles = std::move(st.roles);
    _log("正在保存最终文档...");
    doc->save(platform::u8path(output_path));
    // Runs only after the save has returned, so the callback sees a document already written to
    // output_path.
    if (on_saved) on_saved(doc);
}

}  // namespace engine
