/*
 * Checks the engine's outer frame: the default profile's keys and types, how the blank-line mode
 * is normalised and resolved, the lenient and strict number readers, working-copy naming, and what
 * format_document logs, writes and cleans up. Tests on the Frame fixture each get a fresh
 * temporary directory, a log vector that the Formatter's callback fills, and an editable copy of
 * the default profile. The order of calls is: build a Formatter, call format_document, then call
 * intake.remove_working_copies. Working-copy paths pile up in intake.working_copies across
 * format_document calls until that cleanup runs.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "engine/default_profile.h"
#include "engine/formatter.h"
#include "platform/fs.h"
#include "tests/support/docx_fixture.h"
#include "text/unicode.h"

using namespace engine;
namespace fs = std::filesystem;

// The profile is ordered, so the first two keys and the last key are checked by iterator position.
// Reordering the entries of default_profile fails this test even if the set of keys stays the
// same.
TEST(Profile, DefaultHoldsTheFiftyThreeKeysInOrder) {
    const Profile& c = default_profile();
    // ASSERT rather than EXPECT, so the iterator checks below never run on a profile of the wrong
    // size.
    ASSERT_EQ(c.size(), 53u);
    EXPECT_EQ(c.begin().key(), "page_number_align");
    EXPECT_EQ(std::next(c.begin()).key(), "page_number_inset_chars");
    EXPECT_EQ((--c.end()).key(), "chars_per_line");
    EXPECT_TRUE(c["recognize_official_elements"].is_boolean());
    EXPECT_EQ(c["indent_flush_body"], true);
    EXPECT_TRUE(c["letterhead_size"].is_number_integer());
    EXPECT_TRUE(c["chars_per_line"].is_number_integer());
    EXPECT_EQ(c["blank_line_mode"], kDefaultBlankLineMode);
    EXPECT_EQ(c["title_font"], "方正小标宋简体");
    EXPECT_TRUE(c["left_indent_cm"].is_number_float());
    EXPECT_TRUE(c["title_size"].is_number_integer());
    // These three table keys must not appear in the default profile at all.
    for (const char* k : {"table_col_min_pct", "table_col_max_pct", "table_short_text_len"}) EXPECT_FALSE(c.contains(k));
    EXPECT_EQ(font_size_map().size(), 10u);
    EXPECT_EQ(font_size_map()[8].first, "五号 (10.5pt)");
    // The first preset of each role is that role's default font.
    for (const auto& [role, fonts] : preset_font_options()) {
        // Only roles that have a matching "<role>_font" key are checked; preset roles without such
        // a key are skipped.
        if (c.contains(role + "_font")) {
            EXPECT_EQ(c[role + "_font"], fonts.front()) << role;
        }
    }
}

// Each case gives a raw value and a flag, traced through normalize_blank_line_mode. "Preserve" is
// not read as "preserve", so matching is case-sensitive. For an unrecognised string, the flag
// chooses: true gives delete-single ("Preserve", true) and false gives keep-single ("", false). A
// boolean value decides by itself: true with flag false gives delete-single, and false with flag
// true gives keep-single.
TEST(Profile, BlankLineModeNormalisation) {
    struct Case {
        // Profile is built from string, bool, null and integer literals, so one field carries each
        // value type.
        Profile value;
        bool flag;
        std::string expect;
    };
    std::vector<Case> cases = {
        {"compress", true, kBlankLineModeKeepSingle},
        {"none", true, kBlankLineModePreserve},
        {"preserve", false, kBlankLineModePreserve},
        {"remove_single", false, kBlankLineModeDeleteSingle},
        {"keep_single", true, kBlankLineModeKeepSingle},
        {true, false, kBlankLineModeDeleteSingle},
        {false, true, kBlankLineModeKeepSingle},
        {"Preserve", true, kBlankLineModeDeleteSingle},
        {nullptr, false, kBlankLineModeKeepSingle},
        {1, true, kBlankLineModeDeleteSingle},
        {0, false, kBlankLineModeKeepSingle},
        {"", false, kBlankLineModeKeepSingle},
        {"不改动任何空行", false, kBlankLineModePreserve},
    };
    for (const auto& c : cases)
        EXPECT_EQ(engine::normalize_blank_line_mode(c.value, c.flag), c.expect) << c.value.dump();
}

TEST(Profile, EngineResolvesItsModeOnceAtConstruction) {
    Profile preserve = {{"blank_line_mode", "不改动任何空行"}, {"set_outline", true}};
    // A false fourth argument does not override, so the mode comes from the profile's descriptive
    // mode string.
    Formatter a(preserve, nullptr, true, false);
    EXPECT_EQ(a.intake.blank_line_mode, kBlankLineModePreserve);

    Profile del = {{"blank_line_mode", kBlankLineModeDeleteSingle}};
    Formatter b(del, nullptr, false);
    EXPECT_EQ(b.intake.blank_line_mode, kBlankLineModeDeleteSingle);

    Profile none = Profile::object();
    // An empty profile with a false third argument falls back to keep-single.
    Formatter c(none, nullptr, false);
    EXPECT_EQ(c.intake.blank_line_mode, kBlankLineModeKeepSingle);

    // A false in the profile reaches the boolean rule.
    Profile f = {{"blank_line_mode", false}};
    Formatter d(f);
    EXPECT_EQ(d.intake.blank_line_mode, kBlankLineModeKeepSingle);
    // An argument wins over the profile.
    Formatter e(preserve, nullptr, true, "compress");
    EXPECT_EQ(e.intake.blank_line_mode, kBlankLineModeKeepSingle);
}

TEST(Profile, ConfigFloatIsTolerant) {
    Profile c = {{"empty", ""}, {"null", nullptr}, {"unit", "12pt"}, {"spaced", "  12.5\t"}, {"yes", true},
                {"int", 3},    {"exp", "1e2"},    {"list", Profile::array({1})}};
    // A string that is not wholly numeric after trimming ("12pt"), an empty string, null or an
    // array all return the fallback unchanged.
    EXPECT_EQ(engine::lenient_number(c, "empty", 7), 7);
    EXPECT_EQ(engine::lenient_number(c, "null", 7), 7);
    EXPECT_EQ(engine::lenient_number(c, "unit", 7), 7);
    // Surrounding spaces and tabs are stripped before parsing. Numeric results come back as
    // doubles: true becomes 1.0, 3 becomes 3.0 and "1e2" becomes 100.0.
    EXPECT_EQ(engine::lenient_number(c, "spaced", 7).get<double>(), 12.5);
    EXPECT_EQ(engine::lenient_number(c, "yes", 7).get<double>(), 1.0);
    EXPECT_EQ(engine::lenient_number(c, "int", 7).get<double>(), 3.0);
    EXPECT_EQ(engine::lenient_number(c, "exp", 7).get<double>(), 100.0);
    EXPECT_EQ(engine::lenient_number(c, "list", 7), 7);
    // An absent key takes the fallback, converted when it is a number.
    EXPECT_TRUE(engine::lenient_number(c, "absent", 8).is_number_float());
    EXPECT_TRUE(engine::lenient_number(c, "absent", nullptr).is_null());
}

TEST(Profile, MissingRequiredKeyFailsWithItsName) {
    Profile c = Profile::object();
    Formatter wp(c);
    try {
        // The call reads wp.profile, the profile as the Formatter holds it, and the thrown message
        // must name the missing key.
        engine::read_number(wp.profile, "margin_top");
        // Reached only if read_number did not throw.
        FAIL();
    } catch (const EngineError& e) {
        EXPECT_NE(std::string(e.what()).find("margin_top"), std::string::npos);
    }
    Profile bad = {{"title_size", "大"}};
    Formatter wb(bad);
    // Unlike lenient_number, a non-numeric string throws here instead of falling back.
    EXPECT_THROW(engine::read_number(wb.profile, "title_size"), EngineError);
    // force_a4 is absent, so the given default false is returned.
    EXPECT_FALSE(engine::read_flag_or(wb.profile, "force_a4", false));
}

class Frame : public ::testing::Test {
protected:
    // Each test gets its own prefixed directory, which TearDown removes together with everything
    // written into it.
    fs::path dir = fixture::temp_dir("qf_frame_");
    std::vector<std::string> logs;
    // A mutable copy, so a test can change keys before it builds a Formatter.
    Profile config = default_profile();
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(Frame, WorkingCopyNamesAreSafeAndRegistered) {
    Formatter wp(config);
    auto name_of = [&](const std::string& base) {
        // Keeps only the file-name part of the generated working path.
        return platform::path_string(platform::u8path(wp.intake.make_working_path("copy", base)).filename());
    };
    std::string pid = std::to_string(::getpid());
    struct Case {
        std::string base, safe;
    };
    // Characters such as < > and control characters become "_", and a run of them collapses to a
    // single "_" ("a<<b" gives "a_b"). Surrounding spaces and dots are trimmed ("  x. " gives
    // "x"). A name left empty falls back to "document". The literal "\x01\x1f" "b" is split so
    // that the hex escape does not absorb the b.
    std::vector<Case> cases = {{"a<b>c", "a_b_c"}, {"a<<b", "a_b"},  {" x. ", "x"},  {"???", "document"},
                               {"...", "document"}, {"报告", "报告"}, {"a\x01\x1f" "b", "a_b"}};
    for (const auto& c : cases) {
        std::string n = name_of(c.base);
        std::string prefix = "~temp_copy_" + c.safe + "_" + pid + "_";
        EXPECT_EQ(n.substr(0, prefix.size()), prefix) << c.base;
        // text::length counts characters, not bytes, so the multi-byte "报告" case passes. After the
        // prefix come exactly eight characters and then five more.
        EXPECT_EQ(text::length(n), text::length(prefix) + 8 + 5) << n;
    }
    std::string long_name = name_of(std::string(200, 'x'));
    // A 200-character base is cut to exactly 80 x's, with an underscore on each side.
    EXPECT_NE(long_name.find("_" + std::string(80, 'x') + "_"), std::string::npos);
    EXPECT_EQ(long_name.find(std::string(81, 'x')), std::string::npos);
    // Every make_working_path call registers its path, so the count is the seven cases plus the
    // long name. The two calls on the next line come after this count.
    EXPECT_EQ(wp.intake.working_copies.size(), cases.size() + 1);
    // Two calls with the same base give different names, so the eight-character part changes from
    // call to call.
    EXPECT_NE(name_of("same"), name_of("same"));
}

TEST_F(Frame, UnsupportedTypesFailBeforeAnyLogLine) {
    Formatter wp(config, [&](const std::string& l) { logs.push_back(l); });
    struct Case {
        std::string name, error;
    };
    for (const Case& c : std::vector<Case>{{"report.pdf", "不支持的文件格式: .pdf"},
                                           {".docx", "不支持的文件格式: "},
                                           {"noext", "不支持的文件格式: "}}) {
        try {
            // The input files do not exist. The error must still be the format message, so the
            // extension check runs before the input is opened. An empty extension appears for both
            // ".docx" and "noext".
            wp.format_document(platform::path_string(dir / c.name), platform::path_string(dir / "out.docx"));
            FAIL() << c.name;
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
    EXPECT_TRUE(logs.empty());
    // A working-copy path was registered for each, and none exists.
    ASSERT_EQ(wp.intake.working_copies.size(), 3u);
    EXPECT_NE(wp.intake.working_copies[0].find("~temp_converted_report_"), std::string::npos);
    for (const auto& p : wp.intake.working_copies) EXPECT_FALSE(fs::exists(p));
    EXPECT_FALSE(fs::exists(dir / "out.docx"));
}

TEST_F(Frame, DocxIntakeCopiesThenSavesAndCleanUpDeletesEachCopyOnce) {
    // An upper-case .DOCX extension is accepted.
    fixture::write_body(dir / "Report.DOCX", fixture::p("正文"));
    Formatter wp(config, [&](const std::string& l) { logs.push_back(l); });
    std::ofstream(dir / "out.docx") << "old";
    wp.format_document(platform::path_string(dir / "Report.DOCX"), platform::path_string(dir / "out.docx"));
    wp.format_document(platform::path_string(dir / "Report.DOCX"), platform::path_string(dir / "out2.docx"));
    ASSERT_GE(logs.size(), 2u);
    EXPECT_EQ(logs[0], "检测到 .docx 文件，正在创建安全的处理副本...");
    // rfind(prefix, 0) == 0 is a starts-with test.
    EXPECT_EQ(logs[1].rfind("  > 副本创建成功: ~temp_copy_Report_", 0), 0u) << logs[1];
    EXPECT_NE(std::find(logs.begin(), logs.end(), "预扫描完成，开始逐段格式化..."), logs.end());
    EXPECT_NE(std::find(logs.begin(), logs.end(), "【大纲级别设置已启用】"), logs.end());
    // The save message is the last log line, so saving is the final step.
    EXPECT_EQ(logs.back(), "正在保存最终文档...");
    auto out = docx::Document::open(dir / "out.docx");
    EXPECT_EQ(out->paragraphs()[0].text(), "正文");
    ASSERT_EQ(wp.intake.working_copies.size(), 2u);
    // The copies from both calls remain on disk after formatting, until remove_working_copies
    // runs.
    for (const auto& p : wp.intake.working_copies) EXPECT_TRUE(fs::exists(p));

    logs.clear();
    wp.intake.remove_working_copies();
    // One header line, then one line for each deleted copy.
    ASSERT_EQ(logs.size(), 3u);
    EXPECT_EQ(logs[0], "正在清理本轮临时文件...");
    EXPECT_EQ(logs[1].rfind("  > 临时文件 ~temp_copy_Report_", 0), 0u);
    EXPECT_NE(logs[1].find(" 已删除"), std::string::npos);
    logs.clear();
    // The second cleanup logs nothing, so each copy is deleted and reported only once.
    wp.intake.remove_working_copies();
    EXPECT_TRUE(logs.empty());
}

TEST_F(Frame, MissingInputAndBrokenDocumentFailWithClearMessages) {
    Formatter wp(config);
    // A missing input raises std::runtime_error.
    EXPECT_THROW(wp.format_document(platform::path_string(dir / "none.docx"), platform::path_string(dir / "o.docx")),
                 std::runtime_error);
    std::ofstream(dir / "bad.docx") << "not a zip";
    try {
        wp.format_document(platform::path_string(dir / "bad.docx"), platform::path_string(dir / "o.docx"));
        FAIL();
    } catch (const std::exception& e) {
        // A .docx that is not a zip archive fails with a message about an invalid Word document.
        EXPECT_NE(std::string(e.what()).find("不是有效的 Word 文档"), std::string::npos) << e.what();
    }
    // Neither failure leaves an output file behind.
    EXPECT_FALSE(fs::exists(dir / "o.docx"));
}

TEST_F(Frame, SetOutlineOffIsLogged) {
    config["set_outline"] = false;
    // Even an empty body is formatted and saved.
    fixture::write_body(dir / "a.docx", "");
    Formatter wp(config, [&](const std::string& l) { logs.push_back(l); });
    wp.format_document(platform::path_string(dir / "a.docx"), platform::path_string(dir / "o.docx"));
    EXPECT_NE(std::find(logs.begin(), logs.end(), "【大纲级别设置已禁用】"), logs.end());
    EXPECT_TRUE(fs::exists(dir / "o.docx"));
}

TEST_F(Frame, FormatDocumentGivesEveryBlockItsRole) {
    const std::string center = R"(<w:jc w:val="center"/>)";
    fixture::write_body(dir / "r.docx",
                        fixture::p("关于开展检查的通知", center) + fixture::p("") + fixture::p("一、总体要求") +
                            fixture::p("（一）工作目标") + fixture::p("各单位要认真落实。") +
                            R"(<w:tbl><w:tr><w:tc><w:p><w:r><w:t>格</w:t></w:r></w:p></w:tc></w:tr></w:tbl>)" +
                            fixture::p("一、第二部分"));
    Formatter wp(config);
    FormatResult found;
    // on_saved receives the same FormatResult that format_document returns.
    wp.on_saved = [&](std::unique_ptr<docx::Document>&, const FormatResult& given) { found = given; };
    FormatResult result =
        wp.format_document(platform::path_string(dir / "r.docx"), platform::path_string(dir / "o.docx"));
    // Each block gets one role, in body order. The empty paragraph is Blank and the whole table is
    // a single Table block. The centred first line is the Title, and a second "一、" line is H1
    // again, so the count for H1 is two.
    EXPECT_EQ(result.roles, (std::vector<Role>{Role::Title, Role::Blank, Role::H1, Role::H2, Role::Body, Role::Table,
                                               Role::H1}));
    EXPECT_EQ(found.roles, result.roles);
    EXPECT_EQ(result.count(Role::H1), 2u);
    EXPECT_EQ(result.count(Role::H2), 1u);
    // No block is left with Role::None.
    EXPECT_EQ(result.count(Role::None), 0u);
}
