#include <gtest/gtest.h>

#include <fstream>

#include "engine/dravik_config.h"
#include "engine/dravik_core.h"
#include "platform/fs.h"
#include "tests/support/docx_fixture.h"
#include "text/unicode.h"

using namespace engine;
namespace fs = std::filesystem;

TEST(Profile, DefaultHoldsTheFiftyTwoKeysInOrder) {
    const Config& c = DEFAULT_CONFIG();
    ASSERT_EQ(c.size(), 52u);
    EXPECT_EQ(c.begin().key(), "page_number_align");
    EXPECT_EQ(std::next(c.begin()).key(), "page_number_inset_chars");
    EXPECT_EQ((--c.end()).key(), "chars_per_line");
    EXPECT_TRUE(c["recognize_official_elements"].is_boolean());
    EXPECT_TRUE(c["letterhead_size"].is_number_integer());
    EXPECT_TRUE(c["chars_per_line"].is_number_integer());
    EXPECT_EQ(c["blank_line_mode"], DEFAULT_BLANK_LINE_MODE);
    EXPECT_EQ(c["title_font"], "方正小标宋简体");
    EXPECT_TRUE(c["left_indent_cm"].is_number_float());
    EXPECT_TRUE(c["title_size"].is_number_integer());
    for (const char* k : {"table_col_min_pct", "table_col_max_pct", "table_short_text_len"}) EXPECT_FALSE(c.contains(k));
    EXPECT_EQ(FONT_SIZE_MAP().size(), 10u);
    EXPECT_EQ(FONT_SIZE_MAP()[8].first, "五号 (10.5pt)");
    // The first preset of each role is that role's default font.
    for (const auto& [role, fonts] : PRESET_FONT_OPTIONS()) {
        if (c.contains(role + "_font")) {
            EXPECT_EQ(c[role + "_font"], fonts.front()) << role;
        }
    }
}

