// Recognition over whole small documents built in code, through the formatter: for each family of
// real-world shapes (automatic list numbers, signature and date, attachment note, addressee,
// document number, title and letterhead, end block) the documents that show it and the
// look-alikes that must stay body text, with the role the engine gives every block.
#include <gtest/gtest.h>

#include <optional>

#include "engine/default_profile.h"
#include "engine/formatter.h"
#include "tests/support/docx_fixture.h"
#include "tests/support/numbering_fixture.h"

namespace fs = std::filesystem;
using fixture::p;

namespace {

// Paragraph and run property snippets: centred and right justification, and a red run colour for
// letterheads and red titles.
const std::string kCentred = R"(<w:jc w:val="center"/>)";
const std::string kRight = R"(<w:jc w:val="right"/>)";
const std::string kRed = R"(<w:color w:val="FF0000"/>)";

// Paragraph builders for the cases: C centred, Red centred with red runs, Rt right-aligned, T
// plain, N attached to list num_id at level through fixture::num_pr.
std::string C(const std::string& t) { return p(t, kCentred); }
std::string Red(const std::string& t) { return p(t, kCentred, kRed); }
std::string Rt(const std::string& t) { return p(t, kRight); }
std::string T(const std::string& t) { return p(t); }
std::string N(const std::string& t, int num_id, int level) { return p(t, fixture::num_pr(num_id, level)); }
// An empty paragraph; its role is reported as blank.
const std::string kBlank = "<w:p/>";
// A long sentence ending in a full stop that every case expects to be recognised as body.
const std::string kBody = T("为进一步做好相关工作，经研究决定开展专项行动，请各单位认真组织实施，确保各项任务落到实处。");

// Lists: 1 counts 一、 （一） 1. over three levels; 2 is a bullet list; 3 counts ①.
const std::string kLists =
    fixture::abstract_num(0, fixture::lvl(0, "chineseCounting", "%1、") + fixture::lvl(1, "chineseCounting", "（%2）") +
                                 fixture::lvl(2, "decimal", "%3.")) +
    fixture::abstract_num(1, fixture::lvl(0, "bullet", "●", 1, R"(<w:pPr><w:ind w:left="420" w:hanging="420"/></w:pPr>)")) +
    fixture::abstract_num(2, fixture::lvl(0, "decimalEnclosedCircle", "%1")) + fixture::num(1, 0) + fixture::num(2, 1) +
    fixture::num(3, 2);

// One recognition case. numbering supplies a numbering part built from fixtures; numbering_raw
// supplies raw part text, which the damaged cases set to an unclosed <w:numbering start.
struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> roles;  // every block's, in order ("blank" for empty paragraphs)
    std::optional<std::string> numbering = std::nullopt;
    std::optional<std::string> numbering_raw = std::nullopt;
};

// Each test gets its own temporary directory, removed in TearDown.
class RecognitionFixtures : public ::testing::Test {
  protected:
    fs::path dir = fixture::temp_dir("qf_recognition_");
    void TearDown() override { fs::remove_all(dir); }

    // Writes the case as in.docx with its numbering and formats it with the default profile into
    // out.docx. Returns the result, whose roles list one entry per block. When texts is given, the
    // on_saved hook appends the text of every paragraph block of the document handed to it, in
    // block order, and skips tables.
    engine::FormatResult format(const Case& c, std::vector<std::string>* texts = nullptr) {
        fixture::NumberedDocument d(c.body, c.numbering, "", c.numbering_raw);
        fixture::write_numbered(dir / "in.docx", d);
        engine::Profile profile = engine::default_profile();
        engine::Formatter f(profile);
        engine::FormatResult found;
        // The hook captures texts by reference; with a null pointer it returns at once, so plain
        // role checks collect nothing.
        f.on_saved = [&](std::unique_ptr<docx::Document>& doc, const engine::FormatResult&) {
            if (!texts) return;
            for (const docx::Block& b : doc->blocks())
                if (auto* para = std::get_if<docx::Paragraph>(&b)) texts->push_back(para->text());
        };
        found = f.format_document((dir / "in.docx").string(), (dir / "out.docx").string());
        return found;
    }
};

