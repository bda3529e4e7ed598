#include "text/json_body.h"

#include <unordered_map>
#include <vector>

#include "text/decode.h"

namespace text {

namespace {

// Builds the value from the parser's events. nlohmann's own builder finds every key of an ordered
// object by a linear search, which made a body of N keys cost N² time; here each open object keeps
// an index of its keys. Nesting beyond the bound stops the parse before anything deeper is built.
class BodyBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    Json root;
    bool too_deep = false;
    bool failed = false;

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(number_unsigned_t v) { return put(Json(v)); }
    bool number_float(number_float_t v, const string_t&) { return put(Json(v)); }
    bool string(string_t& v) { return put(Json(std::move(v))); }
    bool binary(binary_t&) { return false; }  // JSON text has no binary values

    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& k) {
        Level& level = stack_.back();
        auto& members = static_cast<Json::object_t::Container&>(level.value->get_ref<Json::object_t&>());
        auto [it, inserted] = level.keys.try_emplace(k, members.size());
        if (inserted)
            members.emplace_back(std::move(k), nullptr);
        else
            members[it->second].second = nullptr;  // the last value of a repeated key counts
        level.slot = &members[it->second].second;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const Json::exception&) {
        failed = true;
        return false;
    }

private:
    struct Level {
        Json* value;
        Json* slot = nullptr;  // the member whose value comes next (objects)
        std::unordered_map<std::string, std::size_t> keys;
    };

    // Where the next value goes: the root, the member after its key, or the end of an array.
    Json* place(Json&& v) {
        if (stack_.empty()) {
            root = std::move(v);
            return &root;
        }
        Level& level = stack_.back();
        if (level.value->is_array()) {
            auto& items = level.value->get_ref<Json::array_t&>();
            items.push_back(std::move(v));
            return &items.back();
        }
        *level.slot = std::move(v);
        return level.slot;
    }

    bool put(Json&& v) {
        place(std::move(v));
        return true;
    }

    bool open(Json&& container) {
        if (stack_.size() >= kMaxJsonBodyDepth) {
            too_deep = true;
            return false;
        }
        Json* value = place(std::move(container));
        stack_.push_back(Level{value, nullptr, {}});
        return true;
    }

    bool close() {
        stack_.pop_back();
        return true;
    }

    std::vector<Level> stack_;
};

}  // namespace

Json parse_json_object(const std::string& body) {
    using Kind = JsonBodyError::Kind;
    if (!is_valid_utf8(body)) throw JsonBodyError(Kind::not_utf8, "请求内容不是有效的 UTF-8 文本");
    BodyBuilder builder;
    bool ok = Json::sax_parse(body, &builder, Json::input_format_t::json, true);
    if (builder.too_deep)
        throw JsonBodyError(Kind::too_deep, "请求内容嵌套过深（超过 " + std::to_string(kMaxJsonBodyDepth) + " 层），不是本程序发出的请求");
    if (!ok || builder.failed) throw JsonBodyError(Kind::not_json, "请求内容不是有效的 JSON");
    if (!builder.root.is_object()) throw JsonBodyError(Kind::not_object, "请求内容必须是 JSON 对象");
    return std::move(builder.root);
}

Json failure_object(const std::string& message) {
    Json j = Json::object();
    j["ok"] = false;
    j["error"] = message;
    return j;
}

}  // namespace text
