// Official documents through the real worker: the elements of a standard notice, a joint notice, an
// upward report and a letter come out as the national standard lays them out, with the engine's
// roles in the preview; a document without signals and the stage switched off come out unchanged;
// the red-head documents of the real corpus keep their letterhead red and get their real title.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "docx/document.h"
#include "engine/default_profile.h"
#include "engine/formatter.h"
#include "engine/official_elements.h"
#include "tests/support/docx_fixture.h"
#include "tests/support/engine_worker.h"
#include "text/unicode.h"

namespace fs = std::filesystem;
using fixture::p;

namespace {

const std::string kCenter = R"(<w:jc w:val="center"/>)";
const std::string kRed = R"(<w:color w:val="FF0000"/><w:sz w:val="52"/>)";
const char* kBody = "为进一步做好相关工作，经研究决定开展专项行动，请各单位认真组织实施，确保各项任务落到实处。"
                    "各单位要加强组织领导，明确责任分工，细化工作措施，按时保质完成各项任务。";

std::string standard_notice() {
    return p("000123") + p("机密★1年") + p("特急") + p("江城市人民政府文件", kCenter, kRed) + p("") +
           p("江政发（2024）12号", kCenter) + p("") + p("关于开展安全生产大检查的通知", kCenter) + p("") +
           p("各区人民政府，市政府各委、办、局：", R"(<w:ind w:firstLineChars="200"/>)") + p(kBody) +
           p("一、检查范围") + p(kBody) + p("（一）重点行业") + p(kBody) + p("附件：1. 检查方案") +
           p("2. 检查情况汇总表") + p("") + p("江城市人民政府") + p("2024年3月15日") + p("（此件公开发布）") +
           p("") + p("抄送：市委各部门，市人大常委会办公厅，市政协办公厅。") +
           p("江城市人民政府办公室            2024年3月15日印发");
}

struct Item {
    std::string t, role, align;
};

std::vector<Item> preview_of(const text::Json& record) {
    std::vector<Item> out;
    for (const auto& it : record["preview"])
        out.push_back({it["t"].get<std::string>(), it["role"].get<std::string>(), it["align"].get<std::string>()});
    return out;
}

// The role of the item whose text is `start`, else of the first that begins with it.
std::string role_of(const std::vector<Item>& items, const std::string& start) {
    for (const auto& it : items)
        if (it.t == start) return it.role;
    for (const auto& it : items)
        if (text::starts_with(it.t, start)) return it.role;
    return "<missing>";
}

struct Worked {
    fs::path dir;
    engine_worker::WorkerRun run;
    std::unique_ptr<docx::Document> doc;
    std::vector<Item> items;
    ~Worked() {
        doc.reset();
        fs::remove_all(dir);
    }
    // The first body paragraph whose text starts so.
    docx::Paragraph para(const std::string& start) const {
        for (const auto& q : doc->paragraphs())
            if (text::starts_with(q.text(), start)) return q;
        throw std::runtime_error("no paragraph " + start);
    }
};

std::unique_ptr<Worked> work(const std::string& body, const std::string& name = "公文.docx") {
    auto w = std::make_unique<Worked>();
    w->dir = fixture::temp_dir("qf_official_");
    fs::path in = w->dir / name;
    fixture::write_body(in, body);
    w->run = engine_worker::run_worker(QF_BINARY, in, w->dir / "tmp");
    if (w->run.record.is_object() && w->run.record.value("ok", false)) {
        w->doc = docx::Document::open(w->run.record["out"].get<std::string>());
        w->items = preview_of(w->run.record);
    }
    return w;
}

std::string attr(xmlNode* parent, const char* child, const char* name) {
    xmlNode* c = parent ? docx::xml::first_child(parent, child) : nullptr;
    return c ? docx::xml::attr(c, name).value_or("") : "";
}

std::string run_color(const docx::Paragraph& q) { return q.runs().at(0).color().value_or(""); }

}  // namespace

