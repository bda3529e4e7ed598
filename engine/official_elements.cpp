// Recognition of the elements of an official document. Every test looks at a paragraph's text with
// its surrounding whitespace removed; long paragraphs are rejected by their length before any
// character is looked at, so a body of thousands of paragraphs costs little.
#include "engine/official_elements.h"

#include <algorithm>

#include "engine/heading_patterns.h"
#include "text/unicode.h"

namespace engine {

namespace {

using U32 = std::u32string;

bool is_space(char32_t c) { return text::is_space(c); }
bool is_digit(char32_t c) { return text::is_decimal(c); }
bool in(char32_t c, std::u32string_view set) { return set.find(c) != std::u32string_view::npos; }
bool is_cn_digit(char32_t c) { return in(c, U"〇○零一二三四五六七八九十"); }

bool starts(const U32& s, std::u32string_view p) { return s.size() >= p.size() && s.compare(0, p.size(), p) == 0; }
bool ends(const U32& s, std::u32string_view p) {
    return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}
U32 without_spaces(const U32& s) {
    U32 out;
    for (char32_t c : s)
        if (!is_space(c)) out.push_back(c);
    return out;
}

// Texts longer than this many bytes are no short element line (a CJK character takes 3 bytes).
constexpr size_t kShortBytes = 3 * 60;

U32 u32(std::string_view s) { return text::to_u32(std::string(s)); }

double width_of(const U32& s) {
    double w = 0;
    for (char32_t c : s) w += c < 0x1100 ? 0.5 : 1.0;
    return w;
}

// Sentence punctuation, which no letterhead, signature or issuer line carries.
bool has_sentence_punct(const U32& s) {
    for (char32_t c : s)
        if (in(c, U"。，；：:？！?!、")) return true;
    return false;
}

int heading_level(std::string_view s) {
    if (kHeadingH1.matches_start(s)) return 1;
    if (kHeadingH2.matches_start(s)) return 2;
    if (kHeadingH3.matches_start(s)) return 3;
    if (kHeadingH4.matches_start(s)) return 4;
    return 0;
}

// A letter a template writes in place of a digit still to be filled in (2022年X月XX日).
bool is_placeholder_digit(char32_t c) { return in(c, U"XxＸｘ×"); }

// 2024年3月15日 (digits, no leading-zero rule enforced) or 二〇二四年三月十五日, blanks allowed
// between the parts, a template's X in place of the digits of the month and day; `pos` moves
// past it.
bool date_at(const U32& s, size_t& pos) {
    auto number = [&](size_t min, size_t max, bool allow_cn) {
        size_t n = 0;
        while (pos < s.size() && n < max && (is_digit(s[pos]) || (allow_cn && is_cn_digit(s[pos])))) ++pos, ++n;
        return n >= min;
    };
    auto day_or_month = [&] {
        size_t from = pos;
        if (number(1, 3, true)) return true;
        while (pos < s.size() && pos - from < 2 && is_placeholder_digit(s[pos])) ++pos;
        return pos > from;
    };
    auto blanks = [&] {
        while (pos < s.size() && is_space(s[pos])) ++pos;
    };
    auto unit = [&](char32_t u) {
        blanks();
        if (pos >= s.size() || s[pos] != u) return false;
        ++pos;
        blanks();
        return true;
    };
    return number(4, 4, true) && unit(U'年') && day_or_month() && unit(U'月') && day_or_month() &&
           pos < s.size() && s[pos++] == U'日';
}

// 2020.12.23, 2021-2-13 or 2021/2/13 as a whole text: a year of four digits, a month and a day of one
// or two, one separator throughout, the month and day in range (a heading 2024.3 has no day).
bool numeric_date(const U32& s) {
    size_t pos = 0;
    auto number = [&](size_t min, size_t max) {
        size_t from = pos;
        int v = 0;
        while (pos < s.size() && pos - from < max && s[pos] >= U'0' && s[pos] <= U'9') v = v * 10 + int(s[pos++] - U'0');
        return pos - from >= min ? v : -1;
    };
    if (number(4, 4) < 0 || pos >= s.size() || !in(s[pos], U".-/．")) return false;
    char32_t sep = s[pos++];
    int month = number(1, 2);
    if (month < 1 || month > 12 || pos >= s.size() || s[pos++] != sep) return false;
    int day = number(1, 2);
    return day >= 1 && day <= 31 && pos == s.size();
}

// A name: no sentence punctuation, and at most 30 characters wide (a Latin letter is half a
// character, so the English name under a letterhead is one too).
bool is_issuer_like(const U32& s) {
    if (s.empty() || s.size() > 80 || has_sentence_punct(s)) return false;
    return width_of(s) <= 30;
}

// A signature line: one issuer, or several spread over the line with blanks or joined with 、.
bool is_signature_like(const U32& s) {
    if (is_issuer_like(s)) return true;
    if (s.size() > 120) return false;
    U32 names;
    size_t parts = 1;
    for (size_t i = 0; i < s.size(); ++i) {
        if (is_space(s[i]) || s[i] == U'、') {
            if (!names.empty() && names.back() != U' ') names.push_back(U' '), ++parts;
            continue;
        }
        names.push_back(s[i]);
    }
    if (parts > 4 || has_sentence_punct(names)) return false;
    double w = 0;
    for (char32_t c : names)
        if (c != U' ') w += c < 0x1100 ? 0.5 : 1.0;
    return w <= 15.0 * double(parts);
}

}  // namespace

bool is_red(std::string_view rgb) {
    if (rgb.size() != 6) return false;
    auto hex = [&](size_t i) -> int {
        int v = 0;
        for (size_t k = i; k < i + 2; ++k) {
            char c = rgb[k];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) return -1;
            v = v * 16 + d;
        }
        return v;
    };
    int r = hex(0), g = hex(2), b = hex(4);
    return r >= 0x99 && g >= 0 && g <= 0x60 && b >= 0 && b <= 0x60;
}

