#include <gtest/gtest.h>

#include <fstream>

#include "shell/worker.h"
#include "tests/support/docx_fixture.h"

namespace fs = std::filesystem;
using fixture::p;

namespace {
class Analyze : public ::testing::Test {
protected:
    fs::path dir = fixture::temp_dir("qf_analyze_");
    void TearDown() override { fs::remove_all(dir); }
    std::pair<text::Json, text::Json> analyze(const std::string& body, const engine::FormatResult* found = nullptr) {
        fixture::write_body(dir / "r.docx", body);
        return shell::analyze_docx((dir / "r.docx").string(), 80, found);
    }
};
std::string font_run(const std::string& t, const std::string& font) {
    return fixture::r(t, R"(<w:rFonts w:ascii=")" + font + R"("/>)");
}
}  // namespace

TEST_F(Analyze, PagesFollowTheCharacterCountWithTiesToEven) {
    std::vector<std::pair<int, int>> cases = {{0, 1},    {59, 1},   {60, 1},   {649, 2},
                                              {650, 2},  {1239, 2}, {1240, 3}, {1829, 4}};
    for (auto [chars, pages] : cases) {
        auto [preview, stats] = analyze(chars ? p(std::string(static_cast<size_t>(chars), 'a')) : "");
        EXPECT_EQ(stats["pages"], pages) << chars;
        EXPECT_EQ(stats["chars"], chars);
    }
}

TEST_F(Analyze, RolesAndHeadingCountsComeFromTheEngineNotFromFonts) {
    std::string body = p("") + p("   ") + p("  正文  ") +
                       "<w:p>" + font_run("Hello", "x") + font_run("世界", "") + font_run("1234，", "") + "</w:p>" +
                       "<w:p>" + font_run("一", "黑体") + font_run("二", "楷体_GB2312") + "</w:p>" +
                       "<w:p>" + font_run("题", "方正小标宋_GBK") + font_run("目", "黑体") + "</w:p>" +
                       "<w:p>" + font_run("甲", "方正黑体_GBK") + "</w:p>" +
                       "<w:p>" + font_run("乙", "楷体") + "</w:p>" +
                       p("居中", R"(<w:jc w:val="center"/>)") + p("两端", R"(<w:jc w:val="both"/>)") +
                       p("行首", R"(<w:jc w:val="start"/>)") + p("行尾", R"(<w:jc w:val="end"/>)") +
                       p("怪值", R"(<w:jc w:val="weird"/>)") +
                       R"(<w:tbl><w:tr><w:tc><w:p><w:r><w:t>表内</w:t></w:r></w:p></w:tc></w:tr></w:tbl>)";
    // The engine's roles by block; the fonts of the runs do not matter (甲 is in a 黑体 font but body
    // text), and a paragraph without a role of its own reads as body text.
    using engine::Role;
    engine::FormatResult found;
    found.roles = {Role::Blank, Role::Blank, Role::Body, Role::Body, Role::H1,   Role::Title, Role::Body,
                   Role::H2,    Role::Body,  Role::Body, Role::Body, Role::Body, Role::None,  Role::Table};
    for (Role r : found.roles) ++found.counts[static_cast<size_t>(r)];
    auto [preview, stats] = analyze(body, &found);
    ASSERT_EQ(preview.size(), 11u);
    EXPECT_EQ(preview[0]["t"], "正文");
    EXPECT_EQ(stats["paras"], 11);
    EXPECT_EQ(preview[1]["t"], "Hello世界1234，");
    std::vector<std::string> roles;
    for (auto& it : preview) roles.push_back(it["role"]);
    EXPECT_EQ(roles, (std::vector<std::string>{"body", "body", "h1", "title", "body", "h2", "body", "body", "body",
                                               "body", "body"}));
    EXPECT_EQ(stats["h1"], 1);
    EXPECT_EQ(stats["h2"], 1);
    // Without the engine's roles (a result read back from its file) everything is body text.
    auto [plain, plain_stats] = analyze(body);
    for (auto& it : plain) EXPECT_EQ(it["role"], "body");
    EXPECT_EQ(plain_stats["h1"], 0);
    // A role list that does not match the document's blocks is not used.
    found.roles.pop_back();
    auto [mismatched, mismatched_stats] = analyze(body, &found);
    EXPECT_EQ(mismatched[2]["role"], "body");
    EXPECT_EQ(preview[7]["align"], "left");
    EXPECT_EQ(preview[6]["align"], "center");
    EXPECT_EQ(preview[8]["align"], "left");
    EXPECT_EQ(preview[9]["align"], "right");
    EXPECT_EQ(preview[10]["align"], "left");
    // 正文 2 + Hello世界1234 11 + 一二 2 + 题目 2 + 甲 1 + 乙 1 + 居中两端行首行尾怪值 10
    EXPECT_EQ(stats["words"], 29);
}

