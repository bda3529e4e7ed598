// A .txt and a .md official document taken end to end through the real worker binary, each run
// with a private temp folder.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <map>

#include "docx/document.h"
#include "engine/default_profile.h"
#include "platform/fs.h"
#include "tests/support/docx_fixture.h"
#include "tests/support/process_run.h"
#include "text/json.h"
#include "text/unicode.h"

namespace fs = std::filesystem;

namespace {

// What each paragraph of the result must be.
enum class Kind { Title, Marker, Indented, Flush, Empty };
struct Expected {
    std::string text;
    std::string role;  // preview role
    Kind kind;
};

std::string val(const std::optional<std::string>& v) { return v.value_or("(absent)"); }

bool is_word_unit(char32_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c < 0x80 && std::isalnum(static_cast<int>(c)));
}

class TextImportWorker : public ::testing::Test {
protected:
    fs::path dir = fixture::temp_dir("qf_textimport_worker_");
    fs::path tmp = dir / "tmp";
    void TearDown() override { fs::remove_all(dir); }

    // Formats a file of that name and content; returns the record and opens the result.
    text::Json format(const std::string& name, const std::string& content) {
        fs::create_directories(tmp);
        fs::create_directories(dir / "in");
        fs::path in = dir / "in" / platform::u8path(name);
        std::ofstream(in, std::ios::binary) << content;
        fixture::Ran ran = fixture::run({QF_BINARY, "--worker", in.string()},
                                        {{"TMPDIR", tmp.string()}, {"HOME", tmp.string()}});
        EXPECT_EQ(ran.status, 0) << ran.err;
        text::Json record = text::Json::parse(ran.out);
        EXPECT_EQ(record["ok"], true) << ran.out;
        return record;
    }

    // What the text intake itself guarantees: the paragraphs, the record's name, place, preview
    // texts and counts.
    void check_intake(const text::Json& record, const std::string& stem, const std::vector<Expected>& want) {
        fs::path result = tmp / "plumeth_output" / platform::u8path(stem + ".docx");
        EXPECT_EQ(record["name"], stem + ".docx");
        EXPECT_EQ(record["out"], platform::path_string(result));
        ASSERT_TRUE(fs::exists(result));

        auto doc = docx::Document::open(result);
        std::vector<docx::Paragraph> paras = doc->paragraphs();
        ASSERT_EQ(paras.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(paras[i].text(), want[i].text) << "paragraph " << i;
            if (want[i].kind == Kind::Empty) {
                EXPECT_TRUE(paras[i].runs().empty()) << "paragraph " << i;
            }
        }

        std::vector<std::string> texts;
        long long words = 0, chars = 0, count = 0;
        for (const Expected& e : want) {
            if (e.kind == Kind::Empty) continue;
            texts.push_back(e.text);
            ++count;
            for (char32_t c : text::to_u32(e.text)) {
                ++chars;
                words += is_word_unit(c);
            }
        }
        std::vector<std::string> preview_texts;
        for (const auto& item : record["preview"]) preview_texts.push_back(item["t"]);
        EXPECT_EQ(preview_texts, texts);
        const text::Json& stats = record["stats"];
        EXPECT_EQ(stats["paras"], count);
        EXPECT_EQ(stats["chars"], chars);
        EXPECT_EQ(stats["words"], words);
        EXPECT_EQ(stats["pages"], std::max(1LL, static_cast<long long>(std::nearbyint(chars / 590.0 + 0.4))));
    }

    // Page setup and the colour rule: A4 paper, black page numbers in the odd and even page
    // footers, and no colour at all on the runs of the body (text input keeps its colours).
    void check_page_setup_and_colour(const std::string& stem) {
        fs::path result = tmp / "plumeth_output" / platform::u8path(stem + ".docx");
        auto doc = docx::Document::open(result);
        auto sections = doc->sections();
        ASSERT_EQ(sections.size(), 1u);
        EXPECT_EQ(sections[0].page_width(), 11906);
        EXPECT_EQ(sections[0].page_height(), 16838);

        std::map<std::string, std::string> parts = fixture::read_zip(result);
        EXPECT_EQ(parts["word/document.xml"].find("<w:color"), std::string::npos);
        int footers = 0;
        for (const auto& [name, xml] : parts) {
            if (name.rfind("word/footer", 0) != 0) continue;
            ++footers;
            EXPECT_NE(xml.find(">PAGE<"), std::string::npos) << name;
            EXPECT_NE(xml.find("<w:color w:val=\"000000\"/>"), std::string::npos) << name;
        }
        EXPECT_EQ(footers, 2) << "odd and even page footers";
    }

