/*
 * Reads typed values out of a formatting profile held as JSON. Readers of required keys throw
 * EngineError naming the key, and the bad value when it is of the wrong kind. The lenient readers
 * fall back instead. normalize_blank_line_mode turns the accepted spellings of the blank-line
 * setting into one of three canonical texts.
 */
#include "engine/profile.h"

#include <cstdlib>

#include "engine/error.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace engine {

const std::string kBlankLineModePreserve = "不改动任何空行";
const std::string kBlankLineModeDeleteSingle = "删除单个空行，多个空行保留至1个空行";
const std::string kBlankLineModeKeepSingle = "保留单个空行，多个空行保留至1个空行";
// The order here is the order in which check_blank_line_mode lists the modes in its error message.
const std::vector<std::string> kBlankLineModeOptions = {kBlankLineModePreserve, kBlankLineModeDeleteSingle,
                                                        kBlankLineModeKeepSingle};
const std::string kDefaultBlankLineMode = kBlankLineModeDeleteSingle;

namespace {

// Texts are quoted bare, so a message shows what the user typed; other kinds show as their JSON
// text, such as 12 or null.
std::string describe(const Profile& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// Throws when the profile is not an object as well as when the key is missing; the returned
// reference lives as long as the profile.
const Profile& required(const Profile& profile, const std::string& key) {
    if (!profile.is_object() || !profile.contains(key))
        throw EngineError("格式配置缺少必需的项“" + key + "”。");
    return profile[key];
}

}  // namespace

// A canonical text comes back as it is before aliases are tried. A boolean false gives
// keep-single, never preserve. Anything else, such as "xyz" or a number, falls to the flag: true
// gives delete-single, false gives keep-single.
std::string normalize_blank_line_mode(const Profile& mode, bool remove_blank_lines) {
    if (mode.is_string()) {
        const std::string& m = mode.get_ref<const std::string&>();
        for (const auto& known : kBlankLineModeOptions)
            if (m == known) return known;
        if (m == "preserve" || m == "none") return kBlankLineModePreserve;
        if (m == "delete_single" || m == "remove_single") return kBlankLineModeDeleteSingle;
        if (m == "keep_single" || m == "compress") return kBlankLineModeKeepSingle;
    } else if (mode.is_boolean()) {
        return mode.get<bool>() ? kBlankLineModeDeleteSingle : kBlankLineModeKeepSingle;
    }
    return remove_blank_lines ? kBlankLineModeDeleteSingle : kBlankLineModeKeepSingle;
}

double read_number(const Profile& profile, const std::string& key) {
    const Profile& v = required(profile, key);
    // A boolean is taken as 1 or 0 before the number check, so true passes where a text would
    // fail.
    if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
    if (!v.is_number()) throw EngineError("格式配置项“" + key + "”应为数字，实际为：" + describe(v));
    return v.get<double>();
}

std::string read_text(const Profile& profile, const std::string& key) {
    const Profile& v = required(profile, key);
    if (!v.is_string()) throw EngineError("格式配置项“" + key + "”应为文字，实际为：" + describe(v));
    return v.get<std::string>();
}

bool read_flag(const Profile& profile, const std::string& key) {
    return text::truthy(required(profile, key));
}

bool read_flag_or(const Profile& profile, const std::string& key, bool absent) {
    if (!profile.is_object() || !profile.contains(key)) return absent;
    return text::truthy(profile[key]);
}

Profile lenient_number(const Profile& profile, const std::string& key, const Profile& fallback) {
    Profile value = profile.is_object() && profile.contains(key) ? profile[key] : fallback;
    // An empty text counts as absent; a text of blanks only is caught later by the s.empty() test
    // after stripping.
    if (value.is_string() && value.get_ref<const std::string&>().empty()) return fallback;
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) {
        std::string s = text::strip(value.get_ref<const std::string&>());
        // A decimal number with optional sign, fraction and exponent; nothing else may follow.
        static const text::Regex number(
            R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$|^[+-]?(inf|infinity|nan)$)", text::Regex::IGNORECASE);
        // Only ASCII is accepted, so full-width digits give the fallback. For example, " 2.5 "
        // strips to "2.5", matches and gives 2.5; "12pt" fails the match and gives the fallback;
        // "INF" matches because the pattern ignores case.
        bool ascii = true;
        for (unsigned char c : s) ascii &= c < 0x80;
        if (ascii && !s.empty() && number.fullmatch(s)) return std::strtod(s.c_str(), nullptr);
    }
    return fallback;
}

double read_float(const Profile& profile, const std::string& key, double fallback) {
    Profile v = lenient_number(profile, key, fallback);
    return v.is_number() ? v.get<double>() : fallback;
}

}  // namespace engine