TEST_F(Analyze, PreviewStopsAtEightyButCountingGoesOn) {
    std::string body;
    for (int i = 0; i < 100; ++i) body += p("段落" + std::to_string(i));
    auto [preview, stats] = analyze(body);
    EXPECT_EQ(preview.size(), 80u);
    EXPECT_EQ(stats["paras"], 100);
}

TEST_F(Analyze, ElementsListEveryNonBodyParagraphOfTheWholeDocument) {
    // 100 paragraphs: a title first, a signature and a date far past the preview's 80, a blank
    // paragraph and a table between; the elements hold the three, in order, cut like the preview.
    using engine::Role;
    engine::FormatResult found;
    std::string body = p("关于某事的通知");
    found.roles.push_back(Role::Title);
    for (int i = 1; i < 97; ++i) {
        body += p("正文" + std::to_string(i));
        found.roles.push_back(Role::Body);
    }
    body += p("") + R"(<w:tbl><w:tr><w:tc><w:p><w:r><w:t>表内</w:t></w:r></w:p></w:tc></w:tr></w:tbl>)";
    found.roles.insert(found.roles.end(), {Role::Blank, Role::Table});
    body += p(std::string(400, 'x')) + p("2024年3月1日");
    found.roles.insert(found.roles.end(), {Role::Signature, Role::Date});
    fixture::write_body(dir / "r.docx", body);
    text::Json elements;
    auto [preview, stats] = shell::analyze_docx((dir / "r.docx").string(), 80, &found, &elements);
    EXPECT_EQ(preview.size(), 80u);
    EXPECT_EQ(text::json_text(elements),
              R"([{"t": "关于某事的通知", "role": "title"}, {"t": ")" + std::string(300, 'x') +
                  R"(…", "role": "signature"}, {"t": "2024年3月1日", "role": "date"}])");
    // Without the engine's roles there is no element; an unreadable result gives none either.
    shell::analyze_docx((dir / "r.docx").string(), 80, nullptr, &elements);
    EXPECT_EQ(elements, text::Json::array());
    shell::analyze_docx((dir / "none.docx").string(), 80, &found, &elements);
    EXPECT_EQ(elements, text::Json::array());
}

TEST_F(Analyze, UnreadableResultGivesEmptyPreviewAndStats) {
    auto [preview, stats] = shell::analyze_docx((dir / "none.docx").string());
    EXPECT_EQ(preview, text::Json::array());
    EXPECT_EQ(stats, text::Json::object());
    auto [p2, s2] = analyze("");
    EXPECT_EQ(text::json_text(s2), R"({"words": 0, "chars": 0, "paras": 0, "pages": 1, "h1": 0, "h2": 0})");
}

TEST_F(Analyze, HeapEstimateFollowsTheMainPartAndTheTextSize) {
    constexpr size_t MB = 1 << 20;
    // A .docx is judged by its main part, however well it packs: a megabyte of one letter packs
    // into a few kilobytes.
    fixture::write_body(dir / "big.docx", p(std::string(MB, 'a')));
    EXPECT_GE(shell::expected_heap_bytes((dir / "big.docx").string()), 12 * MB);
    std::ofstream(dir / "notes.txt") << std::string(MB, 'x');
    EXPECT_EQ(shell::expected_heap_bytes((dir / "notes.txt").string()), 24 * MB);
    std::ofstream(dir / "huge.md") << std::string(4 * MB, 'x');
    EXPECT_EQ(shell::expected_heap_bytes((dir / "huge.md").string()), 64 * MB);
    // A .docx that is no ZIP counts by its own size (it will fail at once); a missing file is 0.
    std::ofstream(dir / "broken.docx") << "不是压缩包";
    EXPECT_EQ(shell::expected_heap_bytes((dir / "broken.docx").string()), 8 * std::string("不是压缩包").size());
    EXPECT_EQ(shell::expected_heap_bytes((dir / "missing.docx").string()), 0u);
}