// Role names rather than enum values, so a failing comparison prints readable lists.
std::vector<std::string> names(const engine::FormatResult& r) {
    std::vector<std::string> out;
    for (engine::Role role : r.roles) out.push_back(engine::role_name(role));
    return out;
}

}  // namespace

// The expected roles cover every block in order, so an extra, missing or reordered block fails a
// case just as a wrong role does.
TEST_F(RecognitionFixtures, EveryFamilyAndItsLookAlikes) {
    const std::vector<Case> cases = {
        // 1. Automatic list numbers: headings numbered by their list read as typed ones; bullets
        // and other lists stay body text.
        {"list-numbered headings",
         C("关于开展安全检查的通知") + T("各单位：") + N("总体要求", 1, 0) + kBody + N("组织领导", 1, 1) + kBody +
             N("工作步骤", 1, 2) + N("重点任务", 1, 0),
         {"title", "addressee", "h1", "body", "h2", "body", "h3", "h1"},
         kLists},
        {"bullets and circled numbers stay body text",
         C("工作要点") + N("加强领导", 2, 0) + N("落实责任", 2, 0) + N("第一项", 3, 0) + kBody,
         {"title", "body", "body", "body", "body"},
         kLists},
        {"damaged numbering keeps the text",
         C("工作要点") + N("总体要求", 1, 0) + kBody,
         {"title", "body", "body"},
         std::nullopt,
         std::string("<w:numbering")},
        // 2. Signature and date.
        {"dotted date and a right-aligned issuer",
         C("关于装置停车的报告") + kBody + Rt("丙烯酸装置") + Rt("2021.2.13"),
         {"title", "body", "signature", "date"}},
        {"two issuers spread with blanks, a date in Chinese numerals",
         C("关于举办培训的通知") + kBody + Rt("上海华谊（集团）公司          上海华谊（集团）公司党校") +
             Rt("二〇二〇年十二月十八日"),
         {"title", "body", "signature", "date"}},
        {"issuers joined with blanks, contact lines under the date",
         C("关于课程安排的通知") + kBody + T("教务处 学工部") + Rt("2026年3月1日") + kBlank +
             T("联系人：方雷（教务处）  电话：55664912") + T("韩建汶（学工部）电话：65643400"),
         {"title", "body", "signature", "date", "blank", "note", "note"}},
        {"a template's date to be filled in",
         C("关于检查结果的函") + kBody + Rt("某市大数据局") + Rt("2022年X月XX日"),
         {"title", "body", "signature", "date"}},
        {"look-alikes: a version line, a month, a sentence with a date",
         C("工作方案") + kBody + T("2024.3 完成自查") + T("会议定于2024年3月15日召开。") + T("2024.13.40"),
         {"title", "body", "h3", "body", "h3"}},
        // 3. Attachment note.
        {"items on one line, and a lone 附件： over numbered items",
         C("关于举办培训的通知") + kBody + T("附件：1、学员名单     2、课程安排") + Rt("某公司") + Rt("2020年4月6日"),
         {"title", "body", "attachnote", "signature", "date"}},
        {"lone 附件： with its items at the end, no date",
         C("本科毕业论文管理办法") + kBody + T("附件：") + T("1.检测实施细则") + T("2.写作规范"),
         {"title", "body", "attachnote", "attachnote", "attachnote"}},
        {"an attachment headed with its name right after the date ends the main text",
         C("关于举办培训班的通知") + kBody + T("某产业协会") + T("二〇二〇年十二月十八日") + kBlank + T("附件1. 师资介绍") +
             kBody + T("附件2：课程目录"),
         {"title", "body", "signature", "date", "blank", "body", "body", "body"}},
        {"look-alike: 附件2：… in the body, no date above",
         C("工作方案") + kBody + T("附件2：课程目录") + kBody, {"title", "body", "body", "body"}},
        {"a document that is itself an attachment keeps its note",
         T("附件3") + C("活动指南") + kBody + T("附件：1.项目说明") + T("2.报名表"),
         {"attachment", "title", "body", "attachnote", "attachnote"}},
        {"a web copy: the attachment runs on after the date",
         C("关于印发处置细则的通知") + kBody + T("附件：处置工作实施细则") + Rt("二○一一年七月十八日") + C("处置工作实施细则") + kBody,
         {"title", "body", "attachnote", "date", "body", "body"}},
        // 4. Addressee.
        {"a long addressee of many organs, ending in an ASCII colon",
         C("关于开展检查的通知") +
             T("各区人民政府，市政府各委、办、局，各直属机构、各派出机构，市属各国有企业，各人民团体，各高等院校、"
               "各科研院所，驻市各单位:") +
             kBody,
         {"title", "addressee", "body"}},
        {"a passing line between the title and the addressee",
         C("某院关于适用法律若干问题的通知") + T("1997年9月24日某院第七十四次会议通过") + T("地方各级人民检察院、各级军事检察院：") +
             kBody,
         {"title", "body", "addressee", "body"}},
        {"look-alike: a lead-in sentence",
         C("关于开展检查的通知") + kBody + T("现将有关事项通知如下："), {"title", "body", "body"}},
        // 5. Document number centred under the title of a web copy.
        {"number under the title",
         C("关于印发实施细则的通知") + C("沪银监通〔2011〕175号") + T("各银行业金融机构：") + kBody,
         {"title", "docnumber", "addressee", "body"}},
        {"look-alike: a revision line under the title stays its subtitle",
         C("安全管理制度") + kBlank + p("（2024年修订）", kCentred, R"(<w:sz w:val="32"/>)") + kBody, {"title", "blank", "subtitle", "body"}},
        // 6. Title and letterhead: a red title over a number is the title.
        {"red two-line title over a number",
         Red("某局关于修订统计信息") + Red("工作考核办法的通知") + C("某金规〔2023〕1号") + kBody,
         {"title", "title", "docnumber", "body"}},
        {"a red letterhead over a number stays the letterhead",
         Red("江城市人民政府文件") + C("江政发〔2024〕12号") + C("关于开展检查的通知") + kBody,
         {"letterhead", "docnumber", "title", "body"}},
        // 7. End block before the attachments.
        {"抄送 between the date and the attachments",
         C("关于检查结果的函") + kBody + T("附件：1. 漏洞详情") + Rt("某市大数据局") + Rt("2022年5月1日") + kBlank +
             T("抄送：市委网信办") + T("附件1") + C("漏洞详情") + kBody,
         {"title", "body", "attachnote", "signature", "date", "blank", "copyto", "attachment", "title", "body"}},
        {"look-alike: 抄送 in a sentence",
         C("工作方案") + kBody + T("抄送单位名单见附件"), {"title", "body", "body"}},
        // Documents that are no 公文 get nothing a clerk would not name.
        {"thesis rules",
         C("毕业论文撰写规范") + T("第一条 为规范论文写作，制定本规范。") + T("一、论文结构") + kBody + T("2024年3月"),
         {"title", "body", "h1", "body", "body"}},
    };
    for (const auto& c : cases) {
        // Names the case in any failure message, since all cases share one test.
        SCOPED_TRACE(c.name);
        engine::FormatResult r = format(c);
        EXPECT_EQ(names(r), c.roles);
    }
}

