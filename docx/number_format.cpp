/*
 * Turns a list counter into the text that one w:numFmt format shows for it. kind_of folds the
 * format name into a Kind; several names share one Kind, and any unknown name falls back to
 * decimal. format_list_number then switches on that Kind to one helper per family: digit-for-digit
 * substitution, letters, roman numerals, English ordinals, Chinese and Japanese counting with
 * units, fixed character tables and runs of enclosed code points. Negative values leave as decimal
 * digits before the switch, so the helpers only ever see zero or more. legal_shows_decimal is the
 * separate test that level expansion uses for w:isLgl levels.
 */
#include "docx/number_format.h"

#include <array>
#include <unordered_map>

#include "text/unicode.h"

namespace docx {

namespace {

// The drawing families, fewer than the format names: kind_of maps every known name onto one of
// these, and format_list_number has a case for each.
enum class Kind {
    decimal,
    decimal_zero,
    full_width,
    upper_letter,
    lower_letter,
    upper_roman,
    lower_roman,
    ordinal,
    chinese_counting,
    chinese_thousand,
    taiwanese_thousand,
    chinese_legal,
    traditional_legal,
    japanese_counting,
    ideograph_digital,
    taiwanese_digital,
    heavenly_stems,
    earthly_branches,
    sexagenary,
    circled,
    full_stop,
    parenthesised,
    ideograph_parenthesised,
    nothing,
};

// The table is built once, on the first call. Lookup is by exact, case-sensitive name, so a format
// spelled in any other way is drawn as decimal.
Kind kind_of(std::string_view format) {
    static const std::unordered_map<std::string_view, Kind> kinds = {
        {"decimal", Kind::decimal},
        {"decimalHalfWidth", Kind::decimal},
        {"decimalZero", Kind::decimal_zero},
        {"decimalFullWidth", Kind::full_width},
        {"decimalFullWidth2", Kind::full_width},
        {"upperLetter", Kind::upper_letter},
        {"lowerLetter", Kind::lower_letter},
        {"upperRoman", Kind::upper_roman},
        {"lowerRoman", Kind::lower_roman},
        {"ordinal", Kind::ordinal},
        {"chineseCounting", Kind::chinese_counting},
        {"taiwaneseCounting", Kind::chinese_counting},
        {"chineseCountingThousand", Kind::chinese_thousand},
        {"taiwaneseCountingThousand", Kind::taiwanese_thousand},
        {"chineseLegalSimplified", Kind::chinese_legal},
        {"ideographLegalTraditional", Kind::traditional_legal},
        {"japaneseCounting", Kind::japanese_counting},
        {"ideographDigital", Kind::ideograph_digital},
        {"taiwaneseDigital", Kind::taiwanese_digital},
        {"ideographTraditional", Kind::heavenly_stems},
        {"ideographZodiac", Kind::earthly_branches},
        {"ideographZodiacTraditional", Kind::sexagenary},
        {"decimalEnclosedCircle", Kind::circled},
        {"decimalEnclosedCircleChinese", Kind::circled},
        {"decimalEnclosedFullstop", Kind::full_stop},
        {"decimalEnclosedParen", Kind::parenthesised},
        {"ideographEnclosedCircle", Kind::ideograph_parenthesised},
        {"bullet", Kind::nothing},
        {"none", Kind::nothing},
    };
    auto it = kinds.find(format);
    return it == kinds.end() ? Kind::decimal : it->second;
}

// The ten digit characters of a script (index 0 is its zero), as UTF-8.
using Digits = std::array<const char*, 10>;
// These two tables differ only in their zero. chineseCounting and taiwaneseDigital use the first;
// ideographDigital, the thousand-counting scripts and Japanese counting use the second.
constexpr Digits kChineseZeroCircle = {"○", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
constexpr Digits kIdeographZero = {"〇", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
// Legal digits for the simplified and traditional legal scripts, differing at indices 2, 3 and 6;
// both feed a unit-counting CountingScript.
constexpr Digits kLegalSimplified = {"零", "壹", "贰", "叁", "肆", "伍", "陆", "柒", "捌", "玖"};
constexpr Digits kLegalTraditional = {"零", "壹", "貳", "參", "肆", "伍", "陸", "柒", "捌", "玖"};
constexpr Digits kFullWidth = {"０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};

// Replaces each decimal digit of value by that script's character, so 105 with kFullWidth gives
// the full-width 1, 0 and 5. value must not be negative, because the '-' of std::to_string is not
// a digit; format_list_number returns before any call for negatives.
std::string each_digit(long long value, const Digits& digits) {
    std::string out;
    for (char c : std::to_string(value)) out += digits[static_cast<size_t>(c - '0')];
    return out;
}

// Word shows a blank for letters and roman numerals of values below one.
constexpr const char* kBlank = " ";

// A, B, …, Z, AA, BB, …: the letter repeats once more every 26; after 30 repeats (780) Word starts
// again from A.
std::string letters(long long value, char first) {
    if (value < 1) return kBlank;
    // Example: 27 gives wrapped 26, so 26/26+1 = 2 copies of 'A'+0, "AA". 780 gives 30 copies of
    // 'Z', and 781 wraps to 0 and gives "A" again.
    long long wrapped = (value - 1) % (26 * 30);
    return std::string(static_cast<size_t>(wrapped / 26 + 1), static_cast<char>(first + wrapped % 26));
}

std::string roman(long long value, bool upper) {
    if (value < 1) return kBlank;
    if (value > 32767) return std::to_string(value);
    static constexpr std::array<std::pair<int, const char*>, 12> kSteps = {{{900, "CM"},
                                                                            {500, "D"},
                                                                            {400, "CD"},
                                                                            {100, "C"},
                                                                            {90, "XC"},
                                                                            {50, "L"},
                                                                            {40, "XL"},
                                                                            {10, "X"},
                                                                            {9, "IX"},
                                                                            {5, "V"},
                                                                            {4, "IV"},
                                                                            {1, "I"}}};
    // Thousands become a run of M, at most 32 for the largest value accepted. The rest is taken
    // greedily from the largest step down: 1994 gives "M", then CM (994 → 94), XC (94 → 4) and IV,
    // so MCMXCIV.
    std::string out(static_cast<size_t>(value / 1000), 'M');
    long long rest = value % 1000;
    for (const auto& [step, numeral] : kSteps)
        for (; rest >= step; rest -= step) out += numeral;
    // Every character produced is an upper-case letter, so shifting each by 'a' - 'A' gives the
    // lower-case form.
    if (!upper)
        for (char& c : out) c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string ordinal(long long value) {
    long long last_two = value % 100;
    const char* suffix = "th";
    // Teens take "th" whatever their last digit, judged by the last two digits so that 111 to 113
    // do too: 112 gives "112th", 122 gives "122nd" and 0 gives "0th".
    if (last_two < 11 || last_two > 13) {
        switch (value % 10) {
            case 1:
                suffix = "st";
                break;
            case 2:
                suffix = "nd";
                break;
            case 3:
                suffix = "rd";
                break;
            default:
                break;
        }
    }
    return std::to_string(value) + suffix;
}

// 一 … 九十九 in tens notation (十一, 二十), from 100 on one character a digit with ○ for zero
// (100 → 一○○), as Word writes chineseCounting.
std::string chinese_counting(long long value) {
    const Digits& d = kChineseZeroCircle;
    if (value >= 100 || value == 0) return each_digit(value, d);
    if (value < 10) return d[value];
    // Example: 11 is below 20, so there is no tens digit, then 十 and 一 give 十一. 20 gives 二十 with
    // no ones digit. 105 and 0 go digit by digit, with ○ as zero.
    std::string out = value >= 20 ? std::string(d[value / 10]) : std::string();
    out += "十";
    if (value % 10) out += d[value % 10];
    return out;
}

// Counting with units, grouped by ten thousands: 一百一十, 一千〇一十, 一十万〇一.
struct CountingScript {
    // Refers to one of the namespace-scope digit tables, which live for the whole program.
    const Digits& digits;
    std::array<const char*, 4> units;  // ones (empty), tens, hundreds, thousands
    // The unit written after the group of ten thousands.
    const char* ten_thousand;
    bool short_teens;   // 10 … 19 as 十, 十一 rather than 一十, 一十一
    bool blank_beyond;  // from 1,000,000 on, nothing (Word) rather than decimal digits
};

// Writes a group of at most four digits from the thousands down. A zero is remembered only after a
// non-zero digit was written, and it is put out once, before the next non-zero digit, so runs of
// zeros collapse and leading or trailing zeros vanish. For example, 1010 gives 一千, then 〇一十, and
// the last zero is dropped. Every non-zero digit is written with its digit character, so a group
// never takes the short teen form.
std::string counting_group(long long group, const CountingScript& s) {
    std::string out;
    bool pending_zero = false;
    for (int position = 3; position >= 0; --position) {
        static constexpr std::array<long long, 4> kPowers = {1, 10, 100, 1000};
        long long digit = group / kPowers[static_cast<size_t>(position)] % 10;
        if (digit == 0) {
            pending_zero = pending_zero || !out.empty();
            continue;
        }
        if (pending_zero) out += s.digits[0];
        pending_zero = false;
        out += s.digits[static_cast<size_t>(digit)];
        out += s.units[static_cast<size_t>(position)];
    }
    return out;
}

std::string counting(long long value, const CountingScript& s) {
    // From one million on, the legal scripts show decimal digits and the thousand-counting scripts
    // show an empty string.
    if (value >= 1'000'000) return s.blank_beyond ? "" : std::to_string(value);
    if (value == 0) return s.digits[0];
    // The short teens apply only to the whole value. Within a larger number, 10 keeps its leading
    // digit: 100,010 ends in 〇一十.
    if (s.short_teens && value >= 10 && value < 20)
        return std::string(s.units[1]) + (value % 10 ? s.digits[static_cast<size_t>(value % 10)] : "");
    // Example with kChineseThousand: 100,001 splits into high 10 and low 1. The high part gives 一十
    // plus 万, and because it ends in zero a 〇 comes before 一, giving 一十万〇一. Likewise 10,500 gives
    // 一万, then a 〇 because 500 has no thousands, then 五百.
    long long high = value / 10'000, low = value % 10'000;
    std::string out = high > 0 ? counting_group(high, s) + s.ten_thousand : "";
    if (low > 0) {
        // A zero stands between the groups when the ten-thousands end in zero or the rest has no
        // thousands: 一十万〇一千, 一万〇一.
        if (high > 0 && (high % 10 == 0 || low < 1000)) out += s.digits[0];
        out += counting_group(low, s);
    }
    return out;
}

// Japanese counting: no zeros, no 一 before 十 and 百 (百一, 千十), nor before 千 unless ten
// thousands come first (一万一千).
std::string japanese_group(long long group, bool one_before_thousand) {
    const Digits& d = kIdeographZero;
    static constexpr std::array<std::pair<long long, const char*>, 3> kUnits = {
        {{1000, "千"}, {100, "百"}, {10, "十"}}};
    std::string out;
    for (const auto& [size, unit] : kUnits) {
        long long digit = group / size % 10;
        if (digit == 0) continue;
        if (digit > 1 || (size == 1000 && one_before_thousand)) out += d[static_cast<size_t>(digit)];
        out += unit;
    }
    if (group % 10) out += d[static_cast<size_t>(group % 10)];
    return out;
}

std::string japanese_counting(long long value) {
    if (value == 0) return kIdeographZero[0];
    if (value > 99'999'999) return std::to_string(value);
    // Values up to 99,999,999 split into at most two groups of four digits. 11,000 gives 一万 from
    // the high group, then 一千 from the low one, because a high group exists.
    long long high = value / 10'000, low = value % 10'000;
    return (high > 0 ? japanese_group(high, false) + "万" : "") + japanese_group(low, high > 0);
}

// The characters of a fixed sequence from 1 on, decimal digits outside it.
std::string from_table(long long value, std::u32string_view table) {
    if (value < 1 || value > static_cast<long long>(table.size())) return std::to_string(value);
    std::string out;
    text::append_u8(out, table[static_cast<size_t>(value - 1)]);
    return out;
}

// Enclosed numbers are consecutive code points: ① … ⑳, ⒈ … ⒛, ⑴ … ⒇, ㈠ … ㈩.
std::string enclosed(long long value, char32_t first, long long count) {
    if (value < 1 || value > count) return std::to_string(value);
    std::string out;
    text::append_u8(out, first + static_cast<char32_t>(value - 1));
    return out;
}

// Ten stems and twelve branches, used alone by ideographTraditional and ideographZodiac and paired
// for ideographZodiacTraditional.
constexpr std::u32string_view kHeavenlyStems = U"甲乙丙丁戊己庚辛壬癸";
constexpr std::u32string_view kEarthlyBranches = U"子丑寅卯辰巳午未申酉戌亥";

}  // namespace

std::string format_list_number(long long value, std::string_view format) {
    if (value < 0) return std::to_string(value);
    // The four unit scripts differ in digits, units and the ten-thousand character. The
    // thousand-counting ones use short teens and go blank from a million; the legal ones write
    // every teen with its leading digit and show decimal digits from a million.
    static const CountingScript kChineseThousand{kIdeographZero, {"", "十", "百", "千"}, "万", true, true};
    static const CountingScript kTaiwaneseThousand{kIdeographZero, {"", "十", "百", "千"}, "萬", true, true};
    static const CountingScript kChineseLegal{kLegalSimplified, {"", "拾", "佰", "仟"}, "万", false, false};
    static const CountingScript kTraditionalLegal{
        kLegalTraditional, {"", "拾", "佰", "仟"}, "萬", false, false};
    switch (kind_of(format)) {
        case Kind::decimal:
            return std::to_string(value);
        case Kind::decimal_zero: {
            std::string digits = std::to_string(value);
            // Only single digits get the leading zero: 5 gives "05", 0 gives "00" and 10 stays
            // "10".
            if (value < 10) digits.insert(digits.begin(), '0');
            return digits;
        }
        case Kind::full_width:
            return each_digit(value, kFullWidth);
        case Kind::upper_letter:
            return letters(value, 'A');
        case Kind::lower_letter:
            return letters(value, 'a');
        case Kind::upper_roman:
            return roman(value, true);
        case Kind::lower_roman:
            return roman(value, false);
        case Kind::ordinal:
            return ordinal(value);
        case Kind::chinese_counting:
            return chinese_counting(value);
        case Kind::chinese_thousand:
            return counting(value, kChineseThousand);
        case Kind::taiwanese_thousand:
            return counting(value, kTaiwaneseThousand);
        case Kind::chinese_legal:
            return counting(value, kChineseLegal);
        case Kind::traditional_legal:
            return counting(value, kTraditionalLegal);
        case Kind::japanese_counting:
            return japanese_counting(value);
        case Kind::ideograph_digital:
            return each_digit(value, kIdeographZero);
        case Kind::taiwanese_digital:
            return each_digit(value, kChineseZeroCircle);
        case Kind::heavenly_stems:
            return from_table(value, kHeavenlyStems);
        case Kind::earthly_branches:
            return from_table(value, kEarthlyBranches);
        case Kind::sexagenary: {
            if (value < 1) return std::to_string(value);
            // The pairs cycle every 60, with stems repeating every 10 and branches every 12. So 11
            // (i = 10) pairs the first stem with the eleventh branch, and 61 starts again at the
            // first pair; zero shows "0".
            long long i = (value - 1) % 60;
            return from_table(i % 10 + 1, kHeavenlyStems) + from_table(i % 12 + 1, kEarthlyBranches);
        }
        case Kind::circled:
            return enclosed(value, U'①', 20);
        case Kind::full_stop:
            return enclosed(value, U'⒈', 20);
        case Kind::parenthesised:
            return enclosed(value, U'⑴', 20);
        case Kind::ideograph_parenthesised:
            return enclosed(value, U'㈠', 10);
        case Kind::nothing:
            return "";
    }
    return std::to_string(value);
}

// Compares exact format names: these three keep their own look on a legal level, and any other
// name, known or not, is shown as decimal.
bool legal_shows_decimal(std::string_view format) {
    return format != "decimalZero" && format != "bullet" && format != "none";
}

}  // namespace docx
