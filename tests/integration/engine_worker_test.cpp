// The engine end to end through the real binary in worker mode: a realistic official document comes
// out in the house style with the right preview roles, and the real documents of the corpus keep
// every character.
#include <gtest/gtest.h>

#include "docx/document.h"
#include "docx/numbering.h"
#include "tests/support/docx_fixture.h"
#include "tests/support/engine_worker.h"
#include "text/unicode.h"

namespace fs = std::filesystem;
using fixture::p;

namespace {

const std::string kCenter = R"(<w:jc w:val="center"/>)";

// A notice as clerks write it: header line, two-line title, subtitle, 主送 line, headings of all
// four levels, a level-2 heading running on into body text, body paragraphs indented with spaces,
// a picture with its caption, a table with its caption, and 附件1 with its own title.
std::string official_notice() {
    const std::string big = R"(<w:rFonts w:ascii="宋体" w:eastAsia="宋体"/><w:b/><w:sz w:val="36"/>)";
    const std::string small = R"(<w:rFonts w:ascii="宋体" w:eastAsia="宋体"/><w:sz w:val="28"/>)";
    const std::string body = R"(<w:rFonts w:ascii="宋体" w:eastAsia="宋体"/><w:color w:val="333333"/><w:sz w:val="24"/>)";
    return p("X政办发〔2024〕12号", R"(<w:jc w:val="right"/>)", body) +
           p("关于印发XX市数字政府建设", kCenter, big) + p("三年行动方案的通知", kCenter, big) +
           p("（2024—2026年）", kCenter, small) + p("") +
           p("各区人民政府，市政府各委、办、局：", "", body) +
           p("    现将《XX市数字政府建设三年行动方案》印发给你们，请认真贯彻执行。", "", body) +
           p("一、总体要求", "", body) +
           p("（一）指导思想。坚持以人民为中心的发展思想，全面推进数字政府建设。", "", body) +
           p("(二)工作目标", "", body) + p("1. 基础设施", "", body) + p("（1）网络建设", "", body) +
           p("　　到2026年，全市政务网络实现全覆盖。", R"(<w:ind w:firstLine="480"/>)", body) +
           R"(<w:p><w:pPr><w:jc w:val="center"/></w:pPr><w:r><w:drawing><wp:inline><a:graphic><a:graphicData><pic:pic/></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>)" +
           p("图1 总体架构", kCenter, body) + p("表1 任务分工", kCenter, body) +
           R"(<w:tbl><w:tblPr/><w:tblGrid><w:gridCol w:w="4000"/></w:tblGrid><w:tr><w:tc><w:p><w:r><w:t>任务</w:t></w:r></w:p></w:tc></w:tr></w:tbl>)" +
           p("二、保障措施", "", body) + p("  各单位要加强组织领导，确保各项任务落到实处。", "", body) +
           p("附件1", "", body) + p("") + p("重点任务清单", kCenter, big) + p("  任务一：完善政务网络。", "", body);
}

struct Expect {
    const char* text_start;
    const char* role;
    const char* align;
    const char* font;      // w:eastAsia of the first run
    const char* size;      // w:sz of the first run
    const char* jc;        // w:jc written ("" = none checked)
    const char* outline;   // w:outlineLvl ("" = none)
};

std::string attr_of(xmlNode* n, const char* child, const char* attr) {
    xmlNode* c = n ? docx::xml::first_child(n, child) : nullptr;
    return c ? docx::xml::attr(c, attr).value_or("") : "";
}

}  // namespace