double text_width_chars(std::string_view s) { return width_of(text::to_u32(std::string(s))); }

bool is_copy_number(std::string_view t) {
    U32 s = u32(t);
    return s.size() == 6 && std::all_of(s.begin(), s.end(), is_digit);
}

bool is_classification(std::string_view t) {
    if (t.size() > kShortBytes) return false;
    U32 s = without_spaces(u32(t));
    if (!(starts(s, U"绝密") || starts(s, U"机密") || starts(s, U"秘密"))) return false;
    if (s.size() == 2) return true;
    // A period after a star: 机密★1年, 秘密★6个月, 绝密★长期.
    return s[2] == U'★' && s.size() >= 4 && s.size() <= 10 && !has_sentence_punct(s);
}

bool is_urgency(std::string_view t) {
    U32 s = without_spaces(u32(t));
    return s == U"特急" || s == U"加急";
}

bool is_signatory(std::string_view t) {
    if (t.size() > kShortBytes) return false;
    U32 s = u32(t);
    return (starts(s, U"签发人：") || starts(s, U"签发人:")) && s.size() > 4;
}

std::optional<DocNumber> match_doc_number(std::string_view t) {
    if (t.size() > kShortBytes) return std::nullopt;
    U32 s = u32(t);
    // The issuer code: at least one character, no sentence punctuation, before an opening bracket.
    size_t open = s.find_first_of(U"〔[［(（【");
    if (open == U32::npos || open == 0) return std::nullopt;
    U32 code = s.substr(0, open);
    if (has_sentence_punct(code) || code.size() > 20) return std::nullopt;
    size_t pos = open + 1;
    while (pos < s.size() && is_space(s[pos])) ++pos;
    size_t digits = 0;
    while (pos < s.size() && is_digit(s[pos])) ++pos, ++digits;
    if (digits != 4) return std::nullopt;
    while (pos < s.size() && is_space(s[pos])) ++pos;
    if (pos >= s.size() || !in(s[pos], U"〕]］)）】")) return std::nullopt;
    DocNumber d;
    d.open = open;
    d.close = pos++;
    while (pos < s.size() && is_space(s[pos])) ++pos;
    if (pos < s.size() && s[pos] == U'第') ++pos;
    size_t n = 0;
    while (pos < s.size() && is_digit(s[pos])) ++pos, ++n;
    if (n == 0) return std::nullopt;
    while (pos < s.size() && is_space(s[pos])) ++pos;
    if (pos >= s.size() || s[pos] != U'号') return std::nullopt;
    d.end = ++pos;
    if (pos == s.size()) return d;
    // Only the signatory may follow on the number's line, after some blank space.
    size_t sig = pos;
    while (sig < s.size() && is_space(s[sig])) ++sig;
    if (sig == pos || !is_signatory(text::to_u8(s.substr(sig)))) return std::nullopt;
    d.signatory = sig;
    return d;
}

