// Results opened in a real word processor: the worker's page numbers are computed by LibreOffice on
// every page, and formatted tables and normalised punctuation come out as text in its PDF export.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "tests/support/engine_pages_support.h"
#include "text/json.h"

namespace fs = std::filesystem;
using fixture::p;

namespace {

std::string quoted(const fs::path& path) {
    std::string s = path.string(), out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a shell command and returns its standard output; fails the test on a non-zero status.
std::string run(const std::string& cmd) {
    std::string out;
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) {
        ADD_FAILURE() << "cannot run " << cmd;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    int status = pclose(f);
    EXPECT_EQ(status, 0) << cmd << "\n" << out;
    return out;
}

bool have(const char* program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

class EnginePagesLibreOffice : public ::testing::Test {
  protected:
    fs::path dir = fixture::temp_dir("qf_pages_lo_");
    void SetUp() override {
        if (!have("soffice") || !have("pdftotext")) GTEST_SKIP() << "soffice or pdftotext is not installed";
    }
    void TearDown() override { fs::remove_all(dir); }

    // Converts a .docx into a PDF with a private LibreOffice profile and returns the PDF's path.
    fs::path to_pdf(const fs::path& docx) {
        run("timeout 300 soffice -env:UserInstallation=file://" + (dir / "lo-profile").string() +
            " --headless --convert-to pdf --outdir " + quoted(dir) + " " + quoted(docx) + " >/dev/null 2>&1");
        fs::path pdf = dir / (docx.stem().string() + ".pdf");
        EXPECT_TRUE(fs::exists(pdf));
        return pdf;
    }
    // The text of one page in reading order.
    std::string page_text(const fs::path& pdf, int page) {
        std::string n = std::to_string(page);
        return run("pdftotext -raw -f " + n + " -l " + n + " " + quoted(pdf) + " -");
    }
};

struct Word {
    double x_min, y_min, x_max;
    std::string text;
};

// Words of each page with their boxes, from pdftotext's bounding-box output.
std::vector<std::vector<Word>> words_by_page(const std::string& bbox_html, double& page_width,
                                             double& page_height) {
    std::vector<std::vector<Word>> pages;
    std::istringstream in(bbox_html);
    std::string line;
    std::regex page_re(R"re(<page width="([0-9.]+)" height="([0-9.]+)")re");
    std::regex word_re(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="[0-9.]+">(.*)</word>)re");
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, page_re)) {
            page_width = std::stod(m[1]);
            page_height = std::stod(m[2]);
            pages.emplace_back();
        } else if (std::regex_search(line, m, word_re) && !pages.empty()) {
            pages.back().push_back({std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), m[4]});
        }
    }
    return pages;
}

}  // namespace

