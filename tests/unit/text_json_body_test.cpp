// Request bodies read as JSON objects, and the failure answer: the exact messages and bytes the
// service's routes and the profile panel rely on.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "text/json_body.h"

using text::Json;

TEST(JsonBody, AnObjectIsReadAndEverythingElseFailsWithItsOwnError) {
    EXPECT_EQ(text::json_text(text::parse_json_object(R"({"text": "第一行\n第二行", "n": 1})")),
              R"({"text": "第一行\n第二行", "n": 1})");

    // Valid JSON that is no object, and bytes that are no UTF-8 text: a message for the user.
    struct Refused {
        std::string body, message;
    };
    const Refused refused[] = {
        {"[1, 2]", "请求内容必须是 JSON 对象"},
        {R"("text")", "请求内容必须是 JSON 对象"},
        {"null", "请求内容必须是 JSON 对象"},
        {"{\"text\": \"\xE4\xB8\"}", "请求内容不是有效的 UTF-8 文本"},
        {"\xFF{}", "请求内容不是有效的 UTF-8 文本"},
    };
    for (const auto& r : refused) {
        try {
            text::parse_json_object(r.body);
            ADD_FAILURE() << "accepted: " << r.body;
        } catch (const Json::exception& e) {
            ADD_FAILURE() << "parser error for " << r.body << ": " << e.what();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), r.message) << r.body;
        }
    }

    // Text that is no JSON gives the parser's own error, which the settings panel tells apart.
    for (const char* broken : {"", "{", "{\"a\": }", "{} {}"})
        EXPECT_THROW(text::parse_json_object(broken), Json::parse_error) << broken;
}

TEST(JsonBody, FailureObjectIsOkFalseThenTheError) {
    EXPECT_EQ(text::json_text(text::failure_object("文件不存在，请先排版")),
              R"({"ok": false, "error": "文件不存在，请先排版"})");
    EXPECT_EQ(text::json_text(text::failure_object("")), R"({"ok": false, "error": ""})");
}