// Frozen heading numbers join the heading's words; a damaged numbering part keeps every paragraph's
// text and says so in the result's warnings.
TEST_F(RecognitionFixtures, FrozenNumbersAndWarnings) {
    // Receives the paragraph texts after formatting, which show whether list numbers were written
    // into the text.
    std::vector<std::string> texts;
    // num 1 maps to abstract list 0, whose level 0 counts in Chinese with %1、, so the first item
    // reads 一、总体要求; num 2 maps to the bullet list, whose number is ● followed by a tab.
    Case lists{"", N("总体要求", 1, 0) + N("加强领导", 2, 0), {}, kLists};
    engine::FormatResult r = format(lists, &texts);
    EXPECT_EQ(texts, (std::vector<std::string>{"一、总体要求", "●\t加强领导"}));
    // A sound numbering part produces no warnings.
    EXPECT_TRUE(r.warnings.empty());
    texts.clear();
    // Without a usable numbering part the heading keeps its bare words, no paragraph is lost and
    // exactly one warning is reported.
    Case damaged{"", N("总体要求", 1, 0) + kBody, {}, std::nullopt, std::string("<w:numbering")};
    r = format(damaged, &texts);
    // Both the heading and the body paragraph must survive.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "总体要求");
    ASSERT_EQ(r.warnings.size(), 1u);
}