// The document comes with an old page number in a content control of its footer, as Word's page
// number gallery writes it: LibreOffice shows the new number on every page, odd ones one character
// (14 pt) in from the right margin and even ones from the left, and indents the first line of body
// text by two characters (16 pt each) although it reads only the twips form of the indent.
TEST_F(EnginePagesLibreOffice, WorkerPageNumbersAreComputedOnEveryPage) {
    fs::path in = dir / "两页通知.docx";
    const std::string body_text = "为切实提高过程安全管理团队成员专业能力，集团拟开展过程安全管理系列培训，包含过程安全各要素的要点解读及实践指导。";
    const std::string indented = R"(<w:ind w:firstLine="480"/>)";
    fixture::DocxPackage pkg;
    pkg.body = p(body_text, indented) + R"(<w:p><w:r><w:br w:type="page"/></w:r>)" + fixture::r("第二页的正文内容。") +
               "</w:p>" +
               R"(<w:sectPr><w:footerReference w:type="default" r:id="rIdfooter1"/><w:pgSz w:w="11906" w:h="16838"/></w:sectPr>)";
    pkg.footers["footer1.xml"] =
        R"(<w:sdt><w:sdtPr><w:id w:val="373269536"/></w:sdtPr><w:sdtContent><w:p><w:pPr><w:jc w:val="center"/></w:pPr>)"
        R"(<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve"> PAGE   \* MERGEFORMAT </w:instrText></w:r>)"
        R"(<w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>3</w:t></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r>)"
        R"(</w:p></w:sdtContent></w:sdt><w:p/>)";
    fixture::write_docx(in, pkg);
    fs::path tmp = dir / "tmp";
    fs::create_directories(tmp);
    std::string record_text =
        run("TMPDIR=" + quoted(tmp) + " " + quoted(QF_BINARY) + " --worker " + quoted(in));
    text::Json record = text::Json::parse(record_text);
    ASSERT_TRUE(record["ok"].get<bool>()) << record_text;
    fs::path out = record["out"].get<std::string>();
    EXPECT_EQ(out, tmp / "plumeth_output" / "两页通知.docx");

    fs::path pdf = to_pdf(out);
    std::smatch pages_line;
    std::string info = run("pdfinfo " + quoted(pdf));
    ASSERT_TRUE(std::regex_search(info, pages_line, std::regex(R"(Pages:\s+(\d+))"))) << info;
    EXPECT_EQ(pages_line[1], "2");
    std::string page1 = page_text(pdf, 1), page2 = page_text(pdf, 2);
    EXPECT_NE(page1.find("— 1 —"), std::string::npos) << page1;
    EXPECT_NE(page2.find("— 2 —"), std::string::npos) << page2;
    EXPECT_EQ(page1.find("— 2 —"), std::string::npos) << page1;
    EXPECT_EQ(page1.find("PAGE"), std::string::npos) << page1;

    // Odd pages carry the number at the right, even pages at the left, both in the footer area and
    // one character in from the margin (2.6 cm right, 2.8 cm left).
    constexpr double kPt = 72 / 2.54;  // points per centimetre
    double width = 0, height = 0;
    auto pages = words_by_page(run("pdftotext -bbox " + quoted(pdf) + " -"), width, height);
    ASSERT_EQ(pages.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        std::vector<const Word*> footer;
        for (const Word& w : pages[i])
            if (w.y_min > height * 0.75) footer.push_back(&w);
        ASSERT_EQ(footer.size(), 3u) << "page " << i + 1;  // "—", the number, "—"
        EXPECT_EQ(footer[1]->text, std::to_string(i + 1));
        if (i == 0)
            EXPECT_NEAR(footer[2]->x_max, width - 2.6 * kPt - 14, 2.0);
        else
            EXPECT_NEAR(footer[0]->x_min, 2.8 * kPt + 14, 2.0);
    }
    // The first line of the body paragraph starts two characters right of the lines that follow it.
    std::vector<const Word*> body;
    for (const Word& w : pages[0])
        if (w.y_min < height * 0.75) body.push_back(&w);
    ASSERT_GE(body.size(), 2u);
    EXPECT_NEAR(body[0]->x_min - body[1]->x_min, 32, 2.0);
    EXPECT_NEAR(body[1]->x_min, 2.8 * kPt, 2.0);
}

TEST_F(EnginePagesLibreOffice, FormattedTablesAndPunctuationOpenInLibreOffice) {
    fs::path in = dir / "表格.docx";
    fixture::write_body(in, p("关于经费的说明,请审阅...") + p("他说\"按期完成\"。") +
                                pages::table_xml({{"序号", "项目名称", "金额（万元）"},
                                                  {"1", "办公楼改造工程", "1,250.00"},
                                                  {"2", "设备购置", "86.5"},
                                                  {"合计", "", "1,336.50"}}));
    engine::Profile cfg = pages::config_with_stages();
    cfg["table_smart_align"] = true;
    cfg["page_number_align"] = "居中";
    pages::Engine eng(cfg);
    fs::path out = dir / "结果.docx";
    eng.wp->format_document(in.string(), out.string());

    fs::path pdf = to_pdf(out);
    std::string text = page_text(pdf, 1);
    EXPECT_NE(text.find("关于经费的说明，请审阅……"), std::string::npos) << text;
    EXPECT_NE(text.find("他说“按期完成”。"), std::string::npos) << text;
    for (const char* cell :
         {"序号", "项目名称", "办公楼改造工程", "1,250.00", "设备购置", "合计", "1,336.50", "— 1 —"})
        EXPECT_NE(text.find(cell), std::string::npos) << cell << "\n" << text;

    // The amounts are right-aligned in their column, the serial numbers centred in theirs.
    double width = 0, height = 0;
    auto pages = words_by_page(run("pdftotext -bbox " + quoted(pdf) + " -"), width, height);
    ASSERT_FALSE(pages.empty());
    auto find = [&](const std::string& t) -> const Word* {
        for (const Word& w : pages[0])
            if (w.text == t && w.y_min < height * 0.75) return &w;  // above the footer
        return nullptr;
    };
    const Word *big = find("1,250.00"), *small = find("86.5"), *total = find("1,336.50");
    ASSERT_TRUE(big && small && total);
    EXPECT_NEAR(big->x_max, small->x_max, 1.0);
    EXPECT_NEAR(big->x_max, total->x_max, 1.0);
    const Word *one = find("1"), *head = find("序号");
    ASSERT_TRUE(one && head);
    EXPECT_NEAR((one->x_min + one->x_max) / 2, (head->x_min + head->x_max) / 2, 2.0);
}

