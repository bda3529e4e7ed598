// Office automation driven through a fake automation client: the manager's start, fallback,
// quit and scope; the per-thread set-up; and the engine's conversion and clean-up of working copies.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "engine/default_profile.h"
#include "engine/formatter.h"
#include "office/automation.h"
#include "office/office_automation.h"
#include "office/soffice_converter.h"
#include "platform_test_env.h"
#include "tests/support/docx_fixture.h"

using namespace office;
using qf_test::EnvVar;
using qf_test::TempFolder;
namespace stdfs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

// Renders a value the way the journal records it: empty as "-", bools as true/false, integers and
// doubles through std::to_string (1.5 gives "1.500000"), strings unchanged, and anything else (an
// object) as "<object>". Every expected journal line below depends on this exact form.
std::string show(const AutomationValue& v) {
    if (std::holds_alternative<std::monostate>(v)) return "-";
    if (auto* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
    if (auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
    if (auto* d = std::get_if<double>(&v)) return std::to_string(*d);
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    return "<object>";
}

// An object of the fake office program: records every use in a shared journal; members listed in
// `failing` throw AutomationError with the given text.
class FakeObject : public AutomationObject {
public:
    using Method = std::function<AutomationValue(const std::vector<AutomationValue>&, const NamedArgs&)>;
    // The journal pointer is shared by every object of one FakeOffice, so a single Lines vector
    // holds the calls of the application, Documents, the document, Revisions, Content and
    // ListFormat in the order they happened.
    FakeObject(std::string name, std::shared_ptr<Lines> journal) : name_(std::move(name)), journal_(std::move(journal)) {}

    std::map<std::string, AutomationValue> props;
    std::map<std::string, Method> methods;
    std::map<std::string, std::string> failing;

    // The failing check runs before the lookup, so a failing entry wins even over a present
    // property. An absent property throws rather than returning empty, so an unexpected read fails
    // the test instead of passing silently.
    AutomationValue get(const std::string& p) override {
        check(p);
        auto it = props.find(p);
        if (it == props.end()) throw AutomationError("unknown property " + p);
        return it->second;
    }
    // The write is journaled before check can throw, so a rejected write still shows in the
    // journal. VisibleAndDisplayAlertsFailuresAreIgnored needs this to see both attempts. The
    // value is stored only when check passes.
    void put(const std::string& p, const AutomationValue& v) override {
        journal_->push_back(name_ + "." + p + "=" + show(v));
        check(p);
        props[p] = v;
    }
    // Builds "Name.Method(positional, key=value)", e.g. an Open with a path and ReadOnly=1 gives
    // "Documents.Open(<path>, ReadOnly=1)". The line is journaled before the failing check, so a
    // failing call is still recorded. A method without a handler returns an empty value.
    AutomationValue call(const std::string& m, const std::vector<AutomationValue>& args, const NamedArgs& named) override {
        std::string line = name_ + "." + m + "(";
        for (size_t i = 0; i < args.size(); ++i) line += (i ? ", " : "") + show(args[i]);
        for (const auto& [k, v] : named) line += ", " + k + "=" + show(v);
        journal_->push_back(line + ")");
        check(m);
        auto it = methods.find(m);
        return it == methods.end() ? AutomationValue{} : it->second(args, named);
    }

private:
    // Throws with the configured text, so a test sets the exact message it later expects in a log
    // line or exception.
    void check(const std::string& member) {
        auto it = failing.find(member);
        if (it != failing.end()) throw AutomationError(it->second);
    }
    std::string name_;
    std::shared_ptr<Lines> journal_;
};

// A fake office program: an application with Documents.Open giving documents with Revisions,
// Content.ListFormat, SaveAs2 (copies a real .docx to the target), Save and Close.
struct FakeOffice {
    std::shared_ptr<Lines> journal = std::make_shared<Lines>();
    std::shared_ptr<FakeObject> app;
    std::shared_ptr<FakeObject> doc;  // the last opened document
    std::string source_docx;          // what SaveAs2 writes
    // Each Open copies revisions into the new document's Revisions.Count. ConvertNumbersToText
    // sets the count to revisions_from_numbering, so a test can tell from the count whether
    // numbering conversion ran.
    std::int64_t revisions = 0;       // tracked revisions in an opened document
    std::int64_t revisions_from_numbering = 0;
    // Copied into each document at Open time, so a change affects only documents opened
    // afterwards.
    std::map<std::string, std::string> doc_failing;

    // The handlers capture this, so the FakeOffice must stay at one address while in use. The
    // fixture holds it through shared_ptr, and client->offices holds the same pointers.
    explicit FakeOffice(const std::string& name) {
        app = std::make_shared<FakeObject>(name, journal);
        auto documents = std::make_shared<FakeObject>("Documents", journal);
        app->props["Documents"] = AutomationObjectPtr(documents);
        // Every Open builds a fresh document tree and overwrites doc. Its arguments are only
        // journaled, never read.
        documents->methods["Open"] = [this](const std::vector<AutomationValue>&, const NamedArgs&) {
            doc = std::make_shared<FakeObject>("Doc", journal);
            doc->failing = doc_failing;
            auto revs = std::make_shared<FakeObject>("Revisions", journal);
            revs->props["Count"] = revisions;
            doc->props["Revisions"] = AutomationObjectPtr(revs);
            auto content = std::make_shared<FakeObject>("Content", journal);
            auto list = std::make_shared<FakeObject>("ListFormat", journal);
            content->props["ListFormat"] = AutomationObjectPtr(list);
            doc->props["Content"] = AutomationObjectPtr(content);
            // Zeroing the count lets code that rereads Revisions.Count see that accepting
            // succeeded.
            doc->methods["AcceptAllRevisions"] = [revs](auto&, auto&) {
                revs->props["Count"] = std::int64_t{0};
                return AutomationValue{};
            };
            list->methods["ConvertNumbersToText"] = [this, revs](auto&, auto&) {
                revs->props["Count"] = revisions_from_numbering;
                return AutomationValue{};
            };
            // Copies source_docx over the first positional argument. That argument must be a
            // string, and args.at throws if it is missing.
            doc->methods["SaveAs2"] = [this](const std::vector<AutomationValue>& args, const NamedArgs&) {
                stdfs::copy_file(source_docx, std::get<std::string>(args.at(0)), stdfs::copy_options::overwrite_existing);
                return AutomationValue{};
            };
            return AutomationValue{AutomationObjectPtr(doc)};
        };
    }
};

// create records the ProgID in created before any check, so failed attempts are counted too. It
// checks create_failures first, then not_installed, then the offices map. An unknown ProgID throws
// a plain AutomationError.
class FakeClient : public AutomationClient {
public:
    bool is_available = true;
    std::map<std::string, std::shared_ptr<FakeOffice>> offices;  // ProgID -> program
    std::map<std::string, std::string> create_failures;          // ProgID -> error text
    std::set<std::string> not_installed;                         // ProgIDs of no installed program
    Lines created;
    std::string init_failure, uninit_failure;
    int inits = 0, uninits = 0;

    bool available() const override { return is_available; }
    AutomationObjectPtr create(const std::string& prog_id) override {
        created.push_back(prog_id);
        if (create_failures.count(prog_id)) throw AutomationError(create_failures[prog_id]);
        if (not_installed.count(prog_id)) throw office::ProgramNotInstalled(prog_id + ": 没有注册类 (0x80040154)");
        auto it = offices.find(prog_id);
        if (it == offices.end()) throw AutomationError("无效的类字符串: " + prog_id);
        return it->second->app;
    }
    // Only successful calls are counted. A non-empty failure text makes initialize or uninitialize
    // throw instead.
    void initialize_thread() override {
        if (!init_failure.empty()) throw AutomationError(init_failure);
        ++inits;
    }
    void uninitialize_thread() override {
        if (!uninit_failure.empty()) throw AutomationError(uninit_failure);
        ++uninits;
    }
};

// Expected whenever automation is unavailable: as the get_app exception text, and with a "  > "
// prefix as the engine's log line.
const std::string kGeneral =
    "当前环境无法使用 WPS/Word COM 自动化，已跳过接受修订（自动编号照常转换为文本）。在 macOS/Kylin/Linux 等非 Windows 系统上这是预期行为。";

// Installs a fake client as the process-wide one for the test, and a private temp folder.
class AutomationTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeClient> client = std::make_shared<FakeClient>();
    std::shared_ptr<FakeOffice> wps = std::make_shared<FakeOffice>("KWPS");
    std::shared_ptr<FakeOffice> word = std::make_shared<FakeOffice>("Word");
    // Holds the client that was installed before SetUp, so TearDown restores it even after a test
    // replaced it with nullptr.
    std::shared_ptr<AutomationClient> previous;
    TempFolder scratch;
    // Optional, so the variable is set in SetUp only after scratch/tmp exists. TMPDIR then points
    // into this test's folder, so the temp-entry count in the fallback test sees only this test's
    // entries.
    std::optional<EnvVar> tmpdir;
    Lines logs;
    LogCallback log = [this](const std::string& l) { logs.push_back(l); };

    void SetUp() override {
        client->offices = {{"KWPS.Application", wps}, {"Word.Application", word}};
        previous = set_automation_client(client);
        stdfs::create_directories(scratch / "tmp");
        tmpdir.emplace("TMPDIR", scratch / "tmp");
        // The one document that SaveAs2 and the soffice script copy, so converted output can be
        // compared byte for byte with it.
        fixture::write_body(scratch / "source.docx", fixture::p("关于开展检查的通知") + fixture::p("正文内容。"));
        wps->source_docx = word->source_docx = scratch / "source.docx";
    }
    void TearDown() override { set_automation_client(previous); }
};

}  // namespace

