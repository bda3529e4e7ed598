// Plain-text and Markdown intake: reads a .txt or .md file, removes Markdown markup, treats blank
// lines by the engine's blank-line mode and builds the working copy as a new document with one
// unformatted paragraph per line. The later stages give those paragraphs their formatting.
#include "engine/text_import.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "docx/document.h"
#include "engine/error.h"
#include "engine/intake.h"
#include "engine/profile.h"
#include "platform/fs.h"
#include "text/decode.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

// The Markdown patterns. Two spellings differ from the textbook forms so that ICU matches exactly
// what they mean:
// - ICU's \s leaves out the information separators U+001C..U+001F, which count as whitespace
//   everywhere else in the engine (strip, blank tests); `WS` adds them.
// - ICU's dot also stops at U+0085, U+2028 and U+2029; the dot meant here stops at the line feed
//   alone, so it is written [^\n].
#define WS "[\\s\\x{1C}-\\x{1F}]"
#define NOT_WS_OR_STAR "[^\\s\\x{1C}-\\x{1F}*]"
#define ANY "[^\\n]"

// Whole-text passes. The negated classes of these also match line feeds, so an image, link, tag or
// code span may reach across lines; the bold passes stay within one line. Images, links and tags are
// matched by the scanners below rather than by a regular expression: an opening "![", "[" or "<"
// without its closing character made the expression scan to the end of the text from every one of
// them, time that grew with the square of their number.
const text::Regex& markdown_inline_code() {
    static const text::Regex re("`([^`]+)`");
    return re;
}
const text::Regex& markdown_bold_asterisk() {
    static const text::Regex re("\\*\\*(" ANY "*?)\\*\\*");
    return re;
}
const text::Regex& markdown_bold_underscore() {
    static const text::Regex re("__(" ANY "*?)__");
    return re;
}

// Line passes, matched at the start of one line.
const text::Regex& markdown_header() {
    static const text::Regex re("^" WS "*#+" WS "+(" ANY "*)");
    return re;
}
const text::Regex& markdown_blockquote() {
    static const text::Regex re("^" WS "*>" WS "?(" ANY "*)");
    return re;
}
const text::Regex& markdown_horizontal_rule() {
    static const text::Regex re("^" WS "*[\\-*_]{3,}" WS "*$");
    return re;
}
const text::Regex& markdown_unordered_list() {
    static const text::Regex re("^" WS "*[*+\\-]" WS);
    return re;
}
const text::Regex& markdown_bullet_with_content() {
    static const text::Regex re("^(" WS "*[*+\\-]" WS ")(" ANY "*)");
    return re;
}
const text::Regex& markdown_emphasis_asterisk() {
    static const text::Regex re("(?<!\\\\)\\*(" NOT_WS_OR_STAR "[^*]*?)(?<!\\\\)\\*");
    return re;
}

#undef WS
#undef NOT_WS_OR_STAR
#undef ANY

// Replaces every "![alt](target)" by its alt text (`image`), or every "[text](target)" by its text,
// as the expressions !\[([^\]]*)\]\([^)]+\) and \[([^\]]+)\]\([^)]+\) would, left to right. The
// text ends at the first "]" after the opening bracket and the target at the first ")" after its
// "(", so both are found by searches that only ever move forward: linear in the text.
std::string unwrap_links(const std::string& s, bool image) {
    const std::string_view opener = image ? "![" : "[";
    std::string out;
    size_t done = 0;  // s[0, done) is in `out` or replaced
    size_t from = 0;  // where the next opener is looked for
    size_t close = 0, paren = 0;  // the last "]" and ")" found, reused while still ahead
    bool have_close = false, have_paren = false;
    while (true) {
        size_t open = s.find(opener, from);
        if (open == std::string::npos) break;
        size_t text = open + opener.size();
        if (!have_close || close < text) {
            close = s.find(']', text);
            have_close = true;
        }
        if (close == std::string::npos) break;  // no later opener has a "]" after it either
        from = open + 1;
        if ((!image && close == text) || close + 1 >= s.size() || s[close + 1] != '(') continue;
        size_t target = close + 2;
        if (!have_paren || paren < target) {
            paren = s.find(')', target);
            have_paren = true;
        }
        if (paren == std::string::npos) break;
        if (paren == target) continue;  // an empty target
        out.append(s, done, open - done);
        out.append(s, text, close - text);
        done = from = paren + 1;
    }
    if (done == 0) return s;
    out.append(s, done, std::string::npos);
    return out;
}