TEST(EngineWorker, RealisticNoticeComesOutInTheHouseStyle) {
    fs::path dir = fixture::temp_dir("qf_engine_e2e_");
    fs::path in = dir / "通知.docx";
    fixture::write_body(in, official_notice());
    auto run = engine_worker::run_worker(QF_BINARY, in, dir / "tmp");
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    ASSERT_TRUE(run.record.is_object()) << run.stdout_text;
    ASSERT_TRUE(run.record.value("ok", false)) << run.stdout_text;
    fs::path out = dir / "tmp" / "plumeth_output" / "通知.docx";
    ASSERT_EQ(fs::path(run.record["out"].get<std::string>()), out);

    const std::vector<Expect> expect = {
        {"X政办发", "docnumber", "center", "仿宋_GB2312", "32", "center", ""},
        {"关于印发", "title", "center", "方正小标宋简体", "44", "center", ""},
        {"三年行动", "title", "center", "方正小标宋简体", "44", "center", ""},
        {"（2024", "subtitle", "center", "楷体_GB2312", "32", "center", ""},
        {"各区人民政府", "addressee", "left", "仿宋_GB2312", "32", "both", ""},
        {"现将", "body", "left", "仿宋_GB2312", "32", "both", ""},
        {"一、总体要求", "h1", "left", "黑体", "32", "both", "0"},
        {"（一）指导思想。坚持", "h2", "left", "楷体_GB2312", "32", "both", "1"},
        {"（二）工作目标", "h2", "left", "楷体_GB2312", "32", "both", "1"},
        {"1. 基础设施", "h3", "left", "仿宋_GB2312", "32", "both", "2"},
        {"（1）网络建设", "h4", "left", "仿宋_GB2312", "32", "both", "3"},
        {"到2026年", "body", "left", "仿宋_GB2312", "32", "both", ""},
        {"图1 总体架构", "caption", "center", "黑体", "28", "center", ""},
        {"表1 任务分工", "caption", "center", "黑体", "28", "center", ""},
        {"二、保障措施", "h1", "left", "黑体", "32", "both", "0"},
        {"各单位要加强", "body", "left", "仿宋_GB2312", "32", "both", ""},
        {"附件1", "attachment", "left", "黑体", "32", "left", "0"},
        {"重点任务清单", "title", "center", "方正小标宋简体", "44", "center", "0"},
        {"任务一", "body", "left", "仿宋_GB2312", "32", "both", ""},
    };
    const auto& preview = run.record["preview"];
    ASSERT_EQ(preview.size(), expect.size()) << run.stdout_text;
    auto doc = docx::Document::open(out);
    std::vector<docx::Paragraph> paras;
    for (const auto& para : doc->paragraphs())
        if (!text::is_blank(para.text())) paras.push_back(para);
    ASSERT_EQ(paras.size(), expect.size());
    for (size_t i = 0; i < expect.size(); ++i) {
        const Expect& e = expect[i];
        SCOPED_TRACE(e.text_start);
        EXPECT_TRUE(text::starts_with(preview[i]["t"].get<std::string>(), e.text_start)) << preview[i].dump();
        EXPECT_EQ(preview[i]["role"], e.role);
        EXPECT_EQ(preview[i]["align"], e.align);
        const docx::Paragraph& para = paras[i];
        EXPECT_TRUE(text::starts_with(para.text(), e.text_start)) << para.text();
        xmlNode* ppr = para.pPr(false);
        ASSERT_NE(ppr, nullptr);
        EXPECT_EQ(attr_of(ppr, "w:jc", "w:val"), e.jc);
        EXPECT_EQ(attr_of(ppr, "w:outlineLvl", "w:val"), e.outline);
        xmlNode* rpr = para.runs().at(0).rPr(false);
        EXPECT_EQ(attr_of(rpr, "w:rFonts", "w:eastAsia"), e.font);
        EXPECT_EQ(attr_of(rpr, "w:rFonts", "w:ascii"), e.font);
        EXPECT_EQ(attr_of(rpr, "w:sz", "w:val"), e.size);
        // Documents are forced to black, except where a heading split carries the run's own colour over.
        EXPECT_EQ(attr_of(rpr, "w:color", "w:val"), i == 7 ? "333333" : "000000");
    }
    // The level-2 heading ran on: its body part is in the body font.
    auto split_runs = paras[7].runs();
    ASSERT_EQ(split_runs.size(), 2u);
    EXPECT_EQ(split_runs[0].text(), "（一）指导思想。");
    EXPECT_EQ(attr_of(split_runs[1].rPr(false), "w:rFonts", "w:eastAsia"), "仿宋_GB2312");
    // Brackets of the second level-2 heading became full-width.
    EXPECT_EQ(paras[8].text(), "（二）工作目标");
    // Leading spaces went where the standard indent came, and stayed nowhere else.
    for (size_t i : {5u, 11u, 15u, 18u}) {
        EXPECT_FALSE(text::is_space(text::to_u32(paras[i].text())[0])) << i;
        EXPECT_EQ(attr_of(paras[i].pPr(false), "w:ind", "w:firstLineChars"), "200") << i;
    }
    EXPECT_EQ(attr_of(paras[4].pPr(false), "w:ind", "w:firstLineChars"), "");  // the 主送 line stays flush left
    // Common spacing on the body, the title's own spacing on the title lines, a page break before 附件1.
    EXPECT_EQ(attr_of(paras[4].pPr(false), "w:spacing", "w:line"), "560");
    EXPECT_EQ(attr_of(paras[4].pPr(false), "w:spacing", "w:lineRule"), "exact");
    EXPECT_EQ(attr_of(paras[1].pPr(false), "w:spacing", "w:line"), "660");
    EXPECT_NE(docx::xml::first_child(paras[16].pPr(false), "w:pageBreakBefore"), nullptr);
    EXPECT_FALSE(docx::xml::attr(docx::xml::first_child(paras[16].pPr(false), "w:pageBreakBefore"), "w:val"));
    // Only the real level-1 and level-2 headings count: captions, the attachment marker and the
    // subtitle have roles of their own.
    EXPECT_EQ(run.record["stats"]["h1"], 2);
    EXPECT_EQ(run.record["stats"]["h2"], 2);
    fs::remove_all(dir);
}