// ---- the manager

TEST_F(AutomationTest, StartsWordWhenWpsCannotBeCreated) {
    // Only the first ProgID fails, so the second starts. It gets exactly two property writes and
    // two log lines.
    client->create_failures["KWPS.Application"] = "没有注册类";
    OfficeAutomation m(log);
    auto app = m.get_app();
    EXPECT_EQ(app, word->app);
    EXPECT_EQ(logs, (Lines{"首次需要，正在启动WPS/Word应用（独立进程）...", "  > 已成功连接到Word。"}));
    EXPECT_EQ(*word->journal, (Lines{"Word.Visible=false", "Word.DisplayAlerts=false"}));

    // Later calls hand out the same instance without a word or a touch.
    EXPECT_EQ(m.get_app(), app);
    // A second get_app adds no log line, no create and no journal entry: the instance is cached.
    EXPECT_EQ(logs.size(), 2u);
    EXPECT_EQ(client->created, (Lines{"KWPS.Application", "Word.Application"}));
    EXPECT_EQ(word->journal->size(), 2u);
}

// When the first ProgID succeeds, the second is never tried.
TEST_F(AutomationTest, StartsWpsFirst) {
    OfficeAutomation m(log);
    EXPECT_EQ(m.get_app(), wps->app);
    EXPECT_EQ(logs, (Lines{"首次需要，正在启动WPS/Word应用（独立进程）...", "  > 已成功连接到WPS。"}));
    EXPECT_EQ(client->created, (Lines{"KWPS.Application"}));
}

