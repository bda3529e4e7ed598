// Plain-text and Markdown intake: decoding, Markdown cleaning, blank-line modes and the document
// built from the text, through the engine's own intake (convert_to_docx).
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <fstream>
#include <random>

#include "docx/document.h"
#include "engine/default_profile.h"
#include "platform/fs.h"
#include "engine/formatter.h"
#include "engine/text_import.h"
#include "tests/support/docx_fixture.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace fs = std::filesystem;
using engine::kBlankLineModeDeleteSingle;
using engine::kBlankLineModeKeepSingle;
using engine::kBlankLineModePreserve;
using engine::Formatter;

namespace {

struct Imported {
    std::vector<std::string> paras;  // paragraph texts; "" is a paragraph without runs
    std::vector<std::string> logs;
    std::vector<std::string> warnings;
    std::string document_xml;
};

class TextImport : public ::testing::Test {
protected:
    fs::path dir = fixture::temp_dir("qf_textimport_");
    engine::Profile config = engine::default_profile();
    void TearDown() override { fs::remove_all(dir); }

    // Writes `bytes` to a file of that name and takes it through the engine's intake.
    Imported import(const std::string& name, const std::string& bytes,
                    const std::string& mode = kBlankLineModeDeleteSingle) {
        fs::path in = dir / platform::u8path(name);
        std::ofstream(in, std::ios::binary) << bytes;
        Imported out;
        Formatter wp(config, [&](const std::string& l) { out.logs.push_back(l); }, true, engine::Profile(mode));
        auto [working, from_text, warnings] = wp.intake.to_docx(platform::path_string(in));
        EXPECT_TRUE(from_text);
        out.warnings = warnings;
        {
            auto doc = docx::Document::open(platform::u8path(working));
            for (const docx::Paragraph& p : doc->paragraphs()) {
                std::string t = p.text();
                // Empty lines give paragraphs without any run; others exactly one run.
                EXPECT_EQ(p.runs().size(), t.empty() ? 0u : 1u) << "paragraph “" << t << "” in " << name;
                EXPECT_EQ(p.pPr(false), nullptr) << "the paragraphs carry no formatting of their own";
                out.paras.push_back(t);
            }
        }
        out.document_xml = fixture::read_part(platform::u8path(working), "word/document.xml");
        std::vector<std::string> intake_logs = out.logs;
        wp.intake.remove_working_copies();
        out.logs = std::move(intake_logs);
        return out;
    }
};

using Paras = std::vector<std::string>;

TEST_F(TextImport, BlankLinesFollowTheEngineMode) {
    const std::string D = kBlankLineModeDeleteSingle, K = kBlankLineModeKeepSingle, P = kBlankLineModePreserve;
    struct Case {
        const char* what;
        std::string text;
        std::string mode;
        Paras expected;
    };
    const std::vector<Case> cases = {
        {"empty file", "", D, {""}},
        {"empty file", "", K, {""}},
        {"empty file", "", P, {""}},
        {"one blank between", "a\n\nb", D, {"a", "b"}},
        {"one blank between", "a\n\nb", K, {"a", "", "b"}},
        {"one blank between", "a\n\nb", P, {"a", "", "b"}},
        {"four blanks between", "a\n\n\n\n\nb", D, {"a", "", "b"}},
        {"four blanks between", "a\n\n\n\n\nb", K, {"a", "", "b"}},
        {"four blanks between", "a\n\n\n\n\nb", P, {"a", "", "", "", "", "b"}},
        {"trailing line break", "a\nb\n", D, {"a", "b"}},
        {"trailing line break", "a\nb\n", K, {"a", "b", ""}},
        {"trailing line break", "a\nb\n", P, {"a", "b", ""}},
        {"one leading blank", "\na", D, {"a"}},
        {"one leading blank", "\na", K, {"", "a"}},
        {"two leading blanks", "\n\na", D, {"", "a"}},
        {"two leading blanks", "\n\na", K, {"", "a"}},
        {"two leading blanks", "\n\na", P, {"", "", "a"}},
        {"ideographic spaces and tabs are blank", "a\n\u3000\u3000\n\t \nb", D, {"a", "", "b"}},
        {"ideographic spaces and tabs are blank", "a\n\u3000\n b", D, {"a", "b"}},
        {"ideographic spaces and tabs are blank", "a\n\u3000\u3000\n\t \nb", P, {"a", "", "", "b"}},
        {"lines are stripped", "\u3000\u3000第一段\u3000\n  第二段 \t", D, {"第一段", "第二段"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " / " + c.mode);
        EXPECT_EQ(import("t.txt", c.text, c.mode).paras, c.expected);
    }
    // The empty line that stands for a run of blank lines is truly empty, whatever they held.
    EXPECT_EQ(engine::remove_blank_lines_from_text("a\n \u3000\n\t\nb", false), "a\n\nb");
    EXPECT_EQ(engine::remove_blank_lines_from_text("", true), "");
}

TEST_F(TextImport, LogLinesOfBothBranches) {
    EXPECT_EQ(import("通知.txt", "甲\n\n乙", kBlankLineModeDeleteSingle).logs,
              (Paras{"检测到 .txt 文件，正在创建 .docx...", "  > 已删除 TXT 中的单个空行，并将多个空行合并为 1 个。",
                     "TXT转换完成。"}));
    EXPECT_EQ(import("通知.TXT", "甲", kBlankLineModeKeepSingle).logs[1],
              "  > 已保留 TXT 中的单个空行，并将多个空行合并为 1 个。");
    EXPECT_EQ(import("说明.md", "甲", kBlankLineModePreserve).logs,
              (Paras{"检测到 .md 文件，正在清理 Markdown 标记并创建 .docx...", "  > 未改动 Markdown 文本 中的空行。",
                     "Markdown 转换完成。"}));
}

TEST_F(TextImport, TabsInsideALineBecomeTabs) {
    Imported r = import("t.txt", "\t甲\t乙\t\n");
    EXPECT_EQ(r.paras, Paras{"甲\t乙"});
    EXPECT_NE(r.document_xml.find("<w:t xml:space=\"preserve\">甲</w:t><w:tab/><w:t xml:space=\"preserve\">乙</w:t>"),
              std::string::npos)
        << r.document_xml;
}

TEST_F(TextImport, LineEndsAndEncodings) {
    // CR LF and a lone CR read as LF: the same paragraphs, blank lines counted alike.
    const std::string lf = "甲\n\n\n乙\n丙\n";
    EXPECT_EQ(import("crlf.txt", "甲\r\n\r\n\r\n乙\r\n丙\r\n", kBlankLineModePreserve).paras,
              import("lf.txt", lf, kBlankLineModePreserve).paras);
    EXPECT_EQ(import("cr.txt", "甲\r\r\r乙\r丙\r", kBlankLineModePreserve).paras,
              import("lf.txt", lf, kBlankLineModePreserve).paras);

    // The byte-order mark does not reach the text.
    EXPECT_EQ(import("bom.txt", "\xEF\xBB\xBF标题\n正文").paras, (Paras{"标题", "正文"}));
    // Not UTF-8, but GBK (with CR LF).
    const std::string gbk =
        "\xB9\xD8\xD3\xDA\xD3\xA1\xB7\xA2\xB7\xBD\xB0\xB8\xB5\xC4\xCD\xA8\xD6\xAA\x0D\x0A\xD5\xFD\xCE\xC4";
    EXPECT_EQ(import("gbk.txt", gbk).paras, (Paras{"关于印发方案的通知", "正文"}));
    // Not GBK either (a four-byte sequence), but GB18030.
    EXPECT_EQ(import("gb18030.txt", "\xBC\xD7\x95\x32\x82\x36\xD2\xD2").paras, (Paras{"甲\U00020000乙"}));
    // None of the three: UTF-8 with the bytes it cannot read marked, and a warning for the record.
    Imported mixed = import("mixed.txt", "ab\xFF" "cd\xFE\n正文");
    EXPECT_EQ(mixed.paras, (Paras{"ab\uFFFDcd\uFFFD", "正文"}));
    EXPECT_EQ(mixed.warnings, std::vector<std::string>{"文本按 UTF-8 编码读取，其中 2 处字节无法识别，已在文中标为“\uFFFD”。"
                                                       "请核对原文件，必要时另存为 UTF-8 编码后重试。"});
    // GBK with a damaged byte keeps its Chinese; a user-defined character stays a private-use one.
    Imported damaged = import("gbk_damaged.txt", gbk.substr(0, 8) + "\xFF" + gbk.substr(8) + "\xAA\xA1");
    EXPECT_EQ(damaged.paras, (Paras{"关于印发\uFFFD方案的通知", "正文\uE000"}));
    EXPECT_EQ(damaged.warnings,
              (std::vector<std::string>{"文本按 GBK 编码读取，其中 1 处字节无法识别，已在文中标为“\uFFFD”。"
                                        "请核对原文件，必要时另存为 UTF-8 编码后重试。",
                                        "文本中有 1 个 GBK 自造字（用户自定义区字符），已按私用区字符保留，"
                                        "只有装有相应造字字体的电脑才能正确显示。"}));
    EXPECT_TRUE(import("gbk.txt", gbk).warnings.empty());
}

// Bytes that only look like GBK, and Notepad's "Unicode" files.
TEST_F(TextImport, StrayBytesAndUtf16) {
    auto utf16 = [](std::u16string_view s, bool big_endian) {
        std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t c : s) {
            char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
            out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
        }
        return out;
    };
    const struct {
        const char* what;
        std::string bytes;
        Paras paras;
    } cases[] = {
        // GBK would read the rest as mojibake.
        {"UTF-8 with a stray 0xFF", "abc\xFF\xE6\xAD\xA3\xE6\x96\x87", {"abc\uFFFD正文"}},
        {"UTF-8 with 0xFF at the end", "\xE6\xAD\xA3\xE6\x96\x87\xFF", {"正文\uFFFD"}},
        {"GBK user-defined area", "abc\xAA\xA1" "def", {"abc\uE000def"}},
        {"GBK 0x80 is the euro sign", "\xD5\xFD\xCE\xC4\x80", {"正文€"}},
        {"UTF-16 LE", utf16(u"标题\r\n正文\U00020000", false), {"标题", "正文\U00020000"}},
        {"UTF-16 BE", utf16(u"标题\n正文", true), {"标题", "正文"}},
        {"UTF-16 with an unpaired surrogate and an odd last byte", utf16(u"甲\xD800乙", false) + "x", {"甲乙"}},
        {"UTF-16 mark alone", "\xFF\xFE", {""}},
    };
    for (const auto& c : cases) EXPECT_EQ(import("enc.txt", c.bytes).paras, c.paras) << c.what;
}

// Characters that WordprocessingML cannot hold are dropped, with a warning that names the lines,
// and the saved part stays well-formed XML.
TEST_F(TextImport, CharactersAWordDocumentCannotHoldAreDropped) {
    auto well_formed = [](const std::string& xml) {
        xmlDoc* d = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "document.xml", nullptr, XML_PARSE_NONET);
        bool ok = d != nullptr;
        xmlFreeDoc(d);
        return ok;
    };
    Imported r = import("ctl.txt", "标题\n正\x01文\x0B\n\x0C\n末行\xEF\xBF\xBE\xEF\xBF\xBF\x1A", kBlankLineModePreserve);
    EXPECT_EQ(r.paras, (Paras{"标题", "正文", "", "末行"}));
    EXPECT_EQ(r.logs[1], "  > 警告：第 2、3、4 行含有 Word 文档无法保存的不可见字符，已删除 6 个。");
    EXPECT_TRUE(well_formed(r.document_xml)) << r.document_xml;

