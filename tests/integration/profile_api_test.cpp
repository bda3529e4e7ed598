// The settings routes of the real service (GET and POST /api/profile) and the window's jobs with a
// saved profile, spoken to over loopback HTTP.
#include <gtest/gtest.h>

#include "tests/support/docx_fixture.h"
#include "tests/support/shell_harness.h"
#include "text/json.h"

using namespace shelltest;

namespace {

// One app process serves the whole suite: SetUpTestSuite starts it once in a scratch home with a
// recorder under the browser's name, and the per-test SetUp deletes only the saved profile, so
// every test starts with nothing saved while sharing the server.
class ProfileApi : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = new Scratch("qf_profile_api_");
        scratch_->write_recorder("microsoft-edge");
        // The installed page is a bare doctype; the tests here use only the API routes.
        fs::path exe = scratch_->install_app(QF_BINARY, {{"index.html", "<!doctype html>"}});
        app_ = new App(exe, *scratch_);
    }
    static void TearDownTestSuite() {
        // Deleted in reverse order of creation, the app first, since it was built from *scratch_.
        delete app_;
        delete scratch_;
    }
    // fs::remove returns false without throwing when the file is absent, so this also works before
    // anything was saved.
    void SetUp() override { fs::remove(saved()); }

    static fs::path saved() { return scratch_->home / ".plumeth" / "profile.json"; }
    // Each call opens a new connection; a status other than 200 records a failure but the body is
    // still parsed.
    static text::Json get() {
        Conn c(app_->port());
        HttpAnswer a = c.request("GET", "/api/profile");
        EXPECT_EQ(a.status, 200);
        return text::Json::parse(a.body);
    }
    // No status check here: callers judge the parsed body's "ok" field, and extra headers let a
    // test add Origin or Host.
    static text::Json post(const std::string& path, const std::string& body,
                           const std::vector<std::pair<std::string, std::string>>& extra = {}) {
        Conn c(app_->port());
        HttpAnswer a = c.request("POST", path, body, extra);
        return text::Json::parse(a.body);
    }

    static Scratch* scratch_;
    static App* app_;
};
Scratch* ProfileApi::scratch_ = nullptr;
App* ProfileApi::app_ = nullptr;

// The third line carries an ASCII colon, quotes, parentheses and three dots; the third preview
// item shows them unchanged by default and in full-width forms once normalize_punctuation is
// saved.
const char* kPaste = R"({"text": "关于开展测试工作的通知\n各单位：\n现将有关事项通知如下:\"测试\"(一)...\n一、总体要求"})";

}  // namespace

TEST_F(ProfileApi, GetAnswersDefaultsSavedAndOptions) {
    text::Json j = get();
    EXPECT_EQ(j["ok"], true);
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    // The keys are compared in iteration order, so the answer must hold exactly these five in this
    // order.
    EXPECT_EQ(keys, (std::vector<std::string>{"ok", "defaults", "saved", "options", "fonts"}));
    EXPECT_EQ(j["defaults"].begin().key(), "page_number_align");
    EXPECT_EQ(j["defaults"]["body_font"], "仿宋_GB2312");
    EXPECT_EQ(j["saved"], text::Json::object());
    EXPECT_EQ(j["options"]["font_sizes"][4], text::Json::array({"三号 (16pt)", 16}));
    EXPECT_EQ(j["options"]["preset_fonts"]["body"][2], "仿宋");
    EXPECT_EQ(j["options"]["page_number_modes"], text::Json::array({"奇偶分页", "居中", "不加页码"}));
    EXPECT_EQ(j["options"]["blank_line_modes"].size(), 3u);
    EXPECT_EQ(j["options"]["labels"]["normalize_punctuation"], "标点符号规范");
    EXPECT_EQ(j["options"]["ranges"]["body_size"]["max"], 72);
    // Nothing is written by reading.
    EXPECT_FALSE(fs::exists(saved()));
}