// When both fail, the error carries only the last failure's text (Word.Application's), no instance
// is kept, and only the start notice is logged.
TEST_F(AutomationTest, NeitherProgramStarts) {
    client->create_failures = {{"KWPS.Application", "WPS 未安装"}, {"Word.Application", "拒绝访问。 (0x80070005)"}};
    OfficeAutomation m(log);
    try {
        m.get_app();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "未能启动WPS或Word，请确保已安装。错误: 拒绝访问。 (0x80070005)");
    }
    EXPECT_EQ(m.application, nullptr);
    EXPECT_EQ(logs, (Lines{"首次需要，正在启动WPS/Word应用（独立进程）..."}));
}

// Neither program installed is said plainly, without the system's error codes; one that is
// installed but fails keeps its reason.
TEST_F(AutomationTest, NeitherProgramInstalledSaysSoWithoutCodes) {
    // Both programs not installed gives ProgramNotInstalled with a plain message and no error
    // code.
    client->not_installed = {"KWPS.Application", "Word.Application"};
    OfficeAutomation m(log);
    try {
        m.get_app();
        FAIL();
    } catch (const office::ProgramNotInstalled& e) {
        EXPECT_EQ(std::string(e.what()), "没有找到 WPS 或 Microsoft Word。");
    }
    // The same manager retries because nothing is held. Only one program is now missing, so the
    // general error appears. It carries the last failure, the missing program's full text
    // including its code. The ProgramNotInstalled catch comes first so the two kinds stay apart.
    client->not_installed = {"Word.Application"};
    client->create_failures["KWPS.Application"] = "拒绝访问。 (0x80070005)";
    try {
        m.get_app();
        FAIL();
    } catch (const office::ProgramNotInstalled&) {
        FAIL() << "WPS is installed";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "未能启动WPS或Word，请确保已安装。错误: Word.Application: 没有注册类 (0x80040154)");
    }
}

