/*
 * Checks a user's changes to the formatting profile against the default profile, which decides
 * which keys exist and what kind each takes. check_profile_changes picks a checker from the
 * default's kind: switches must be booleans, numbers go through number_rule's range, and texts
 * through the font-name, length and option rules. blank_line_mode has its own checker. Each
 * failure goes through fail, which throws ProfileError naming the key by its Chinese label where
 * one exists. read_profile_text adds the UTF-8 and JSON checks in front, and overlay_profile lays
 * checked changes over the defaults.
 */
#include "engine/profile_check.h"

#include <cmath>
#include <sstream>

#include "engine/default_profile.h"
#include "text/decode.h"
#include "text/unicode.h"

namespace engine {

namespace {

// Longest font name or other text a profile may hold, in characters.
constexpr size_t kMaxFontNameChars = 100;
// Both limits count characters with text::length, not bytes, so a Chinese font name may take up to
// 100 characters whatever its UTF-8 size.
constexpr size_t kMaxTextChars = 200;

// Tab, line feed and carriage return are below 0x20, so they count as control characters too.
bool has_control_character(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// Default stream formatting, so 72 prints as "72" and 0.5 as "0.5" in range messages.
std::string number_text(double v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

// "“正文字号”（body_size）" or "body_size" for a key without a Chinese name.
std::string key_name(const std::string& key) {
    std::string label = profile_key_label(key);
    return label == key ? key : "“" + label + "”（" + key + "）";
}

// Never returns, which lets checkers call it in place of a return on their failing paths.
[[noreturn]] void fail(const std::string& key, const std::string& what) {
    throw ProfileError("设置项" + key_name(key) + what);
}

std::string kind_text(const Profile& v) {
    if (v.is_boolean()) return "开关";
    if (v.is_number()) return "数字";
    if (v.is_string()) return "文字";
    if (v.is_null()) return "空值";
    if (v.is_array()) return "列表";
    return "对象";
}

Profile check_number(const std::string& key, const Profile& v) {
    if (!v.is_number()) fail(key, "应为数字，收到的是" + kind_text(v));
    double x = v.get<double>();
    NumberRule r = number_rule(key);
    std::string range = number_text(r.min) + "–" + number_text(r.max) + (r.unit.empty() ? "" : " " + r.unit);
    if (r.zero_allowed) range = "0 或 " + range;
    bool ok = std::isfinite(x) && ((x >= r.min && x <= r.max) || (r.zero_allowed && x == 0));
    if (!ok) fail(key, "应在 " + range + " 之间，收到 " + number_text(x));
    if (r.whole && x != std::floor(x)) fail(key, "应为整数，收到 " + number_text(x));
    return v;
}

Profile check_text(const std::string& key, const Profile& v) {
    if (!v.is_string()) fail(key, "应为文字，收到的是" + kind_text(v));
    const std::string& s = v.get_ref<const std::string&>();
    // The option list is checked first, so an allowed option skips the control-character and
    // length rules.
    if (key == "page_number_align") {
        for (const auto& option : page_number_align_options())
            if (s == option) return v;
        std::string list;
        for (const auto& option : page_number_align_options()) list += (list.empty() ? "" : "、") + option;
        fail(key, "应为 " + list + " 之一，收到“" + s + "”");
    }
    if (has_control_character(s)) fail(key, "含有控制字符");
    // A font name is stored stripped and measured after stripping; for example, "  仿宋 " is kept as
    // "仿宋", and a name of only blanks is refused.
    if (text::ends_with(key, "_font")) {
        std::string name = text::strip(s);
        if (name.empty()) fail(key, "的字体名不能为空");
        if (text::length(name) > kMaxFontNameChars)
            fail(key, "的字体名过长（最多 " + std::to_string(kMaxFontNameChars) + " 个字符）");
        return name;
    }
    if (text::length(s) > kMaxTextChars) fail(key, "过长（最多 " + std::to_string(kMaxTextChars) + " 个字符）");
    return v;
}

// The blank-line mode is taken as the engine takes it: its three texts, their English aliases and
// a switch. Anything the engine would only guess at (rule of last resort) is refused.
Profile check_blank_line_mode(const std::string& key, const Profile& v) {
    // Resolving the value under both fallbacks keeps only values the engine maps without guessing.
    // For example, "compress" gives keep-single both ways and is kept as that text; "xyz" gives
    // delete-single then keep-single and is refused. Numbers and nulls never reach the comparison.
    if (v.is_string() || v.is_boolean()) {
        std::string when_removing = normalize_blank_line_mode(v, true);
        std::string when_keeping = normalize_blank_line_mode(v, false);
        if (when_removing == when_keeping) return when_removing;
    }
    std::string list;
    for (const auto& option : kBlankLineModeOptions) list += (list.empty() ? "" : "、") + option;
    fail(key, "应为 " + list + " 之一");
}

}  // namespace

const std::vector<std::string>& page_number_align_options() {
    static const std::vector<std::string> options = {"奇偶分页", "居中", "不加页码"};
    return options;
}

// Kept in a stable order so front ends can list the keys; profile_key_label searches it linearly.
const std::vector<std::pair<std::string, std::string>>& profile_key_labels() {
    static const std::vector<std::pair<std::string, std::string>> labels = {
        {"page_number_align", "页码位置"},
        {"footer_distance", "页脚距页面底边"},
        {"line_spacing", "正文行距"},
        {"margin_top", "上边距"},
        {"margin_bottom", "下边距"},
        {"margin_left", "左边距"},
        {"margin_right", "右边距"},
        {"title_font", "标题字体"},
        {"h1_font", "一级标题字体"},
        {"h2_font", "二级标题字体"},
        {"body_font", "正文字体"},
        {"page_number_font", "页码字体"},
        {"table_caption_font", "表格题注字体"},
        {"figure_caption_font", "图片题注字体"},
        {"attachment_font", "附件标识字体"},
        {"subtitle_font", "副标题字体"},
        {"title_size", "标题字号"},
        {"h1_size", "一级标题字号"},
        {"h2_size", "二级标题字号"},
        {"body_size", "正文字号"},
        {"page_number_size", "页码字号"},
        {"table_caption_size", "表格题注字号"},
        {"figure_caption_size", "图片题注字号"},
        {"attachment_size", "附件标识字号"},
        {"subtitle_size", "副标题字号"},
        {"title_line_spacing", "标题行距"},
        {"subtitle_line_spacing", "副标题行距"},
        {"indent_flush_body", "顶格正文也缩进两字"},
        {"left_indent_cm", "左缩进"},
        {"right_indent_cm", "右缩进"},
        {"set_outline", "大纲级别"},
        {"enable_attachment_formatting", "附件识别"},
        {"force_a4", "Word 文档也用 A4 纸"},
        {"use_custom_english_font", "单独设置英文字体"},
        {"english_font", "英文字体"},
        {"blank_line_mode", "文本空行处理"},
        {"normalize_punctuation", "标点符号规范"},
        {"enable_table_formatting", "表格排版"},
        {"table_header_font", "表头字体"},
        {"table_font", "表格字体"},
        {"table_size", "表格字号"},
        {"table_line_spacing", "表格行距"},
        {"table_row_height_cm", "表格最小行高"},
        {"table_auto_col_width", "列宽随内容"},
        {"table_width_percent", "表格宽度"},
        {"table_header_bold", "表头加粗"},
        {"table_smart_align", "单元格按内容对齐"},
        {"table_unified_borders", "统一边框"},
        {"table_border_size_pt", "边框粗细"},
        {"recognize_official_elements", "公文要素"},
        {"chars_per_line", "每行字数"},
        {"letterhead_size", "发文机关标志字号"},
        {"page_number_inset_chars", "页码离边"},
    };
    return labels;
}

std::string profile_key_label(const std::string& key) {
    for (const auto& [k, label] : profile_key_labels())
        if (k == key) return label;
    return key;
}

// The tests run in order, so exact keys come before suffix rules. page_number_inset_chars gets 0–4
// before "_chars" would give 0–10. table_line_spacing matches "line_spacing" and gets 0–100 磅.
// table_border_size_pt ends with "_pt" and gets 0–6 磅. A key matching nothing gets 0–1000 without
// a unit.
NumberRule number_rule(std::string_view key) {
    using text::ends_with;
    using text::starts_with;
    if (key == "chars_per_line") return {20, 40, "字", true, true};
    if (key == "page_number_inset_chars") return {0, 4, "字"};
    if (ends_with(key, "_size")) return {5, 72, "磅"};
    if (key.find("line_spacing") != std::string_view::npos) return {0, 100, "磅"};
    if (ends_with(key, "_percent") || ends_with(key, "_pct")) return {1, 100, "%"};
    if (starts_with(key, "margin_") || ends_with(key, "_cm") || key == "footer_distance") return {0, 10, "厘米"};
    // Border widths: Word draws lines of at most 6 pt.
    if (ends_with(key, "_pt")) return {0, 6, "磅"};
    if (ends_with(key, "_chars")) return {0, 10, "字"};
    return {0, 1000, ""};
}

// Unknown keys are all rejected before any value is checked, so an unknown key is reported ahead
// of a bad value.
Profile check_profile_changes(const Profile& changes) {
    if (!changes.is_object()) throw ProfileError("设置内容必须是 JSON 对象");
    const Profile& defaults = default_profile();
    for (auto it = changes.begin(); it != changes.end(); ++it)
        if (!defaults.contains(it.key())) throw ProfileError("未知的设置项：" + it.key());
    Profile kept = Profile::object();
    // Walking the defaults, not the changes, gives the result the defaults' key order.
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        const std::string& key = it.key();
        if (!changes.contains(key)) continue;
        const Profile& value = changes[key];
        const Profile& def = it.value();
        Profile checked;
        // The checker is chosen by the default's kind, not the value's, so a text sent for a
        // numeric key fails as "should be a number".
        if (key == "blank_line_mode")
            checked = check_blank_line_mode(key, value);
        else if (def.is_boolean()) {
            if (!value.is_boolean()) fail(key, "应为开关（true 或 false），收到的是" + kind_text(value));
            checked = value;
        } else if (def.is_number())
            checked = check_number(key, value);
        else
            checked = check_text(key, value);
        // A value is compared after normalising, so a font name that equals the default once
        // stripped is left out, like any other value equal to its default.
        if (checked != def) kept[key] = std::move(checked);
    }
    return kept;
}

Profile read_profile_text(std::string_view bytes) {
    // UTF-8 is checked first so the parser only sees valid text. Parsing with exceptions off turns
    // bad JSON into a discarded value, which is then tested.
    if (!text::is_valid_utf8(bytes)) throw ProfileError("设置文件不是 UTF-8 文本");
    Profile parsed = Profile::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (parsed.is_discarded()) throw ProfileError("设置文件不是有效的 JSON");
    // Checked here to give the file its own message before check_profile_changes repeats the test.
    if (!parsed.is_object()) throw ProfileError("设置文件的内容必须是 JSON 对象");
    return check_profile_changes(parsed);
}

// Expects changes already passed through check_profile_changes; the keys are written over a copy
// of the defaults as given.
Profile overlay_profile(const Profile& changes) {
    Profile profile = default_profile();
    for (auto it = changes.begin(); it != changes.end(); ++it) profile[it.key()] = it.value();
    return profile;
}

}  // namespace engine