// A document with the source's 15.6-point line grid, a first-page footer of its own with a blank
// line under it, and body lines that end where a comma must follow: LibreOffice sets 22 lines on a
// full page, prints every character of the text, and shows the page number on every page, the
// first one included, at the same height under the text area.
TEST_F(EnginePagesLibreOffice, TwentyTwoLinesEveryMarkAndANumberOnEveryPage) {
    fs::path in = dir / "网格.docx";
    std::string sentence;
    for (int k = 0; k < 9; ++k) sentence += std::string("各单位要结合实际认真组织学习贯彻落实").substr(0, 3 * (20 + k % 9)) + "，";
    sentence += "特此通知。";
    std::string body = p("关于加强管理工作的通知", R"(<w:jc w:val="center"/>)") + p("各单位：");
    for (int k = 0; k < 12; ++k) body += p(sentence);
    fixture::DocxPackage pkg;
    pkg.body = body +
               R"(<w:sectPr><w:footerReference w:type="first" r:id="rIdfooter1"/><w:pgSz w:w="11906" w:h="16838"/>)"
               R"(<w:titlePg/><w:docGrid w:type="lines" w:linePitch="312"/></w:sectPr>)";
    pkg.footers["footer1.xml"] = p("首页") + "<w:p/>";
    fixture::write_docx(in, pkg);
    fs::path tmp = dir / "tmp";
    fs::create_directories(tmp);
    text::Json record = text::Json::parse(run("TMPDIR=" + quoted(tmp) + " " + quoted(QF_BINARY) + " --worker " + quoted(in)));
    ASSERT_TRUE(record["ok"].get<bool>());
    fs::path pdf = to_pdf(record["out"].get<std::string>());

    std::string all_text;
    double width = 0, height = 0;
    auto pages = words_by_page(run("pdftotext -bbox " + quoted(pdf) + " -"), width, height);
    ASSERT_GE(pages.size(), 3u);
    constexpr double kPtPerMm = 72 / 25.4;
    const double text_bottom = height - 35 * kPtPerMm;
    std::vector<double> number_tops;
    for (size_t i = 0; i < pages.size(); ++i) {
        std::set<long> line_tops;
        for (const Word& w : pages[i]) {
            if (w.y_min < text_bottom) {
                line_tops.insert(std::lround(w.y_min));
                all_text += w.text;
            } else if (w.text == std::to_string(i + 1)) {
                number_tops.push_back(w.y_min - text_bottom);
            }
        }
        if (i == 1) {
            EXPECT_EQ(line_tops.size(), 22u);  // a full page
        }
    }
    // Every character of the body is printed, the commas at the lines' ends included.
    size_t commas = 0;
    for (size_t at = 0; (at = all_text.find("，", at)) != std::string::npos; at += 3) ++commas;
    EXPECT_EQ(commas, 12u * 9u);
    // A number on every page, the first included, each as far below the text area. The word box
    // pdftotext gives starts at the font's ascent, above the dash's ink (which sits 7 mm under the
    // text area): the box's top is a few millimetres under the text area, never inside it.
    ASSERT_EQ(number_tops.size(), pages.size());
    for (double top : number_tops) EXPECT_NEAR(top, number_tops.front(), 0.5);
    EXPECT_GT(number_tops.front() / kPtPerMm, 3.0);
    EXPECT_LT(number_tops.front() / kPtPerMm, 9.0);
}