// The instance is returned although both writes throw; the journal still shows both attempts.
TEST_F(AutomationTest, VisibleAndDisplayAlertsFailuresAreIgnored) {
    wps->app->failing = {{"Visible", "not allowed"}, {"DisplayAlerts", "not allowed"}};
    OfficeAutomation m(log);
    EXPECT_EQ(m.get_app(), wps->app);
    EXPECT_EQ(*wps->journal, (Lines{"KWPS.Visible=false", "KWPS.DisplayAlerts=false"}));
}

// quit with nothing held logs nothing. A second quit after a successful one is also silent, so
// only two lines appear.
TEST_F(AutomationTest, QuitEndsTheInstanceOnceAndAlwaysForgetsIt) {
    OfficeAutomation m(log);
    m.quit();  // nothing held: nothing said
    EXPECT_TRUE(logs.empty());

    m.get_app();
    logs.clear();
    m.quit();
    m.quit();
    EXPECT_EQ(logs, (Lines{"所有任务完成，正在关闭WPS/Word应用...", "  > 应用已关闭。"}));
    EXPECT_EQ(m.application, nullptr);

    // A failing Quit is logged, and the instance is forgotten all the same; the next use starts anew.
    m.get_app();
    // Three instances are created in this test: at 353, at 361 and at 369, one after each quit.
    wps->app->failing["Quit"] = "RPC 服务器不可用。";
    logs.clear();
    m.quit();
    EXPECT_EQ(logs, (Lines{"所有任务完成，正在关闭WPS/Word应用...", "  > 警告：关闭应用时发生异常: RPC 服务器不可用。",
                           "  > 应用已关闭。"}));
    EXPECT_EQ(m.application, nullptr);
    EXPECT_EQ(std::count(wps->journal->begin(), wps->journal->end(), "KWPS.Quit()"), 2);
    m.get_app();
    EXPECT_EQ(client->created.size(), 3u);
}

// Leaving the scope through an exception quits the instance, and the original exception reaches
// the caller unchanged.
TEST_F(AutomationTest, ScopeQuitsOnTheWayOutAndLetsTheErrorContinue) {
    struct JobFailed : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    OfficeAutomation m(log);
    try {
        auto scope = m.scope();
        scope->get_app();
        throw JobFailed("转换失败");
    } catch (const JobFailed& e) {
        EXPECT_STREQ(e.what(), "转换失败");
    }
    EXPECT_EQ(m.application, nullptr);
    EXPECT_EQ(wps->journal->back(), "KWPS.Quit()");

    {
        // A Scope built directly from a manager gives that same manager through ->, and it quits
        // again on normal exit, making two Quit calls in all.
        OfficeAutomation::Scope scope(m);
        EXPECT_EQ(&*scope, &m);
        scope->get_app();
    }
    EXPECT_EQ(m.application, nullptr);
    EXPECT_EQ(std::count(wps->journal->begin(), wps->journal->end(), "KWPS.Quit()"), 2);
}