bool is_date_line(std::string_view t) {
    if (t.size() > 3 * 24) return false;
    U32 s = u32(t);
    size_t pos = 0;
    return (date_at(s, pos) && pos == s.size()) || numeric_date(s);
}

bool is_contact_line(std::string_view t) {
    if (t.size() > 3 * 80) return false;
    U32 s = u32(t);
    for (std::u32string_view head : {U"联系人", U"联系电话", U"联系方式", U"联 系 人", U"电话", U"联系地址", U"邮箱",
                                     U"电子邮箱", U"传真"})
        if (starts(s, head)) {
            size_t pos = head.size();
            while (pos < s.size() && is_space(s[pos])) ++pos;
            return pos < s.size() && (s[pos] == U'：' || s[pos] == U':');
        }
    // A second contact person's line: a name, perhaps the office in brackets, then 电话：.
    size_t phone = s.find(U"电话");
    return phone != U32::npos && phone <= 16 && phone + 2 < s.size() && in(s[phone + 2], U"：:") &&
           s.find(U'。') == U32::npos;
}

bool is_note_line(std::string_view t) {
    if (t.size() > 3 * 80) return false;
    U32 s = u32(t);
    return s.size() >= 3 && (s.front() == U'（' || s.front() == U'(') && (s.back() == U'）' || s.back() == U')');
}

bool is_copy_to(std::string_view t) {
    U32 s = u32(t.substr(0, std::min<size_t>(t.size(), 24)));
    for (std::u32string_view head : {U"抄送", U"抄报", U"主送"}) {
        if (!starts(s, head)) continue;
        size_t pos = head.size();
        while (pos < s.size() && is_space(s[pos])) ++pos;
        return pos < s.size() && (s[pos] == U'：' || s[pos] == U':');
    }
    return false;
}

bool is_imprint(std::string_view t) {
    if (t.size() > kShortBytes) return false;
    U32 s = u32(t);
    if (!ends(s, U"印发")) return false;
    // The date just before 印发.
    for (size_t start = 0; start + 2 < s.size(); ++start) {
        if (!is_digit(s[start]) && !is_cn_digit(s[start])) continue;
        size_t pos = start;
        if (date_at(s, pos)) {
            while (pos < s.size() && is_space(s[pos])) ++pos;
            return pos + 2 == s.size();
        }
    }
    return false;
}

// An item of an attachment list: 1. 1． 1、 or （1）.
bool is_attachment_item(std::string_view t) {
    if (kHeadingH3.matches_start(t) || kHeadingH4.matches_start(t)) return true;
    U32 s = u32(t.substr(0, std::min<size_t>(t.size(), 12)));
    size_t pos = 0;
    while (pos < s.size() && is_digit(s[pos])) ++pos;
    return pos > 0 && pos < s.size() && s[pos] == U'、';
}

// Where the text goes on after a leading 附件 and the blanks after it; npos without 附件.
size_t after_attachment_word(const U32& s) {
    if (!starts(s, U"附件")) return U32::npos;
    size_t pos = 2;
    while (pos < s.size() && is_space(s[pos])) ++pos;
    return pos;
}

// An attachment's heading with its name on the same line: 附件1. 名称, 附件2：名称.
bool is_named_attachment_heading(std::string_view t) {
    if (t.size() > 3 * 30) return false;
    U32 s = u32(t);
    size_t pos = after_attachment_word(s);
    if (pos == U32::npos) return false;
    size_t digits = pos;
    while (pos < s.size() && (is_digit(s[pos]) || is_cn_digit(s[pos]))) ++pos;
    if (pos == digits || pos >= s.size() || !in(s[pos], U".．:：、 \u3000")) return false;
    U32 name = s.substr(pos + 1);
    return !name.empty() && name.find_first_of(U"。；;") == U32::npos;
}

// 附件： alone, its items in the lines below.
bool is_bare_attachment_note(std::string_view t) {
    U32 s = without_spaces(u32(t));
    return s == U"附件：" || s == U"附件:";
}