TEST_F(ProfileApi, PostSavesGoodChangesAndRefusesBadOnesWithoutWriting) {
    // Three keys are sent but only two come back as saved; title_size 22 is absent, and the file
    // on disk holds the same two keys with its own spacing and a final newline.
    text::Json ok = post("/api/profile", R"({"body_size": 12, "normalize_punctuation": true, "title_size": 22})");
    EXPECT_EQ(ok.dump(), R"({"ok":true,"saved":{"body_size":12,"normalize_punctuation":true}})");
    EXPECT_EQ(read_file(saved()), "{\"body_size\": 12, \"normalize_punctuation\": true}\n");
    EXPECT_EQ(get()["saved"], ok["saved"]);

    // Each bad body must get ok false with an error naming the key or the JSON fault, and must
    // leave the file written above byte for byte as it was.
    for (const auto& [body, names] : std::vector<std::pair<std::string, std::string>>{
             {R"({"body_size": 4})", "body_size"},
             {R"({"margin_top": 12})", "margin_top"},
             {R"({"unknown": true})", "unknown"},
             {R"({"page_number_align": "右"})", "page_number_align"},
             {R"({"body_font": ""})", "body_font"},
             {R"([1])", "JSON 对象"},
             {R"({"body_size": )", "JSON"}}) {
        SCOPED_TRACE(body);
        text::Json bad = post("/api/profile", body);
        EXPECT_EQ(bad["ok"], false);
        EXPECT_NE(bad["error"].get<std::string>().find(names), std::string::npos) << bad["error"];
        EXPECT_EQ(read_file(saved()), "{\"body_size\": 12, \"normalize_punctuation\": true}\n");
    }

    // {} goes back to the defaults.
    EXPECT_EQ(post("/api/profile", "{}").dump(), R"({"ok":true,"saved":{}})");
    EXPECT_EQ(get()["saved"], text::Json::object());
    // No temporary files are left beside it.
    for (const auto& name : Scratch::list(saved().parent_path())) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

// A POST carrying a foreign Origin, and one whose Host names another host, must each get 403; each
// uses its own connection, and no profile file appears.
TEST_F(ProfileApi, PostFromAnotherOriginIsRefused) {
    Conn c(app_->port());
    HttpAnswer a = c.request("POST", "/api/profile", std::string(R"({"body_size": 12})"),
                             {{"Origin", "http://attacker.example"}});
    EXPECT_EQ(a.status, 403);
    Conn d(app_->port());
    HttpAnswer b = d.request("POST", "/api/profile", std::string(R"({"body_size": 12})"),
                             {{"Host", "attacker.example:" + std::to_string(app_->port())}});
    EXPECT_EQ(b.status, 403);
    EXPECT_FALSE(fs::exists(saved()));
}

// Without a saved profile the text job has no custom_settings key and keeps the ASCII punctuation;
// after normalize_punctuation is saved, the same paste reports custom_settings 1 and the converted
// line.
TEST_F(ProfileApi, JobsUseTheSavedProfileAndSaySo) {
    text::Json plain = post("/api/text", kPaste);
    ASSERT_EQ(plain["ok"], true) << plain.dump();
    EXPECT_FALSE(plain.contains("custom_settings"));
    EXPECT_NE(plain["preview"][2]["t"].get<std::string>().find("如下:\"测试\""), std::string::npos);

    post("/api/profile", R"({"normalize_punctuation": true})");
    text::Json changed = post("/api/text", kPaste);
    ASSERT_EQ(changed["ok"], true) << changed.dump();
    EXPECT_EQ(changed["custom_settings"], 1);
    EXPECT_EQ(changed["preview"][2]["t"], "现将有关事项通知如下：“测试”（一）……");
}

TEST_F(ProfileApi, ADamagedSavedFileMeansDefaultsAndAWarningAndIsLeftAlone) {
    // One file is not valid JSON, the other parses but has body_size 500, above the range maximum
    // of 72; both mean defaults, a warning naming the path, a job with profile_warning, and the
    // file left untouched.
    for (const std::string& damaged : {std::string("{\"normalize_punctuation\": tru"),
                                       std::string("{\"normalize_punctuation\": true, \"body_size\": 500}")}) {
        SCOPED_TRACE(damaged);
        fs::create_directories(saved().parent_path());
        write_file(saved(), damaged);
        text::Json j = get();
        EXPECT_EQ(j["ok"], true);
        EXPECT_EQ(j["saved"], text::Json::object());
        ASSERT_TRUE(j.contains("warning"));
        EXPECT_NE(j["warning"].get<std::string>().find(saved().string()), std::string::npos) << j["warning"];

        text::Json job = post("/api/text", kPaste);
        ASSERT_EQ(job["ok"], true) << job.dump();
        EXPECT_NE(job["preview"][2]["t"].get<std::string>().find("如下:\"测试\""), std::string::npos);
        EXPECT_TRUE(job.contains("profile_warning"));
        EXPECT_EQ(read_file(saved()), damaged);
    }
    // Saving settings replaces it.
    EXPECT_EQ(post("/api/profile", R"({"force_a4": true})")["ok"], true);
    EXPECT_FALSE(get().contains("warning"));
}