// Covers both a null client and one that reports itself unavailable. Each gives kGeneral without
// logging. The replaced client is restored by TearDown.
TEST_F(AutomationTest, UnavailableAutomation) {
    for (auto c : {std::shared_ptr<FakeClient>(), std::make_shared<FakeClient>()}) {
        if (c) c->is_available = false;
        set_automation_client(c);
        EXPECT_FALSE(OfficeAutomation::client_available());
        OfficeAutomation m(log);
        try {
            m.get_app();
            FAIL();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), kGeneral);
        }
        EXPECT_TRUE(logs.empty());
    }
}

// Only the exact lowercase ".doc" and ".wps" get the conversion message. ".DOC", ".docx", an empty
// extension and none all get kGeneral, so the match is case-sensitive.
TEST_F(AutomationTest, UnavailableMessages) {
    auto conversion = [](const std::string& ext) {
        return "当前环境无法使用 WPS/Word COM 直接转换 " + ext +
               " 文件。程序会改用 LibreOffice soffice 转换；如 soffice 不可用，请安装 LibreOffice，或先将文件另存为 .docx "
               "后再处理。";
    };
    struct Case {
        std::optional<std::string> ext;
        std::string message;
    } cases[] = {{".doc", conversion(".doc")}, {".wps", conversion(".wps")}, {".DOC", kGeneral},
                 {".docx", kGeneral},          {"", kGeneral},                {std::nullopt, kGeneral}};
    for (const auto& c : cases) {
        EXPECT_EQ(OfficeAutomation::unavailable_message(c.ext), c.message) << c.ext.value_or("none");
    }
}

// uninitialize with true calls the client and with false does not, giving one init and one uninit.
TEST_F(AutomationTest, PerThreadSetUp) {
    EXPECT_TRUE(initialize_automation_for_thread(log));
    uninitialize_automation_for_thread(true, log);
    uninitialize_automation_for_thread(false, log);
    EXPECT_EQ(client->inits, 1);
    EXPECT_EQ(client->uninits, 1);
    EXPECT_TRUE(logs.empty());

    // A failed init returns false and logs a warning only when a callback is given. The two
    // expected lines come from 439 and 441.
    client->init_failure = "CoInitialize 失败";
    client->uninit_failure = "CoUninitialize 失败";
    EXPECT_FALSE(initialize_automation_for_thread(log));
    EXPECT_FALSE(initialize_automation_for_thread());  // no callback: silent
    uninitialize_automation_for_thread(true, log);
    EXPECT_EQ(logs, (Lines{"警告：后台线程初始化 COM 失败，将跳过 COM 自动化能力：CoInitialize 失败",
                           "警告：后台线程释放 COM 失败：CoUninitialize 失败"}));

    // With no client, init returns false and uninit does nothing, both silently.
    set_automation_client(nullptr);
    logs.clear();
    EXPECT_FALSE(initialize_automation_for_thread(log));
    uninitialize_automation_for_thread(true, log);
    EXPECT_TRUE(logs.empty());
}

// ---- the engine

namespace {
// Built once per process by a function-local static and shared by every engine test, so a change
// made by one test would carry into later ones.
engine::Profile& config() {
    static engine::Profile c = engine::default_profile();
    return c;
}
// Returns the tail starting at the first occurrence of first, or an empty vector if it is absent,
// so a check on one section ignores earlier log lines.
Lines from(const Lines& all, const std::string& first) {
    auto it = std::find(all.begin(), all.end(), first);
    return Lines(it, all.end());
}
}  // namespace