// Removes every "<...>" with at least one character inside, as <[^>]+> would, left to right.
std::string remove_tags(const std::string& s) {
    std::string out;
    size_t done = 0, from = 0, close = 0;
    bool have_close = false;
    while (true) {
        size_t open = s.find('<', from);
        if (open == std::string::npos) break;
        if (!have_close || close < open + 1) {
            close = s.find('>', open + 1);
            have_close = true;
        }
        if (close == std::string::npos) break;
        from = open + 1;
        if (close == open + 1) continue;
        out.append(s, done, open - done);
        done = from = close + 1;
    }
    if (done == 0) return s;
    out.append(s, done, std::string::npos);
    return out;
}

// Replaces every match by its first group. The patterns are only run when the text holds the
// character every match needs, which keeps plain text away from the regex engine altogether.
std::string keep_group1(const text::Regex& re, const std::string& s) {
    return re.sub(s, [](const text::Regex::Match& m) { return m.group(1); });
}

std::string remove_emphasis(const std::string& s) {
    if (s.find('*') == std::string::npos) return s;
    return keep_group1(markdown_emphasis_asterisk(), s);
}

bool contains(const std::string& s, std::string_view what) { return s.find(what) != std::string::npos; }

std::vector<std::string> split_lines(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t nl = s.find('\n', start);
        if (nl == std::string::npos) {
            out.emplace_back(s, start);
            return out;
        }
        out.emplace_back(s, start, nl - start);
        start = nl + 1;
    }
}

std::string join_lines(const std::vector<std::string>& lines) {
    size_t total = lines.empty() ? 0 : lines.size() - 1;
    for (const auto& l : lines) total += l.size();
    std::string out;
    out.reserve(total);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

// CR LF and a lone CR become LF.
std::string unify_line_ends(std::string s) {
    if (s.find('\r') == std::string::npos) return s;
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out += '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Code points that no XML 1.0 document may contain: the C0 controls other than tab, line feed and
// carriage return, the surrogates and U+FFFE/U+FFFF. libxml2 would write them into the part as
// they are or as character references, and either way Word refuses the file.
bool storable_in_xml(char32_t c) {
    if (c < 0x20) return c == U'\t' || c == U'\n' || c == U'\r';
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    return c != 0xFFFE && c != 0xFFFF;
}

struct Dropped {
    size_t count = 0;
    std::vector<size_t> lines;  // 1-based line numbers, ascending, each once
};

bool has_unstorable(const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return true;
        // U+FFFE and U+FFFF are EF BF BE and EF BF BF; surrogates begin ED A0..ED BF.
        if ((b == 0xEF || b == 0xED) && i + 1 < s.size()) {
            unsigned char c = static_cast<unsigned char>(s[i + 1]);
            if ((b == 0xEF && c == 0xBF) || (b == 0xED && c >= 0xA0)) return true;
        }
    }
    return false;
}

// Removes the characters that a Word document cannot hold, counting them and their lines. The input
// is well-formed UTF-8 (every decoder makes sure of that); a malformed byte would count as one
// dropped character.
std::string drop_unstorable(std::string s, Dropped& dropped) {
    if (!has_unstorable(s)) return s;
    std::string out;
    out.reserve(s.size());
    size_t line = 1;
    auto note = [&] {
        ++dropped.count;
        if (dropped.lines.empty() || dropped.lines.back() != line) dropped.lines.push_back(line);
    };
    size_t i = 0;
    while (i < s.size()) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            if (b == '\n') ++line;
            if (storable_in_xml(b))
                out += static_cast<char>(b);
            else
                note();
            ++i;
            continue;
        }
        size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        if (n == 1 || i + n > s.size()) {
            note();
            ++i;
            continue;
        }
        char32_t c = n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        if (storable_in_xml(c))
            out.append(s, i, n);
        else
            note();
        i += n;
    }
    return out;
}