    // U+FFFF can come out of GB18030 decoding as well.
    r = import("gb.txt", "\xBC\xD7\x84\x31\xA4\x39");
    EXPECT_EQ(r.paras, Paras{"甲"});
    EXPECT_TRUE(well_formed(r.document_xml));

    // Markdown is cleaned after the characters are gone; the line numbers are those of the file.
    r = import("ctl.md", "# 标题\n\x01\n\x02\n\x03\n\x04\n\x05\n\x06\n正文");
    EXPECT_EQ(r.paras, (Paras{"标题", "", "正文"}));
    EXPECT_EQ(r.logs[1], "  > 警告：第 2、3、4、5、6 行等 6 行含有 Word 文档无法保存的不可见字符，已删除 6 个。");
}

TEST_F(TextImport, MissingFileFailsWithAClearMessage) {
    Formatter wp(config);
    try {
        wp.intake.to_docx(platform::path_string(dir / platform::u8path("不存在.txt")));
        FAIL() << "no error";
    } catch (const engine::EngineError& e) {
        EXPECT_EQ(std::string(e.what()), "找不到文件：" + platform::path_string(dir / platform::u8path("不存在.txt")));
    }
    wp.intake.remove_working_copies();
}

TEST(TextImportMarkdown, MarkupIsRemoved) {
    struct Case {
        const char* what;
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"heading", "# 标题", "标题"},
        {"deeper heading", "  ### 标题", "标题"},
        {"heading after an ideographic space", "#\u3000标题", "标题"},
        {"closing hashes stay", "## 标题 ##", "标题 ##"},
        {"no blank after the hashes", "#标题", "#标题"},
        {"bare heading marker", "## ", ""},
        {"quote", "> 引用", "引用"},
        {"quote without blank", ">引用", "引用"},
        {"quoted twice keeps one marker", "> > 引用", "> 引用"},
        {"rule of hyphens", "---", ""},
        {"long rule with blanks around", "  ----------  ", ""},
        {"rule of asterisks", "***", ""},
        {"rule of underscores", "___", ""},
        {"rule of a mix", "-*_-", ""},
        {"spaced hyphens are a bullet", "- - -", "- - -"},
        {"four asterisks", "****", ""},
        {"five asterisks", "*****", "*"},
        {"six asterisks", "******", "**"},
        {"seven asterisks", "*******", ""},
        {"four underscores", "____", ""},
        {"five underscores", "_____", "_"},
        {"six underscores", "______", "__"},
        {"bullet keeps its marker, loses bold", "- **要点**", "- 要点"},
        {"asterisk bullet keeps its marker, loses emphasis", "* 条目，*强调*内容", "* 条目，强调内容"},
        {"plus bullet", "  + 条目", "  + 条目"},
        {"hyphen directly before text is no bullet", "-条目", "-条目"},
        {"emphasis at the start", "*强调*开头", "强调开头"},
        {"emphasis needs a non-blank first character", "3 * 4 * 5", "3 * 4 * 5"},
        {"ideographic space after the asterisk", "*\u3000甲*", "*\u3000甲*"},
        {"bold is lazy", "**粗**与**体**", "粗与体"},
        {"bold underscores", "__粗体__", "粗体"},
        {"bold stays within a line", "**跨\n行**", "**跨\n行**"},
        // Only the line feed breaks lines here; U+2028 and U+0085 are characters like any other.
        {"bold over a line separator", "**甲\u2028乙**", "甲\u2028乙"},
        {"bullet content after a next-line character", "- 甲\u0085*乙*", "- 甲\u0085乙"},
        {"escaped asterisks stay with their backslashes", "\\*不是强调\\*", "\\*不是强调\\*"},
        {"numbered line", "1. 第一", "1. 第一"},
        {"single underscores and strike-through stay", "_斜_ ~~删~~ | 表 |", "_斜_ ~~删~~ | 表 |"},
        {"image", "![示意图](img/a.png)", "示意图"},
        {"image without text", "前![](a.png)后", "前后"},
        {"link", "见[通知](https://example.org/a)全文", "见通知全文"},
        {"inline code", "运行`make`命令", "运行make命令"},
        {"tags within a line", "<b>加粗</b>文字<br/>", "加粗文字"},
        {"tag across lines joins them", "甲<注意\n乙>丙\n丁", "甲丙\n丁"},
        {"empty text", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(engine::clean_markdown(c.in), c.out) << c.what;
}

// Images, links and tags are removed by scanners that find what the expressions
// !\[([^\]]*)\]\([^)]+\), \[([^\]]+)\]\([^)]+\) and <[^>]+> find, in linear time. Random texts of
// the characters that matter compare the two (lines never begin with ">", the blockquote marker).
TEST(MarkdownImport, ImagesLinksAndTagsAreFoundAsTheExpressionsFindThem) {
    const text::Regex image("!\\[([^\\]]*)\\]\\([^)]+\\)"), link("\\[([^\\]]+)\\]\\([^)]+\\)"), tag("<[^>]+>");
    auto group1 = [](const text::Regex::Match& m) { return m.group(1); };
    const std::string alphabet = "![]()<>a\n";
    std::mt19937 rng(17);
    for (int round = 0; round < 3000; ++round) {
        std::string in;
        size_t n = rng() % 24;
        for (size_t i = 0; i < n; ++i) {
            char c = alphabet[rng() % alphabet.size()];
            if (c == '>' && (in.empty() || in.back() == '\n')) c = 'a';
            in += c;
        }
        std::string want = tag.sub(link.sub(image.sub(in, group1), group1), "");
        // The expressions' result may itself begin a line with ">"; those cases read as blockquotes.
        bool quote = !want.empty() && want[0] == '>';
        for (size_t i = 0; i + 1 < want.size(); ++i) quote |= want[i] == '\n' && want[i + 1] == '>';
        if (quote) continue;
        EXPECT_EQ(engine::clean_markdown(in), want) << "input: " << in;
    }
}

TEST_F(TextImport, MarkdownLinesEmptiedByCleaningCountAsBlank) {
    Imported r = import("a.md", "# 标题\n\n正文一\n\n---\n\n正文二\n## ");
    EXPECT_EQ(r.paras, (Paras{"标题", "正文一", "", "正文二"}));
}

}  // namespace