// Without a client a .docx job still finishes. The general message is logged once, as the third
// line, and the working copy stays byte-identical to the source.
TEST_F(AutomationTest, DocxJobWithoutAutomationLeavesTheCopyAlone) {
    set_automation_client(nullptr);
    engine::Formatter wp(config(), log);
    wp.format_document(scratch / "source.docx", scratch / "out.docx");
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "  > " + kGeneral), 1);
    EXPECT_EQ(logs[2], "  > " + kGeneral);  // right after the copy was made
    ASSERT_EQ(wp.intake.working_copies.size(), 1u);
    EXPECT_EQ(qf_test::read_file(wp.intake.working_copies[0]), qf_test::read_file(scratch / "source.docx"));
    EXPECT_TRUE(stdfs::exists(scratch / "out.docx"));
}

// The clean-up accepts revisions only: list numbers are frozen by the formatter on every system.
TEST_F(AutomationTest, CleanUpAcceptsRevisionsAndLeavesNumberingToTheFormatter) {
    // Three revisions make the clean-up accept them. revisions_from_numbering would show only if
    // numbering conversion ran. The journal has no ListFormat call, and TrackRevisions is set
    // false both before and after accepting.
    wps->revisions = 3;
    wps->revisions_from_numbering = 2;
    engine::Formatter wp(config(), log);
    wp.format_document(scratch / "source.docx", scratch / "out.docx");
    Lines part = from(logs, "正在对副本执行预处理（接受所有修订）...");
    ASSERT_GE(part.size(), 6u);
    EXPECT_EQ(Lines(part.begin(), part.begin() + 6),
              (Lines{"正在对副本执行预处理（接受所有修订）...", "首次需要，正在启动WPS/Word应用（独立进程）...",
                     "  > 已成功连接到WPS。", "  > 已关闭修订追踪。", "  > 已接受文档副本中的所有修订。",
                     "预处理完成。"}));
    // Open receives the absolute, normalised path of the working copy, so the expected line builds
    // the path the same way.
    std::string working = stdfs::absolute(wp.intake.working_copies.at(0)).lexically_normal().string();
    EXPECT_EQ(*wps->journal, (Lines{"KWPS.Visible=false", "KWPS.DisplayAlerts=false", "Documents.Open(" + working + ")",
                                    "Doc.TrackRevisions=false", "Doc.AcceptAllRevisions()",
                                    "Doc.TrackRevisions=false", "Doc.Save()", "Doc.Close()"}));
    EXPECT_TRUE(stdfs::exists(scratch / "out.docx"));
}

// With zero revisions there is no accept line and no AcceptAllRevisions call. The clean-up can
// also be run on its own through prepare_with_automation.
TEST_F(AutomationTest, CleanUpOfACopyWithoutRevisions) {
    engine::Formatter wp(config(), log);
    wp.intake.prepare_with_automation(scratch / "source.docx");
    EXPECT_EQ(logs, (Lines{"正在对副本执行预处理（接受所有修订）...", "首次需要，正在启动WPS/Word应用（独立进程）...",
                           "  > 已成功连接到WPS。", "  > 已关闭修订追踪。", "预处理完成。"}));
    EXPECT_EQ(std::count(wps->journal->begin(), wps->journal->end(), "Doc.AcceptAllRevisions()"), 0);
}

// A start failure during clean-up becomes the section's third log line, and the job still writes
// its output from the untouched copy.
TEST_F(AutomationTest, CleanUpThatCannotStartWarnsAndTheJobGoesOn) {
    client->create_failures = {{"KWPS.Application", "WPS 未安装"}, {"Word.Application", "Word 未安装"}};
    engine::Formatter wp(config(), log);
    wp.format_document(scratch / "source.docx", scratch / "out.docx");
    EXPECT_EQ(from(logs, "正在对副本执行预处理（接受所有修订）...").at(2),
              "警告：执行预处理任务时出错: 未能启动WPS或Word，请确保已安装。错误: Word 未安装");
    EXPECT_TRUE(stdfs::exists(scratch / "out.docx"));
    EXPECT_EQ(qf_test::read_file(wp.intake.working_copies[0]), qf_test::read_file(scratch / "source.docx"));
}

