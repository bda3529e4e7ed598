// The update answer for every kind of links response: which latest versions count as an update,
// and where the download address comes from.
#include <gtest/gtest.h>

#include "shell/links.h"
#include "text/json.h"

namespace {

using text::Json;

Json remote(const std::string& config_json) {
    Json r = Json::object();
    r["ok"] = true;
    r["source"] = "remote";
    r["config"] = Json::parse(config_json);
    return r;
}

const std::string kNoUpdate = R"({"update": false, "current": "1.0.0"})";
const std::string kDefaultUrl = shell::kDefaultDownloadUrl;

TEST(LinksUpdate, AnswerTable) {
    struct Case {
        std::string config;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {R"({"latest_version": "1.0.0", "download_url": "https://d.example/"})", kNoUpdate},
        {R"({"latest_version": "1.0.1", "download_url": "https://d.example/"})",
         R"({"update": true, "latest": "1.0.1", "url": "https://d.example/"})"},
        // Versions are compared as text, not ordered: an older one is an update too.
        {R"({"latest_version": "0.9.0", "download_url": "https://d.example/"})",
         R"({"update": true, "latest": "0.9.0", "url": "https://d.example/"})"},
        {R"({"latest_version": "1.0.0 ", "download_url": "x"})",
         R"({"update": true, "latest": "1.0.0 ", "url": "x"})"},
        // Another JSON type always differs from the text, and is passed on as it is.
        {R"({"latest_version": 2, "download_url": "x"})", R"({"update": true, "latest": 2, "url": "x"})"},
        {R"({"latest_version": true, "download_url": "x"})",
         R"({"update": true, "latest": true, "url": "x"})"},
        {R"({"latest_version": ["1.0.0"], "download_url": "x"})",
         R"({"update": true, "latest": ["1.0.0"], "url": "x"})"},
        // Falsy values are no version at all.
        {R"({"latest_version": "", "download_url": "x"})", kNoUpdate},
        {R"({"latest_version": 0, "download_url": "x"})", kNoUpdate},
        {R"({"latest_version": 0.0, "download_url": "x"})", kNoUpdate},
        {R"({"latest_version": false, "download_url": "x"})", kNoUpdate},
        {R"({"latest_version": null, "download_url": "x"})", kNoUpdate},
        {R"({"latest_version": [], "download_url": "x"})", kNoUpdate},
        {R"({"latest_version": {}, "download_url": "x"})", kNoUpdate},
        {R"({"download_url": "x"})", kNoUpdate},
        // The download address: missing gives the built-in one, present-but-null stays null.
        {R"({"latest_version": "1.1.0"})",
         R"({"update": true, "latest": "1.1.0", "url": ")" + kDefaultUrl + R"("})"},
        {R"({"latest_version": "1.1.0", "download_url": null})",
         R"({"update": true, "latest": "1.1.0", "url": null})"},
        {R"({"latest_version": "1.1.0", "download_url": 7})",
         R"({"update": true, "latest": "1.1.0", "url": 7})"},
        // Documents that are not objects carry no version.
        {R"(["latest_version", "2.0.0"])", kNoUpdate},
        {R"("2.0.0")", kNoUpdate},
        {R"(2)", kNoUpdate},
        {R"(null)", kNoUpdate},
        {R"({"nested": {"latest_version": "2.0.0"}})", kNoUpdate},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text::json_text(shell::update_answer(remote(c.config))),
                  text::json_text(Json::parse(c.answer)))
            << c.config;
    }
}

TEST(LinksUpdate, FallbackResponsesGiveNoUpdate) {
    Json none = Json::parse(R"({"ok": false, "source": "default", "config": null})");
    EXPECT_EQ(text::json_text(shell::update_answer(none)), kNoUpdate);
    Json cached = Json::parse(R"({"ok": true, "source": "cache", "config": {"latest_version": "1.2.0"}})");
    EXPECT_EQ(shell::update_answer(cached)["latest"], "1.2.0");
}

TEST(LinksUpdate, BuiltInAddressesAreHttpsAndNameTheLinksFile) {
    const std::string url = shell::kLinksFileUrl;
    EXPECT_EQ(url.rfind("https://", 0), 0u);
    EXPECT_EQ(url.substr(url.size() - std::string("/app-links.json").size()), "/app-links.json");
    EXPECT_EQ(kDefaultUrl.rfind("https://", 0), 0u);
}

}  // namespace
