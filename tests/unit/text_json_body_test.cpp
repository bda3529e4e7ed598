// Request bodies read as JSON objects, and the failure answer: the exact messages and bytes the
// service's routes and the profile panel rely on.
#include <gtest/gtest.h>

#include <iterator>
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

    // Text that is no JSON: one Chinese message, never the parser's own text; its kind lets the
    // settings panel say it in its own words.
    for (const char* broken : {"", "{", "{\"a\": }", "{} {}", "{text: 1}", "[1, 2", "{\"a\": 1,}"}) {
        try {
            text::parse_json_object(broken);
            ADD_FAILURE() << "accepted: " << broken;
        } catch (const text::JsonBodyError& e) {
            EXPECT_EQ(e.kind(), text::JsonBodyError::Kind::not_json) << broken;
            EXPECT_EQ(std::string(e.what()), "请求内容不是有效的 JSON") << broken;
        }
    }
}

TEST(JsonBody, NestingIsBoundedAtSixtyFourLevels) {
    auto nested = [](size_t depth) {
        std::string s = "{\"a\": ";
        for (size_t i = 1; i < depth; ++i) s += "[";
        s += "0";
        for (size_t i = 1; i < depth; ++i) s += "]";
        return s + "}";
    };
    EXPECT_NO_THROW(text::parse_json_object(nested(64)));
    // One level more, and the 100,000 levels that used to overflow the stack of every later copy.
    for (size_t depth : {size_t(65), size_t(100000)}) {
        try {
            text::parse_json_object(nested(depth));
            ADD_FAILURE() << "accepted depth " << depth;
        } catch (const text::JsonBodyError& e) {
            EXPECT_EQ(e.kind(), text::JsonBodyError::Kind::too_deep);
            EXPECT_EQ(std::string(e.what()), "请求内容嵌套过深（超过 64 层），不是本程序发出的请求");
        }
    }
    // Unclosed brackets are refused by depth too, without reading to the end.
    EXPECT_THROW(text::parse_json_object(std::string(1000000, '[')), text::JsonBodyError);
}

TEST(JsonBody, RepeatedKeysKeepTheirFirstPlaceAndLastValueAndManyKeysReadInLinearTime) {
    EXPECT_EQ(text::json_text(text::parse_json_object(R"({"a": 1, "b": {"x": [1, {"y": 2}]}, "a": [3], "c": null})")),
              R"({"a": [3], "b": {"x": [1, {"y": 2}]}, "c": null})");
    // A million distinct keys (about 13 MB): with a linear search per key this took hours.
    std::string body = "{";
    for (int i = 0; i < 1000000; ++i) body += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    body += ",\"k5\":\"last\"}";
    Json j = text::parse_json_object(body);
    ASSERT_EQ(j.size(), 1000000u);
    EXPECT_EQ(j.begin().key(), "k0");
    EXPECT_EQ(j["k5"], "last");
    EXPECT_EQ(std::next(j.begin(), 5).key(), "k5");
    EXPECT_EQ(j["k999999"], 999999);
}

TEST(JsonBody, FailureObjectIsOkFalseThenTheError) {
    EXPECT_EQ(text::json_text(text::failure_object("文件不存在，请先排版")),
              R"({"ok": false, "error": "文件不存在，请先排版"})");
    EXPECT_EQ(text::json_text(text::failure_object("")), R"({"ok": false, "error": ""})");
}
