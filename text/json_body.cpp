#include "text/json_body.h"

#include <stdexcept>

#include "text/decode.h"

namespace text {

Json parse_json_object(const std::string& body) {
    if (!is_valid_utf8(body)) throw std::runtime_error("请求内容不是有效的 UTF-8 文本");
    Json j = Json::parse(body);  // its parse_error carries the parser's message
    if (!j.is_object()) throw std::runtime_error("请求内容必须是 JSON 对象");
    return j;
}

Json failure_object(const std::string& message) {
    Json j = Json::object();
    j["ok"] = false;
    j["error"] = message;
    return j;
}

}  // namespace text