// The Save failure is logged as a task warning and the Close failure as a separate warning. Close
// is still attempted after Save threw and is the last journal entry.
TEST_F(AutomationTest, CleanUpStepAndCloseFailuresAreOnlyWarnings) {
    wps->doc_failing = {{"Save", "文件被占用"}, {"Close", "已断开连接"}};
    engine::Formatter wp(config(), log);
    wp.intake.prepare_with_automation(scratch / "source.docx");
    EXPECT_EQ(Lines(logs.end() - 2, logs.end()),
              (Lines{"警告：执行预处理任务时出错: 文件被占用", "  > 警告：关闭预处理文档时发生异常: 已断开连接"}));
    EXPECT_EQ(wps->journal->back(), "Doc.Close()");
}

// The legacy file is opened read-only, saved to the working copy and closed. The same instance
// then reopens the copy for clean-up, so only one program is created for both steps.
TEST_F(AutomationTest, LegacyFileConvertedThroughAutomation) {
    qf_test::write_file(scratch / "in/旧文件.doc", "legacy");
    engine::Formatter wp(config(), log);
    wp.format_document(scratch / "in/旧文件.doc", scratch / "out.docx");
    std::string working = wp.intake.working_copies.at(0);
    ASSERT_GE(logs.size(), 5u);
    EXPECT_EQ(Lines(logs.begin(), logs.begin() + 5),
              (Lines{"正在转换 .doc 文件为 .docx...", "首次需要，正在启动WPS/Word应用（独立进程）...", "  > 已成功连接到WPS。",
                     "文件格式转换完成。", "正在对副本执行预处理（接受所有修订）..."}));
    Lines& j = *wps->journal;
    ASSERT_GE(j.size(), 5u);
    EXPECT_EQ(j[2], "Documents.Open(" + scratch / "in/旧文件.doc" + ", ReadOnly=1)");
    EXPECT_EQ(j[3], "Doc.SaveAs2(" + working + ", FileFormat=12)");
    EXPECT_EQ(j[4], "Doc.Close()");
    EXPECT_EQ(j[5], "Documents.Open(" + working + ")");  // the same instance cleans the copy
    EXPECT_EQ(client->created.size(), 1u);
    EXPECT_TRUE(stdfs::exists(scratch / "out.docx"));
}

// SaveAs2 fails, so conversion falls back to the soffice path given as the sixth constructor
// argument. The script finds the --outdir argument and copies source.docx there under the input's
// stem.
TEST_F(AutomationTest, FailedAutomationConversionFallsBackToLibreOffice) {
    qf_test::write_file(scratch / "in/旧文件.wps", "legacy");
    wps->doc_failing = {{"SaveAs2", "不支持的格式"}};
    // A stand-in soffice that produces the .docx.
    qf_test::write_file(scratch / "bin/soffice",
                        "#!/bin/sh\nprev=''; out=''\nfor a in \"$@\"; do [ \"$prev\" = --outdir ] && out=\"$a\"; "
                        "prev=\"$a\"; done\ncp '" + scratch / "source.docx" + "' \"$out/旧文件.docx\"\n",
                        0755);
    engine::Formatter wp(config(), log, true, nullptr, nullptr, scratch / "bin/soffice");
    auto [working, from_text, warnings] = wp.intake.to_docx(scratch / "in/旧文件.wps");
    EXPECT_FALSE(from_text);
    EXPECT_EQ(logs, (Lines{"正在转换 .wps 文件为 .docx...", "首次需要，正在启动WPS/Word应用（独立进程）...",
                           "  > 已成功连接到WPS。", "  > WPS/Word 转换失败，尝试使用 LibreOffice 兜底: 不支持的格式",
                           "  > 正在使用 LibreOffice 转换为 .docx: 旧文件.wps", "  > LibreOffice 转换完成: 旧文件.docx",
                           "LibreOffice 文件格式转换完成。"}));
    // The document is still closed, and afterwards no entries with the converter's prefix remain
    // in TMPDIR.
    EXPECT_EQ(wps->journal->back(), "Doc.Close()");  // closed although the save failed
    EXPECT_EQ(qf_test::read_file(working), qf_test::read_file(scratch / "source.docx"));
    EXPECT_EQ(qf_test::count_entries(scratch / "tmp", "quillfast_soffice_"), 0);
}