bool is_attachment_note(std::string_view t) {
    if (t.size() > 3 * 200) return false;
    U32 s = u32(t);
    size_t pos = after_attachment_word(s);
    if (pos >= s.size() || (s[pos] != U'：' && s[pos] != U':')) return false;
    ++pos;
    while (pos < s.size() && is_space(s[pos])) ++pos;
    return pos < s.size();  // a name follows the colon (附件： alone is a marker)
}

bool reads_as_title(std::string_view t) {
    if (t.size() > 3 * 60) return false;
    U32 s = u32(t);
    if (s.find(U'。') != U32::npos || s.find(U"关于") == U32::npos) return false;
    static const std::u32string_view kinds[] = {U"决议", U"决定", U"命令", U"令", U"公报", U"公告", U"通告", U"意见",
                                                U"通知", U"通报", U"报告", U"请示", U"批复", U"议案", U"函", U"纪要"};
    U32 tight = without_spaces(s);
    size_t about = tight.find(U"关于");
    for (auto k : kinds) {
        if (!ends(tight, k)) continue;
        size_t de = tight.size() - k.size() - 1;
        // 关于, a subject of at least one character, 的, the kind.
        if (tight[de] == U'的' && de > about + 2) return true;
    }
    return false;
}

bool is_addressee(std::string_view t) {
    if (t.size() > 3 * 300) return false;
    U32 s = u32(t);
    if (s.size() < 2 || s.size() > 300) return false;
    if (s.back() != U'：' && s.back() != U':') return false;
    if (s.find(U'。') != U32::npos) return false;
    // A long addressee lists organs, separated by 、 and ，.
    if (s.size() > 60 && s.find(U'、') == U32::npos) return false;
    if (heading_level(t) || starts(s, U"附件")) return false;
    // A lead-in sentence (现将有关事项通知如下：) announces what follows; it addresses nobody.
    U32 head = s.substr(0, s.size() - 1);
    for (std::u32string_view lead : {U"如下", U"以下", U"下列", U"要求", U"通知", U"规定", U"是"})
        if (ends(head, lead)) return false;
    return true;
}

std::optional<Element> OfficialElements::element_at(size_t i) const {
    auto it = std::lower_bound(elements.begin(), elements.end(), std::make_pair(i, Element::CopyNumber),
                               [](const auto& a, const auto& b) { return a.first < b.first; });
    if (it == elements.end() || it->first != i) return std::nullopt;
    return it->second;
}

namespace {

class Recogniser {
public:
    Recogniser(FactSource& f, bool from_text) : f_(f), txt_(from_text), n_(f.size()) {}

    OfficialElements run() {
        heading_block();
        size_t title_end = title();
        addressee(title_end);
        size_t end_start = end_block();
        size_t end = main_end(title_end, end_start);
        // An end block may stand before the attachments, right after the main text.
        if (end < end_start) end = end_block_lines(end);
        tail(end);
        bool dated = std::any_of(out_.elements.begin(), out_.elements.end(),
                                 [](const auto& m) { return m.second == Element::Date; });
        if (!dated) note_then_date(title_end, end);
        std::sort(out_.elements.begin(), out_.elements.end());
        return std::move(out_);
    }

private:
    const BlockFacts& at(size_t i) { return f_.at(i); }
    bool text(size_t i) { return i < n_ && at(i).kind == BlockFacts::Text; }
    bool blank(size_t i) { return i < n_ && at(i).kind == BlockFacts::Blank; }
    size_t skip_blank(size_t i) {
        while (blank(i)) ++i;
        return i;
    }
    size_t back_blank(size_t i) {  // the last non-blank block before i, or n_
        while (i > 0) {
            --i;
            if (!blank(i)) return i;
        }
        return n_;
    }
    void mark(size_t i, Element e) { out_.elements.emplace_back(i, e); }
    bool marked(size_t i) const {
        return std::any_of(out_.elements.begin(), out_.elements.end(), [&](const auto& m) { return m.first == i; });
    }