// "3、7、12" for up to five line numbers; longer lists end in "等 N 行".
std::string describe_lines(const std::vector<size_t>& lines) {
    std::string out;
    size_t shown = std::min<size_t>(lines.size(), 5);
    for (size_t i = 0; i < shown; ++i) out += (i ? "、" : "") + std::to_string(lines[i]);
    out += " 行";
    if (lines.size() > shown) out += "等 " + std::to_string(lines.size()) + " 行";
    return out;
}

// Reads the file and removes what a Word document cannot hold, saying so in the log. What the
// decoding could not read, or read only as user-defined characters, goes into `warnings` too.
std::string read_storable_text(const LogCallback& log, const std::string& input_path,
                               std::vector<std::string>& warnings) {
    text::DecodedText decoded = read_text_file(input_path);
    if (decoded.unreadable)
        warnings.push_back("文本按 " + decoded.encoding + " 编码读取，其中 " + std::to_string(decoded.unreadable) +
                           " 处字节无法识别，已在文中标为“\uFFFD”。请核对原文件，必要时另存为 UTF-8 编码后重试。");
    if (decoded.user_defined)
        warnings.push_back("文本中有 " + std::to_string(decoded.user_defined) + " 个 " + decoded.encoding +
                           " 自造字（用户自定义区字符），已按私用区字符保留，只有装有相应造字字体的电脑才能正确显示。");
    for (const std::string& w : warnings)
        if (log) log("  > 警告：" + w);
    Dropped dropped;
    std::string clean = drop_unstorable(std::move(decoded.text), dropped);
    if (dropped.count && log)
        log("  > 警告：第 " + describe_lines(dropped.lines) + "含有 Word 文档无法保存的不可见字符，已删除 " +
                std::to_string(dropped.count) + " 个。");
    return clean;
}

// One paragraph per line, stripped; an empty line gives a paragraph without runs.
void build_document(const std::string& text, const std::string& working_path, const std::string& input_path) {
    size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    if (lines > docx::Document::kMaxParagraphs)
        throw EngineError("文档过大：“" + platform::path_string(platform::u8path(input_path).filename()) + "”有 " +
                          std::to_string(lines) + " 行，超过可处理的上限 " +
                          std::to_string(docx::Document::kMaxParagraphs) + " 段。请把文本拆分成几份后再试。");
    auto doc = docx::Document::create_new();
    size_t start = 0;
    while (true) {
        size_t nl = text.find('\n', start);
        std::string_view line(text.data() + start, (nl == std::string::npos ? text.size() : nl) - start);
        doc->add_paragraph(text::strip(line));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    doc->save(platform::u8path(working_path));
}

}  // namespace

text::DecodedText read_text_file(const std::string& path) {
    fs::path p = platform::u8path(path);
    require_regular_file(path);
    auto too_large = [&] {
        return EngineError("文档过大：“" + platform::path_string(p.filename()) + "”超过可处理的上限 " +
                           std::to_string(kMaxTextBytes >> 20) + " MB。请把文本拆分成几份后再试。");
    };
    std::error_code size_ec;
    auto size = fs::file_size(p, size_ec);
    if (!size_ec && size > kMaxTextBytes) throw too_large();
    std::ifstream in(p, std::ios::binary);
    if (!in) throw EngineError("无法读取文件“" + path + "”，请检查文件是否被其他程序占用及读取权限。");
    std::string bytes;
    if (!size_ec) bytes.reserve(static_cast<size_t>(size));
    // The file may have grown since its size was read: reading stops past the limit all the same.
    char buf[1 << 16];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        bytes.append(buf, static_cast<size_t>(in.gcount()));
        if (bytes.size() > kMaxTextBytes) throw too_large();
    }
    if (in.bad()) throw EngineError("无法读取文件“" + path + "”，请检查文件是否被其他程序占用及读取权限。");

    text::DecodedText decoded = text::decode_text(bytes);
    decoded.text = unify_line_ends(std::move(decoded.text));
    return decoded;
}