    // What the title and paragraph stages make of it: the title centred in the title font, every
    // body paragraph and heading indented two characters, attachment markers flush left on a new
    // page, the addressee flush left, and the engine's roles in the preview and heading counts.
    void check_titles_and_paragraphs(const text::Json& record, const std::string& stem, const std::vector<Expected>& want) {
        fs::path result = tmp / "plumeth_output" / platform::u8path(stem + ".docx");
        engine::Profile cfg = engine::default_profile();
        const std::string title_font = cfg["title_font"];
        const std::string title_sz = std::to_string(static_cast<int>(cfg["title_size"].get<double>() * 2));
        namespace x = docx::xml;

        auto doc = docx::Document::open(result);
        std::vector<docx::Paragraph> paras = doc->paragraphs();
        ASSERT_EQ(paras.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE("paragraph " + std::to_string(i) + " “" + want[i].text + "”");
            const docx::Paragraph& p = paras[i];
            xmlNode* ppr = p.pPr(false);
            xmlNode* ind = ppr ? x::first_child(ppr, "w:ind") : nullptr;
            switch (want[i].kind) {
                case Kind::Title:
                    EXPECT_EQ(val(p.alignment_raw()), "center");
                    for (const docx::Run& r : p.runs()) {
                        xmlNode* rpr = r.rPr(false);
                        ASSERT_NE(rpr, nullptr);
                        xmlNode* fonts = x::first_child(rpr, "w:rFonts");
                        xmlNode* sz = x::first_child(rpr, "w:sz");
                        ASSERT_TRUE(fonts && sz);
                        EXPECT_EQ(val(x::attr(fonts, "w:eastAsia")), title_font);
                        EXPECT_EQ(val(x::attr(fonts, "w:ascii")), title_font);
                        EXPECT_EQ(val(x::attr(sz, "w:val")), title_sz);
                    }
                    break;
                case Kind::Marker:
                    EXPECT_EQ(val(p.alignment_raw()), "left");
                    ASSERT_NE(ind, nullptr);
                    EXPECT_EQ(val(x::attr(ind, "w:firstLineChars")), "0");
                    EXPECT_EQ(val(x::attr(ind, "w:firstLine")), "0");
                    EXPECT_NE(x::first_child(ppr, "w:pageBreakBefore"), nullptr);
                    break;
                case Kind::Indented:
                    EXPECT_EQ(val(p.alignment_raw()), "both");
                    ASSERT_NE(ind, nullptr);
                    EXPECT_EQ(val(x::attr(ind, "w:firstLineChars")), "200");
                    EXPECT_EQ(val(x::attr(ind, "w:firstLine")), "640");  // two characters of 16 pt
                    EXPECT_FALSE(x::attr(ind, "w:hanging"));
                    break;
                case Kind::Flush:  // the addressee: no indent at all
                    ASSERT_NE(ind, nullptr);
                    EXPECT_FALSE(x::attr(ind, "w:firstLineChars"));
                    EXPECT_EQ(val(x::attr(ind, "w:firstLine")), "0");
                    EXPECT_EQ(val(x::attr(ind, "w:left")), "0");
                    break;
                case Kind::Empty:
                    EXPECT_TRUE(p.runs().empty());
                    break;
            }
        }

        // Text input keeps its colours: nothing in the body says black, or anything else.
        text::Json preview = text::Json::array();
        long long h1 = 0, h2 = 0;
        for (const Expected& e : want) {
            if (e.kind == Kind::Empty) continue;
            text::Json item = text::Json::object();
            item["t"] = e.text;
            item["role"] = e.role;
            item["align"] = e.kind == Kind::Title ? "center" : "left";
            preview.push_back(item);
            h1 += e.role == "h1";
            h2 += e.role == "h2";
        }
        EXPECT_EQ(record["preview"], preview);
        EXPECT_EQ(record["stats"]["h1"], h1);
        EXPECT_EQ(record["stats"]["h2"], h2);
    }
};

// A notice with CR LF line ends: title, 主送 line, four heading levels, body text with ideographic
// spaces and a tab in front, blank lines, and an attachment with its own title.
const char* kTxt =
    "\u3000\u3000关于做好2024年防汛工作的通知\r\n"
    "\r\n"
    "各区县人民政府，市政府各部门：\r\n"
    "\u3000\u3000为切实做好今年防汛工作，现将有关事项通知如下。\r\n"
    "一、总体要求\r\n"
    "\u3000\u3000坚持人民至上、生命至上，全力保障人民群众生命财产安全。\r\n"
    "（一）压实责任。各级各部门要落实防汛责任制。\r\n"
    "1.加强监测预警。\r\n"
    "（1）气象部门要及时发布预警信息。\r\n"
    "二、工作措施\r\n"
    "\t各单位要加强值班值守，严格执行24小时值班制度。\r\n"
    "\r\n"
    "\r\n"
    "附件1\r\n"
    "防汛工作责任清单\r\n"
    "一、责任分工\r\n"
    "\u3000\u3000各单位按职责分工落实。\r\n";