    bool issuer_line(size_t i) {
        if (!text(i)) return false;
        const BlockFacts& b = at(i);
        if (!txt_ && !b.centred) return false;
        if (match_doc_number(b.text) || is_signatory(b.text) || heading_level(b.text)) return false;
        return is_issuer_like(u32(b.text));
    }
    // The first of lines[0 … count) from which the lines run together read as a title; count if
    // none does.
    size_t title_start(const std::vector<size_t>& lines, size_t count) {
        std::string joined;
        for (size_t j = count; j-- > 0;) {
            joined = at(lines[j]).text + joined;
            if (reads_as_title(joined)) return j;
        }
        return count;
    }
    bool number_or_signatory(size_t i) {
        return text(i) && (match_doc_number(at(i).text) || is_signatory(at(i).text));
    }

    void heading_block() {
        size_t i = skip_blank(0);
        size_t last = n_;  // the last element found
        // Copy number, classification and urgency, in any order.
        while (text(i)) {
            const std::string& t = at(i).text;
            std::optional<Element> e;
            if (is_copy_number(t)) e = Element::CopyNumber;
            else if (is_classification(t)) e = Element::Classification;
            else if (is_urgency(t)) e = Element::Urgency;
            if (!e) break;
            mark(i, *e);
            last = i;
            i = skip_blank(i + 1);
        }
        // Letterhead candidates: centred issuer-like lines, blank lines between them allowed.
        std::vector<size_t> cands;
        for (size_t j = i; j < n_ && cands.size() < 6; ++j) {
            if (blank(j)) continue;
            if (!issuer_line(j)) break;
            cands.push_back(j);
        }
        std::vector<size_t> head;
        // (a) Red lines with a document number, the signatory or a black centred line (the title)
        // after them; a lone red title over the body stays the title.
        size_t reds = 0;
        while (!txt_ && reds < cands.size() && at(cands[reds]).red) ++reds;
        // Lines that hold 关于 and end in a kind of document, alone or run together, are a title
        // broken over them, never a letterhead.
        reds = title_start(cands, reds);
        if (reds) {
            size_t after = skip_blank(cands[reds - 1] + 1);
            if (number_or_signatory(after) || (text(after) && at(after).centred && !at(after).red))
                head.assign(cands.begin(), cands.begin() + reds);
        }
        // (b) An issuer name ending in 文件, 命令, 令 or 纪要 that is red or has a document number below.
        if (head.empty()) {
            for (size_t k = 0; k < cands.size(); ++k) {
                U32 s = u32(at(cands[k]).text);
                if (!(ends(s, U"文件") || ends(s, U"令") || ends(s, U"纪要"))) continue;
                if (reads_as_title(at(cands[k]).text) && !at(cands[k]).red) continue;
                size_t after = skip_blank(cands[k] + 1);
                if (at(cands[k]).red || (text(after) && match_doc_number(at(after).text)))
                    head.assign(cands.begin(), cands.begin() + k + 1);
                break;
            }
        }
        // (c) The centred lines above a document number, unless one reads as a title.
        if (head.empty() && !cands.empty()) {
            size_t after = skip_blank(cands.back() + 1);
            bool titled = title_start(cands, cands.size()) < cands.size() ||
                          std::any_of(cands.begin(), cands.end(), [&](size_t k) { return reads_as_title(at(k).text); });
            if (!titled && number_or_signatory(after)) head = cands;
        }
        for (size_t k : head) mark(k, Element::Letterhead);
        if (!head.empty()) {
            last = head.back();
            i = skip_blank(last + 1);
            U32 issuer = u32(at(head.back()).text);
            out_.letter_format = !(ends(issuer, U"文件") || ends(issuer, U"令") || ends(issuer, U"纪要"));
        }
        // The document number and the signatory lines, in either order.
        std::optional<size_t> number;
        bool signatory = false;
        while (text(i)) {
            const std::string& t = at(i).text;
            if (!number && !signatory && match_doc_number(t)) {
                number = i;
                if (match_doc_number(t)->signatory) signatory = true;
                mark(i, Element::DocNumber);
            } else if (is_signatory(t)) {
                signatory = true;
                mark(i, Element::Signatory);
            } else {
                break;
            }
            last = i;
            i = skip_blank(i + 1);
        }
        if (last == n_) return;  // no heading block
        out_.heading_end = i;
        out_.upward = signatory;
        // The letter format: a letterhead that is no 文件 heading, and a number of a letter (函).
        out_.letter_format = out_.letter_format && number && u32(at(*number).text).find(U'函') != U32::npos;
        // The red rule goes below the number, else below the last element, unless one is drawn.
        bool drawn = false;
        for (size_t k = 0; k < out_.heading_end && k < n_; ++k) drawn |= at(k).rule;
        if (!drawn && (number || !head.empty())) out_.rule_below = number ? *number : last;
    }