TEST(OfficialWorker, StandardNoticeGetsEveryElementAndItsRole) {
    auto w = work(standard_notice());
    ASSERT_TRUE(w->doc) << w->run.stdout_text;
    const std::vector<std::pair<const char*, const char*>> roles = {
        {"000123", "copynumber"}, {"机密", "classification"}, {"特急", "urgency"},
        {"江城市人民政府文件", "letterhead"}, {"江政发", "docnumber"}, {"关于开展", "title"},
        {"各区人民政府", "addressee"}, {"一、检查范围", "h1"}, {"（一）重点行业", "h2"}, {"附件：1.", "attachnote"},
        {"2. 检查情况", "attachnote"}, {"江城市人民政府", "signature"},
        {"2024年3月15日", "date"}, {"（此件公开发布）", "note"}, {"抄送：", "copyto"}, {"江城市人民政府办公室", "imprint"},
    };
    for (auto [start, role] : roles) EXPECT_EQ(role_of(w->items, start), role) << start;
    EXPECT_EQ(w->run.record["stats"]["h1"], 1);
    EXPECT_EQ(w->run.record["stats"]["h2"], 1);
    // The letterhead prints red and large; the number has 〔〕 and a red rule below.
    docx::Paragraph head = w->para("江城市人民政府文件");
    EXPECT_EQ(run_color(head), "FF0000");
    EXPECT_EQ(head.runs()[0].size_pt(), 26.0);  // the run's own size is kept
    EXPECT_EQ(w->para("江政发").text(), "江政发〔2024〕12号");
    EXPECT_EQ(attr(docx::xml::first_child(w->para("江政发").pPr(false), "w:pBdr"), "w:bottom", "w:color"), "FF0000");
    // The date at the right, the signature centred.
    for (const auto& it : w->items) {
        if (it.role == "date") {
            EXPECT_EQ(it.align, "right");
        } else if (it.role == "signature" || it.role == "letterhead" || it.role == "docnumber") {
            EXPECT_EQ(it.align, "center") << it.t;
        }
    }
    // Body lines hold 28 characters: 16 pt characters 0.3 pt closer (-6 twentieths), which leaves
    // two points at the end of the 156 mm line.
    EXPECT_EQ(w->para("为进一步").runs()[0].character_spacing_twips(), -6);
    EXPECT_FALSE(head.runs()[0].character_spacing_twips().has_value());
}

TEST(OfficialWorker, JointNoticeUpwardReportAndLetter) {
    {
        SCOPED_TRACE("joint notice with two red issuers and no number");
        auto w = work(p("上海华谊（集团）公司", kCenter, kRed) + p("上海华谊集团股份有限公司", kCenter, kRed) + p("") +
                      p("关于举办集团过程安全管理系列培训的通知", kCenter) + p("") + p("集团各子公司：") + p(kBody));
        ASSERT_TRUE(w->doc) << w->run.stdout_text;
        EXPECT_EQ(role_of(w->items, "上海华谊（集团）"), "letterhead");
        EXPECT_EQ(role_of(w->items, "上海华谊集团股份"), "letterhead");
        EXPECT_EQ(role_of(w->items, "关于举办"), "title");
        EXPECT_EQ(role_of(w->items, "集团各子公司"), "addressee");
        EXPECT_EQ(run_color(w->para("上海华谊集团股份")), "FF0000");
    }
    {
        SCOPED_TRACE("upward report with a signatory");
        auto w = work(p("江城市财政局文件", kCenter, kRed) + p("") + p("江财发〔2024〕5号        签发人：张三") + p("") +
                      p("关于2023年预算执行情况的报告", kCenter) + p("市人民政府：") + p(kBody) + p("江城市财政局") +
                      p("2024年3月1日"));
        ASSERT_TRUE(w->doc) << w->run.stdout_text;
        docx::Paragraph number = w->para("江财发");
        EXPECT_EQ(number.text(), "江财发〔2024〕5号\t签发人：张三");
        EXPECT_EQ(role_of(w->items, "江财发"), "docnumber");
        EXPECT_EQ(attr(number.pPr(false), "w:jc", "w:val"), "left");
        EXPECT_EQ(attr(number.pPr(false), "w:ind", "w:firstLine"), "320");
        // The name in 楷体, the label in the body font.
        auto runs = number.runs();
        EXPECT_EQ(runs.back().text(), "张三");
        EXPECT_EQ(attr(runs.back().rPr(false), "w:rFonts", "w:eastAsia"), "楷体_GB2312");
        EXPECT_EQ(role_of(w->items, "关于2023年"), "title");
    }
    {
        SCOPED_TRACE("letter");
        auto w = work(p("江城市人民政府办公室", kCenter, kRed) + p("江政办函〔2024〕3号", kCenter) + p("") +
                      p("关于商请支持有关工作的函", kCenter) + p("省交通运输厅：") + p(kBody) + p("江城市人民政府办公室") +
                      p("2024年3月5日"));
        ASSERT_TRUE(w->doc) << w->run.stdout_text;
        EXPECT_EQ(attr(w->para("江政办函").pPr(false), "w:jc", "w:val"), "right");
        EXPECT_EQ(role_of(w->items, "关于商请"), "title");
        EXPECT_EQ(role_of(w->items, "省交通运输厅"), "addressee");
    }
}