std::string clean_markdown(const std::string& input) {
    if (input.empty()) return input;
    std::string s = input;
    if (contains(s, "![")) s = unwrap_links(s, true);
    if (contains(s, "[")) s = unwrap_links(s, false);
    if (contains(s, "<")) s = remove_tags(s);
    if (contains(s, "`")) s = keep_group1(markdown_inline_code(), s);
    if (contains(s, "**")) s = keep_group1(markdown_bold_asterisk(), s);
    if (contains(s, "__")) s = keep_group1(markdown_bold_underscore(), s);

    std::vector<std::string> lines = split_lines(s);
    for (std::string& line : lines) {
        if (contains(line, "#"))
            if (auto m = markdown_header().match(line)) line = m->group(1);
        if (contains(line, ">"))
            if (auto m = markdown_blockquote().match(line)) line = m->group(1);
        if (line.find_first_of("-*_") == std::string::npos) {
            line = remove_emphasis(line);
            continue;
        }
        if (markdown_horizontal_rule().match(line)) line.clear();
        if (markdown_unordered_list().match(line)) {
            // The marker stays; only the content loses its emphasis.
            if (auto m = markdown_bullet_with_content().match(line)) line = m->group(1) + remove_emphasis(m->group(2));
        } else {
            line = remove_emphasis(line);
        }
    }
    return join_lines(lines);
}

std::string remove_blank_lines_from_text(const std::string& input, bool keep_single_blank_lines) {
    if (input.empty()) return input;
    std::string out;
    out.reserve(input.size());
    bool first = true;
    auto emit = [&](std::string_view line) {
        if (!first) out += '\n';
        out += line;
        first = false;
    };
    size_t blanks = 0;
    auto flush = [&] {
        if (blanks >= 2 || (blanks == 1 && keep_single_blank_lines)) emit({});
    };
    size_t start = 0;
    while (true) {
        size_t nl = input.find('\n', start);
        std::string_view line(input.data() + start, (nl == std::string::npos ? input.size() : nl) - start);
        if (text::is_blank(line)) {
            ++blanks;
        } else {
            flush();
            emit(line);
            blanks = 0;
        }
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    flush();
    return out;
}

std::string normalize_text_blank_lines(const std::string& input, const std::string& mode) {
    if (mode == kBlankLineModePreserve) return input;
    return remove_blank_lines_from_text(input, mode == kBlankLineModeKeepSingle);
}

namespace {

void log_blank_line_mode(const LogCallback& log, const std::string& mode, const std::string& source_name) {
    if (!log) return;
    if (mode == kBlankLineModePreserve)
        log("  > 未改动 " + source_name + " 中的空行。");
    else if (mode == kBlankLineModeKeepSingle)
        log("  > 已保留 " + source_name + " 中的单个空行，并将多个空行合并为 1 个。");
    else
        log("  > 已删除 " + source_name + " 中的单个空行，并将多个空行合并为 1 个。");
}

}  // namespace

std::vector<std::string> import_text(const std::string& input_path, const std::string& working_path,
                                     const std::string& blank_line_mode, bool markdown, const LogCallback& log) {
    std::vector<std::string> warnings;
    std::string text = read_storable_text(log, input_path, warnings);
    if (markdown) text = clean_markdown(text);
    text = normalize_text_blank_lines(text, blank_line_mode);
    log_blank_line_mode(log, blank_line_mode, markdown ? "Markdown 文本" : "TXT");
    build_document(text, working_path, input_path);
    if (log) log(markdown ? "Markdown 转换完成。" : "TXT转换完成。");
    return warnings;
}

}  // namespace engine