    // The flush-left title, when no centred title follows the heading block; gives the first block
    // after the title and subtitle lines as the title finder will take them.
    size_t title() {
        size_t first = skip_blank(out_.heading_end);
        if (!text(first)) return first;
        if (txt_) {
            // Text input: the first line is the title unless it is a heading or the addressee.
            if (heading_level(at(first).text) || is_addressee(at(first).text)) return first;
            return skip_blank(first + 1);
        }
        if (at(first).centred) {
            // Centred title lines, blank lines, centred subtitle lines. A copy published on the web
            // puts the document number centred under the title: it ends the title.
            auto number_under_title = [&](size_t k) {
                if (k == first || out_.heading_end || !match_doc_number(at(k).text)) return false;
                mark(k, Element::DocNumber);
                return true;
            };
            size_t k = first;
            while (text(k) && at(k).centred) {
                if (number_under_title(k)) return skip_blank(k + 1);
                ++k;
            }
            size_t s = skip_blank(k);
            if (text(s) && at(s).centred) {
                k = s;
                while (text(k) && at(k).centred) {
                    if (number_under_title(k)) return skip_blank(k + 1);
                    ++k;
                }
            }
            return skip_blank(k);
        }
        // No centred title at the top: a first paragraph that reads as a title of an official
        // document, short, with something after it, is the title.
        size_t next = skip_blank(first + 1);
        if (!heading_level(at(first).text) && reads_as_title(at(first).text) && next < n_) {
            // Only where the title finder would find no centred title of its own before a heading.
            size_t k = first + 1;
            while (k < n_ && !(text(k) && (at(k).centred || kTitleH1.matches_start(at(k).text) ||
                                            kTitleH2.matches_start(at(k).text))))
                ++k;
            if (k >= n_ || !at(k).centred) {
                mark(first, Element::Title);
                return next;
            }
        }
        return first;
    }

    void addressee(size_t k) {
        // A line recording when and by whom the document was passed (1997年9月24日 …通过), or one
        // wholly in brackets, may stand between the title and the addressee.
        for (int passed = 0; passed < 2 && text(k) && !marked(k); ++passed) {
            const U32 s = u32(at(k).text.substr(0, std::min<size_t>(at(k).text.size(), 3 * 24)));
            size_t pos = 0;
            bool passing = at(k).text.size() <= 3 * 80 && (date_at(s, pos) || is_note_line(at(k).text));
            if (!passing) break;
            k = skip_blank(k + 1);
        }
        if (!text(k) || (!txt_ && at(k).centred) || marked(k)) return;
        if (is_addressee(at(k).text)) mark(k, Element::Addressee);
    }

    // The end block: 抄送, 主送 and 印发 lines at the end of the document. Gives its first block.
    size_t end_block() { return end_block_lines(n_); }

    // The 抄送, 主送 and 印发 lines right before block `end`; gives the first of them (`end` if none).
    size_t end_block_lines(size_t end) {
        size_t k = back_blank(end);
        size_t start = end;
        while (k < n_ && text(k) && !(out_.heading_end && k < out_.heading_end)) {
            const std::string& t = at(k).text;
            if (is_imprint(t)) mark(k, Element::Imprint);
            else if (is_copy_to(t)) mark(k, Element::CopyTo);
            else break;
            start = k;
            k = back_blank(k);
        }
        return start;
    }

    // The end of the main text: the first attachment marker after the title, or an attachment's
    // heading right after a date (附件1. 名称, 附件2：名称), else the end block.
    size_t main_end(size_t from, size_t end_start) {
        // A marker that opens the document heads the attachment the document itself is.
        const size_t opening = skip_blank(0);
        for (size_t k = from; k < end_start; ++k) {
            if (k == opening || !f_.starts_with(k, "附件")) continue;
            const std::string& t = at(k).text;
            if (is_named_attachment_heading(t)) {
                size_t before = back_blank(k);
                if (text(before) && before >= from && is_date_line(at(before).text)) return k;
            }
            if (t.size() <= 3 * 8 && text::starts_with(t, "附件") && kAttachmentMarker.matches_start(t)) {
                // "附件：" directly followed by numbered items is the note, not a marker.
                size_t next = skip_blank(k + 1);
                if (text(next) && kHeadingH3.matches_start(at(next).text) && next == k + 1) continue;
                return k;
            }
        }
        return end_start;
    }