// Every part of the result of a whole job, with the profile given, and with the elements stage left
// out of the pipeline when asked.
std::map<std::string, std::string> formatted(const fs::path& in, const engine::Profile& config, bool leave_out) {
    engine::Formatter wp(config);
    if (leave_out) wp.stage_filter.left_out = {"official_elements"};
    fs::path out = in.parent_path() / (in.stem().string() + (leave_out ? "_without.docx" : "_with.docx"));
    wp.format_document(in.string(), out.string());
    return fixture::read_zip(out);
}

TEST(OfficialWorker, NoSignalsOrSwitchedOffLeavesTheDocumentAsItWas) {
    fs::path dir = fixture::temp_dir("qf_official_off_");
    engine::Profile on = engine::default_profile();
    on["chars_per_line"] = 0;
    engine::Profile off = on;
    off["recognize_official_elements"] = false;
    // A plain document: nothing to recognise, the same result as without the stage.
    fs::path plain = dir / "plain.docx";
    fixture::write_body(plain, p("工作总结", kCenter) + p(kBody) + p("一、主要工作") + p(kBody) +
                                   p("会议定于2024年3月15日召开。"));
    EXPECT_EQ(formatted(plain, on, false), formatted(plain, on, true));
    // Every element present and the switch off: byte for byte what the pipeline without the stage
    // writes, for a document and for text input.
    fs::path full = dir / "full.docx";
    fixture::write_body(full, standard_notice());
    auto without = formatted(full, on, true);
    EXPECT_EQ(formatted(full, off, false), without);
    EXPECT_NE(formatted(full, on, false), without);
    fs::path txt = dir / "notice.txt";
    {
        std::ofstream(txt) << "江城市人民政府文件\n江政发〔2024〕12号\n关于开展检查的通知\n各区人民政府：\n" << kBody
                           << "\n江城市人民政府\n2024年3月15日\n";
    }
    EXPECT_EQ(formatted(txt, off, false), formatted(txt, on, true));
    fs::remove_all(dir);
}

// The red-head documents of the corpus: the real title is the title, the letterhead stays red.
TEST(OfficialWorker, RedHeadDocumentsOfTheCorpus) {
    fs::path corpus = QF_CORPUS_DIR;
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    struct Case {
        const char* file;
        const char* title;
        const char* letterhead;  // "" when the letterhead is no text paragraph
    };
    const Case cases[] = {
        {"xidian_notice_redhead.doc", "关于申报2018年度西电优才海外访学项目", ""},
        {"assoc_letter_training.docx", "2021年上海市“智能工厂集成技术与应用”", "上海市智能制造产业协会文件"},
        {"company_notice_training.docx", "关于举办集团过程安全管理系列培训的通知", "上海华谊（集团）公司"},
    };
    fs::path dir = fixture::temp_dir("qf_official_corpus_");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        if (!fs::exists(corpus / c.file)) continue;
        auto run = engine_worker::run_worker(QF_BINARY, corpus / c.file, dir / "tmp");
        ASSERT_TRUE(run.record.value("ok", false)) << run.stdout_text;
        auto items = preview_of(run.record);
        std::vector<std::string> titles;
        for (const auto& it : items)
            if (it.role == "title") titles.push_back(it.t);
        ASSERT_FALSE(titles.empty());
        EXPECT_TRUE(text::starts_with(titles.front(), c.title)) << titles.front();
        EXPECT_EQ(role_of(items, "学字"), text::starts_with(c.file, "xidian") ? "docnumber" : "<missing>");
        if (*c.letterhead) {
            EXPECT_EQ(role_of(items, c.letterhead), "letterhead");
            auto doc = docx::Document::open(run.record["out"].get<std::string>());
            for (const auto& q : doc->paragraphs())
                if (q.text() == c.letterhead) {
                    EXPECT_TRUE(engine::is_red(q.runs().at(0).color().value_or("")));
                }
        }
    }
    fs::remove_all(dir);
}