// Every .docx of the real corpus goes through the worker without an error and without losing a
// character of what a reader of the source sees (whitespace and the kind of brackets aside):
// automatic list numbers are part of that, and the result holds them as text.
TEST(EngineWorker, RealDocumentsKeepEveryCharacter) {
    fs::path corpus = QF_CORPUS_DIR;
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    fs::path dir = fixture::temp_dir("qf_engine_corpus_");
    auto norm = [](const std::string& s) {
        // Whitespace aside (a tab may take the place of blanks), and brackets of either width; the
        // year of a document number is set in 〔〕.
        std::string out;
        for (char32_t c : text::to_u32(s)) {
            if (text::is_space(c)) continue;
            if (c == U'(' || c == U'[' || c == U'［' || c == U'【' || c == U'〔') c = U'（';
            if (c == U')' || c == U']' || c == U'］' || c == U'】' || c == U'〕') c = U'）';
            out += text::to_u8(std::u32string(1, c));
        }
        return out;
    };
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        if (entry.path().extension() != ".docx") continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++files;
        auto run = engine_worker::run_worker(QF_BINARY, entry.path(), dir / "tmp");
        ASSERT_EQ(run.status, 0) << run.stderr_text;
        ASSERT_TRUE(run.record.value("ok", false)) << run.stdout_text;
        auto before = docx::Document::open(entry.path());
        docx::freeze_list_numbers(*before);
        auto after = docx::Document::open(run.record["out"].get<std::string>());
        auto bb = before->blocks(), ab = after->blocks();
        ASSERT_EQ(bb.size(), ab.size());
        for (size_t i = 0; i < bb.size(); ++i) {
            const auto* p0 = std::get_if<docx::Paragraph>(&bb[i]);
            const auto* p1 = std::get_if<docx::Paragraph>(&ab[i]);
            ASSERT_EQ(p0 == nullptr, p1 == nullptr) << i;
            if (p0) {
                EXPECT_EQ(norm(p1->text()), norm(p0->text())) << "block " << i + 1;
            }
        }
    }
    EXPECT_GT(files, 0u);
    fs::remove_all(dir);
}