    // Note, date, signature and attachment note before the end of the main text.
    void tail(size_t end) {
        size_t k = back_blank(end);
        if (!text(k) || k < out_.heading_end) return;
        if (is_note_line(at(k).text)) {
            size_t date = back_blank(k);
            if (text(date) && is_date_line(at(date).text)) {
                mark(k, Element::Note);
                k = date;
            }
        } else if (is_contact_line(at(k).text)) {
            // Contact lines under the date are its note (附注).
            std::vector<size_t> contacts;
            size_t c = k;
            while (text(c) && c >= out_.heading_end && contacts.size() < 4 && is_contact_line(at(c).text)) {
                contacts.push_back(c);
                c = back_blank(c);
            }
            if (text(c) && is_date_line(at(c).text)) {
                for (size_t line : contacts) mark(line, Element::Note);
                k = c;
            }
        }
        // Without a date, only the attachment note is looked for, from the last line up.
        if (!is_date_line(at(k).text) || marked(k)) {
            attachment_note(k + 1);
            return;
        }
        mark(k, Element::Date);
        // Signature lines right above the date: short issuer names.
        size_t top = k;
        for (size_t s = k; s-- > 0 && k - s <= 3;) {
            if (!text(s) || s < out_.heading_end) break;
            const std::string& t = at(s).text;
            if (!is_signature_like(u32(t)) || heading_level(t) || is_date_line(t) || marked(s)) break;
            // A closing formula (特此通知, 此致敬礼) ends the body; it signs nothing.
            if (text::starts_with(t, "特此") || text::starts_with(t, "此致") || text::starts_with(t, "敬礼")) break;
            top = s;
        }
        if (top < k && top > out_.heading_end) {
            for (size_t s = top; s < k; ++s) mark(s, Element::Signature);
        } else {
            top = k;
        }
        attachment_note(top);
    }

    // A copy with its attachments run on after the date: the first attachment note, its items,
    // then the signature lines and the date right below them.
    void note_then_date(size_t from, size_t end) {
        for (size_t k = std::max(from, out_.heading_end); k < end; ++k) {
            if (!f_.starts_with(k, "附件") || !is_attachment_note(at(k).text)) continue;
            std::vector<size_t> items, signature;
            size_t j = skip_blank(k + 1);
            while (j < end && text(j) && items.size() < 20 && is_attachment_item(at(j).text)) {
                items.push_back(j);
                j = skip_blank(j + 1);
            }
            while (j < end && text(j) && signature.size() < 3 && !is_date_line(at(j).text) &&
                   !heading_level(at(j).text) && is_signature_like(u32(at(j).text))) {
                signature.push_back(j);
                j = skip_blank(j + 1);
            }
            if (j < end && text(j) && is_date_line(at(j).text) && !marked(k)) {
                mark(k, Element::AttachmentNote);
                for (size_t it : items) mark(it, Element::AttachmentItem);
                for (size_t s : signature) mark(s, Element::Signature);
                mark(j, Element::Date);
            }
            return;
        }
    }

    // The attachment note above block `top`: 附件：… and the numbered items after it, or a lone
    // 附件： over numbered items.
    void attachment_note(size_t top) {
        std::vector<size_t> items;
        for (size_t s = back_blank(top); s < n_ && text(s) && s >= out_.heading_end; s = back_blank(s)) {
            const std::string& t = at(s).text;
            if (is_attachment_note(t) || (!items.empty() && is_bare_attachment_note(t))) {
                mark(s, Element::AttachmentNote);
                for (size_t it : items) mark(it, Element::AttachmentItem);
                break;
            }
            if (!is_attachment_item(t) || items.size() >= 20) break;
            items.push_back(s);
        }
    }

    FactSource& f_;
    bool txt_;
    size_t n_;
    OfficialElements out_;
};

}  // namespace

OfficialElements recognise_official_elements(FactSource& facts, bool from_text) {
    return Recogniser(facts, from_text).run();
}

}  // namespace engine