TEST(Profile, BlankLineModeNormalisation) {
    struct Case {
        Config value;
        bool flag;
        std::string expect;
    };
    std::vector<Case> cases = {
        {"compress", true, BLANK_LINE_MODE_KEEP_SINGLE},
        {"none", true, BLANK_LINE_MODE_PRESERVE},
        {"preserve", false, BLANK_LINE_MODE_PRESERVE},
        {"remove_single", false, BLANK_LINE_MODE_DELETE_SINGLE},
        {"keep_single", true, BLANK_LINE_MODE_KEEP_SINGLE},
        {true, false, BLANK_LINE_MODE_DELETE_SINGLE},
        {false, true, BLANK_LINE_MODE_KEEP_SINGLE},
        {"Preserve", true, BLANK_LINE_MODE_DELETE_SINGLE},
        {nullptr, false, BLANK_LINE_MODE_KEEP_SINGLE},
        {1, true, BLANK_LINE_MODE_DELETE_SINGLE},
        {0, false, BLANK_LINE_MODE_KEEP_SINGLE},
        {"", false, BLANK_LINE_MODE_KEEP_SINGLE},
        {"不改动任何空行", false, BLANK_LINE_MODE_PRESERVE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WordProcessor::_normalize_blank_line_mode(c.value, c.flag), c.expect) << c.value.dump();
}

TEST(Profile, EngineResolvesItsModeOnceAtConstruction) {
    Config preserve = {{"blank_line_mode", "不改动任何空行"}, {"set_outline", true}};
    WordProcessor a(preserve, nullptr, true, false);
    EXPECT_EQ(a.blank_line_mode, BLANK_LINE_MODE_PRESERVE);
    EXPECT_FALSE(a.remove_blank_lines);

    Config del = {{"blank_line_mode", BLANK_LINE_MODE_DELETE_SINGLE}};
    WordProcessor b(del, nullptr, false);
    EXPECT_EQ(b.blank_line_mode, BLANK_LINE_MODE_DELETE_SINGLE);
    EXPECT_TRUE(b.remove_blank_lines);

    Config none = Config::object();
    WordProcessor c(none, nullptr, false);
    EXPECT_EQ(c.blank_line_mode, BLANK_LINE_MODE_KEEP_SINGLE);

    // A false in the profile reaches the boolean rule.
    Config f = {{"blank_line_mode", false}};
    WordProcessor d(f);
    EXPECT_EQ(d.blank_line_mode, BLANK_LINE_MODE_KEEP_SINGLE);
    // An argument wins over the profile.
    WordProcessor e(preserve, nullptr, true, "compress");
    EXPECT_EQ(e.blank_line_mode, BLANK_LINE_MODE_KEEP_SINGLE);
}

TEST(Profile, ConfigFloatIsTolerant) {
    Config c = {{"empty", ""}, {"null", nullptr}, {"unit", "12pt"}, {"spaced", "  12.5\t"}, {"yes", true},
                {"int", 3},    {"exp", "1e2"},    {"list", Config::array({1})}};
    EXPECT_EQ(WordProcessor::_config_float(c, "empty", 7), 7);
    EXPECT_EQ(WordProcessor::_config_float(c, "null", 7), 7);
    EXPECT_EQ(WordProcessor::_config_float(c, "unit", 7), 7);
    EXPECT_EQ(WordProcessor::_config_float(c, "spaced", 7).get<double>(), 12.5);
    EXPECT_EQ(WordProcessor::_config_float(c, "yes", 7).get<double>(), 1.0);
    EXPECT_EQ(WordProcessor::_config_float(c, "int", 7).get<double>(), 3.0);
    EXPECT_EQ(WordProcessor::_config_float(c, "exp", 7).get<double>(), 100.0);
    EXPECT_EQ(WordProcessor::_config_float(c, "list", 7), 7);
    // An absent key takes the fallback, converted when it is a number.
    EXPECT_TRUE(WordProcessor::_config_float(c, "absent", 8).is_number_float());
    EXPECT_TRUE(WordProcessor::_config_float(c, "absent", nullptr).is_null());
}

TEST(Profile, MissingRequiredKeyFailsWithItsName) {
    Config c = Config::object();
    WordProcessor wp(c);
    try {
        wp.cfg_number("margin_top");
        FAIL();
    } catch (const EngineError& e) {
        EXPECT_NE(std::string(e.what()).find("margin_top"), std::string::npos);
    }
    Config bad = {{"title_size", "大"}};
    WordProcessor wb(bad);
    EXPECT_THROW(wb.cfg_number("title_size"), EngineError);
    EXPECT_FALSE(wb.cfg_flag_or("force_a4", false));
}

class Frame : public ::testing::Test {
protected:
    fs::path dir = fixture::temp_dir("qf_frame_");
    std::vector<std::string> logs;
    Config config = DEFAULT_CONFIG();
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(Frame, WorkingCopyNamesAreSafeAndRegistered) {
    WordProcessor wp(config);
    auto name_of = [&](const std::string& base) {
        return platform::path_string(platform::u8path(wp._make_temp_docx_path("copy", base)).filename());
    };
    std::string pid = std::to_string(::getpid());
    struct Case {
        std::string base, safe;
    };
    std::vector<Case> cases = {{"a<b>c", "a_b_c"}, {"a<<b", "a_b"},  {" x. ", "x"},  {"???", "document"},
                               {"...", "document"}, {"报告", "报告"}, {"a\x01\x1f" "b", "a_b"}};
    for (const auto& c : cases) {
        std::string n = name_of(c.base);
        std::string prefix = "~temp_copy_" + c.safe + "_" + pid + "_";
        EXPECT_EQ(n.substr(0, prefix.size()), prefix) << c.base;
        EXPECT_EQ(text::length(n), text::length(prefix) + 8 + 5) << n;
    }
    std::string long_name = name_of(std::string(200, 'x'));
    EXPECT_NE(long_name.find("_" + std::string(80, 'x') + "_"), std::string::npos);
    EXPECT_EQ(long_name.find(std::string(81, 'x')), std::string::npos);
    EXPECT_EQ(wp.temp_files.size(), cases.size() + 1);
    EXPECT_NE(name_of("same"), name_of("same"));
}

TEST_F(Frame, UnsupportedTypesFailBeforeAnyLogLine) {
    WordProcessor wp(config, [&](const std::string& l) { logs.push_back(l); });
    struct Case {
        std::string name, error;
    };
    for (const Case& c : std::vector<Case>{{"report.pdf", "不支持的文件格式: .pdf"},
                                           {".docx", "不支持的文件格式: "},
                                           {"noext", "不支持的文件格式: "}}) {
        try {
            wp.format_document(platform::path_string(dir / c.name), platform::path_string(dir / "out.docx"));
            FAIL() << c.name;
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
    EXPECT_TRUE(logs.empty());
    // A working-copy path was registered for each, and none exists.
    ASSERT_EQ(wp.temp_files.size(), 3u);
    EXPECT_NE(wp.temp_files[0].find("~temp_converted_report_"), std::string::npos);
    for (const auto& p : wp.temp_files) EXPECT_FALSE(fs::exists(p));
    EXPECT_FALSE(fs::exists(dir / "out.docx"));
}

TEST_F(Frame, DocxIntakeCopiesThenSavesAndCleanUpDeletesEachCopyOnce) {
    fixture::write_body(dir / "Report.DOCX", fixture::p("正文"));
    WordProcessor wp(config, [&](const std::string& l) { logs.push_back(l); });
    std::ofstream(dir / "out.docx") << "old";
    wp.format_document(platform::path_string(dir / "Report.DOCX"), platform::path_string(dir / "out.docx"));
    wp.format_document(platform::path_string(dir / "Report.DOCX"), platform::path_string(dir / "out2.docx"));
    ASSERT_GE(logs.size(), 2u);
    EXPECT_EQ(logs[0], "检测到 .docx 文件，正在创建安全的处理副本...");
    EXPECT_EQ(logs[1].rfind("  > 副本创建成功: ~temp_copy_Report_", 0), 0u) << logs[1];
    EXPECT_NE(std::find(logs.begin(), logs.end(), "预扫描完成，开始逐段格式化..."), logs.end());
    EXPECT_NE(std::find(logs.begin(), logs.end(), "【大纲级别设置已启用】"), logs.end());
    EXPECT_EQ(logs.back(), "正在保存最终文档...");
    auto out = docx::Document::open(dir / "out.docx");
    EXPECT_EQ(out->paragraphs()[0].text(), "正文");
    ASSERT_EQ(wp.temp_files.size(), 2u);
    for (const auto& p : wp.temp_files) EXPECT_TRUE(fs::exists(p));

    logs.clear();
    wp._cleanup_temp_files();
    ASSERT_EQ(logs.size(), 3u);
    EXPECT_EQ(logs[0], "正在清理本轮临时文件...");
    EXPECT_EQ(logs[1].rfind("  > 临时文件 ~temp_copy_Report_", 0), 0u);
    EXPECT_NE(logs[1].find(" 已删除"), std::string::npos);
    logs.clear();
    wp._cleanup_temp_files();
    EXPECT_TRUE(logs.empty());
}

TEST_F(Frame, MissingInputAndBrokenDocumentFailWithClearMessages) {
    WordProcessor wp(config);
    EXPECT_THROW(wp.format_document(platform::path_string(dir / "none.docx"), platform::path_string(dir / "o.docx")),
                 std::runtime_error);
    std::ofstream(dir / "bad.docx") << "not a zip";
    try {
        wp.format_document(platform::path_string(dir / "bad.docx"), platform::path_string(dir / "o.docx"));
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("不是有效的 Word 文档"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(dir / "o.docx"));
}

TEST_F(Frame, SetOutlineOffIsLogged) {
    config["set_outline"] = false;
    fixture::write_body(dir / "a.docx", "");
    WordProcessor wp(config, [&](const std::string& l) { logs.push_back(l); });
    wp.format_document(platform::path_string(dir / "a.docx"), platform::path_string(dir / "o.docx"));
    EXPECT_NE(std::find(logs.begin(), logs.end(), "【大纲级别设置已禁用】"), logs.end());
    EXPECT_TRUE(fs::exists(dir / "o.docx"));
}