// When both SaveAs2 and Close fail, the exception carries the Close text and the save error is not
// reported.
TEST_F(AutomationTest, FailingCloseReplacesTheSaveError) {
    qf_test::write_file(scratch / "in/x.doc", "legacy");
    wps->doc_failing = {{"SaveAs2", "保存失败"}, {"Close", "关闭失败"}};
    engine::Formatter wp(config(), log);
    try {
        wp.intake.convert_with_automation(scratch / "in/x.doc", scratch / "w.docx");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "关闭失败");
    }
}

// A manager passed as the fifth constructor argument is not owned. quit_office and the engine's
// destruction leave it running.
TEST_F(AutomationTest, OnlyTheOwnerQuitsTheInstance) {
    auto shared = std::make_shared<OfficeAutomation>(log);
    {
        engine::Formatter wp(config(), log, true, nullptr, shared);
        EXPECT_FALSE(wp.intake.owns_automation);
        EXPECT_EQ(wp.intake.office_app(), wps->app);
        wp.intake.quit_office();
    }  // nor does dropping the engine quit it
    EXPECT_NE(shared->application, nullptr);
    EXPECT_EQ(std::count(wps->journal->begin(), wps->journal->end(), "KWPS.Quit()"), 0);
    shared->quit();

    // An engine that creates its own manager owns it, so quit_office quits it. Together with the
    // shared->quit above, that makes two Quit calls.
    engine::Formatter own(config(), log);
    EXPECT_TRUE(own.intake.owns_automation);
    own.intake.office_app();
    own.intake.quit_office();
    EXPECT_EQ(own.intake.automation->application, nullptr);
    EXPECT_EQ(std::count(wps->journal->begin(), wps->journal->end(), "KWPS.Quit()"), 2);
}

// Destroying an engine quits its own instance without logging anything.
TEST_F(AutomationTest, DroppedEngineQuitsItsOwnInstanceSilently) {
    {
        engine::Formatter wp(config(), log);
        wp.intake.office_app();
        logs.clear();
    }
    EXPECT_EQ(wps->journal->back(), "KWPS.Quit()");
    EXPECT_TRUE(logs.empty());  // a failed job's last log lines stay its own
}

// A .doc file with no office program at all: the log says what was looked for, the error says what
// to install or do, and neither carries a system error code.
TEST_F(AutomationTest, DocWithoutAnyConverterIsToldPlainly) {
    // Neither automation program is installed and the soffice path is cleared, so the job throws
    // ConversionUnavailable. The log ends at the switch notice, with no soffice lines.
    client->not_installed = {"KWPS.Application", "Word.Application"};
    stdfs::copy_file(scratch / "source.docx", scratch / "旧 文件.doc");
    engine::Formatter wp(config(), log);
    wp.intake.soffice_converter().soffice_path.reset();  // as if LibreOffice were not installed
    try {
        wp.format_document(scratch / "旧 文件.doc", scratch / "out.docx");
        FAIL();
    } catch (const office::ConversionUnavailable& e) {
        EXPECT_EQ(std::string(e.what()),
                  "没有找到可以转换 .doc 的程序。请安装 WPS、Microsoft Word 或 LibreOffice，或先用它们把文件另存为 .docx。");
    }
    EXPECT_EQ(logs, (Lines{"正在转换 .doc 文件为 .docx...", "首次需要，正在启动WPS/Word应用（独立进程）...",
                           "  > 没有找到 WPS 或 Microsoft Word，改用 LibreOffice 转换。"}));
}