const std::vector<Expected> kTxtResult = {
    {"关于做好2024年防汛工作的通知", "title", Kind::Title},
    {"各区县人民政府，市政府各部门：", "addressee", Kind::Flush},
    {"为切实做好今年防汛工作，现将有关事项通知如下。", "body", Kind::Indented},
    {"一、总体要求", "h1", Kind::Indented},
    {"坚持人民至上、生命至上，全力保障人民群众生命财产安全。", "body", Kind::Indented},
    {"（一）压实责任。各级各部门要落实防汛责任制。", "h2", Kind::Indented},
    {"1.加强监测预警。", "h3", Kind::Indented},
    {"（1）气象部门要及时发布预警信息。", "h4", Kind::Indented},
    {"二、工作措施", "h1", Kind::Indented},
    {"各单位要加强值班值守，严格执行24小时值班制度。", "body", Kind::Indented},
    {"", "", Kind::Empty},
    {"附件1", "attachment", Kind::Marker},
    {"防汛工作责任清单", "title", Kind::Title},
    {"一、责任分工", "h1", Kind::Indented},
    {"各单位按职责分工落实。", "body", Kind::Indented},
};

// The same kind of notice written in Markdown.
const char* kMd =
    "# 关于开展2024年度安全生产检查的通知\n"
    "\n"
    "各有关单位：\n"
    "\n"
    "为进一步加强安全生产工作，现就开展**安全生产大检查**有关事项通知如下。\n"
    "\n"
    "## 一、检查范围\n"
    "全市各类生产经营单位，详见[检查名录](https://example.org/list)。\n"
    "\n"
    "> 重点检查危险化学品企业。\n"
    "\n"
    "---\n"
    "\n"
    "### （一）检查内容\n"
    "- 安全责任落实情况\n"
    "* 隐患排查治理情况，*重点*核查整改台账\n"
    "1. 制度建设情况。\n"
    "\n"
    "附件：\n"
    "\n"
    "检查表<br>\n";

const std::vector<Expected> kMdResult = {
    {"关于开展2024年度安全生产检查的通知", "title", Kind::Title},
    {"各有关单位：", "addressee", Kind::Flush},
    {"为进一步加强安全生产工作，现就开展安全生产大检查有关事项通知如下。", "body", Kind::Indented},
    {"一、检查范围", "h1", Kind::Indented},
    {"全市各类生产经营单位，详见检查名录。", "body", Kind::Indented},
    {"重点检查危险化学品企业。", "body", Kind::Indented},
    {"", "", Kind::Empty},
    {"（一）检查内容", "h2", Kind::Indented},
    {"- 安全责任落实情况", "body", Kind::Indented},
    {"* 隐患排查治理情况，重点核查整改台账", "body", Kind::Indented},
    {"1. 制度建设情况。", "h3", Kind::Indented},
    {"附件：", "attachment", Kind::Marker},
    {"检查表", "title", Kind::Title},
};

TEST_F(TextImportWorker, TxtNoticeIsImported) {
    text::Json record = format("关于做好防汛工作的通知.txt", kTxt);
    check_intake(record, "关于做好防汛工作的通知", kTxtResult);
    check_page_setup_and_colour("关于做好防汛工作的通知");
}

TEST_F(TextImportWorker, MarkdownNoticeIsImported) {
    text::Json record = format("安全生产检查.md", kMd);
    check_intake(record, "安全生产检查", kMdResult);
    check_page_setup_and_colour("安全生产检查");
}

// The same files through the title and paragraph stages.
TEST_F(TextImportWorker, TxtNoticeGetsTitleAndParagraphFormatting) {
    text::Json record = format("关于做好防汛工作的通知.txt", kTxt);
    check_titles_and_paragraphs(record, "关于做好防汛工作的通知", kTxtResult);
}

TEST_F(TextImportWorker, MarkdownNoticeGetsTitleAndParagraphFormatting) {
    text::Json record = format("安全生产检查.md", kMd);
    check_titles_and_paragraphs(record, "安全生产检查", kMdResult);
}

}  // namespace
