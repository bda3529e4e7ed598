/*
 * Writes a JSON value as text in the program's one style and judges a value's truth as a script
 * would. json_text starts a recursive walk that writes containers itself. Every string and object
 * key goes to write_string, which checks and escapes UTF-8, and every float goes to write_number,
 * which finds its shortest exact text. truthy stands apart, and no state is shared.
 */
#include "text/json.h"

#include "text/decode.h"

#include <cmath>
#include <cstdio>

namespace text {

namespace {

void write_string(std::string& out, const std::string& s) {
    // JSON is UTF-8 text: bytes that are not (a file name from a system that does not use UTF-8)
    // are left out rather than written as they are.
    if (!is_valid_utf8(s)) {
        // The lenient reading is well-formed UTF-8, so this second call passes the check and the
        // recursion stops there.
        write_string(out, decode_utf8_lenient(s));
        return;
    }
    out.push_back('"');
    // Stretches that need no escape (all of a Chinese text, as non-ASCII is written raw) are
    // appended whole.
    size_t from = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // Bytes 0x80 and up pass, so each multi-byte character is copied unchanged, as is 0x7F.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        // Flush the run before byte i; from moves past it because its escape is written instead.
        out.append(s, from, i - from);
        from = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default: {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            }
        }
    }
    out.append(s, from, std::string::npos);
    out.push_back('"');
}

void write_number(std::string& out, double d) {
    // NaN and the infinities have no JSON number form, so they are written as the bare words
    // Python's json module uses.
    if (std::isnan(d)) {
        out += "NaN";
        return;
    }
    if (std::isinf(d)) {
        out += d > 0 ? "Infinity" : "-Infinity";
        return;
    }
    // Shortest text that reads back as the same double, always with a fraction or an exponent,
    // as Python prints floats (3.0, 0.1, 1e+16).
    char buf[40];
    // Any double reads back exactly from 17 significant digits, so buf always holds a result when
    // the loop ends. Example: 0.1 stops at precision 1; 3.0 prints "3" and gets ".0" below.
    for (int prec = 1; prec <= 17; ++prec) {
        std::snprintf(buf, sizeof buf, "%.*g", prec, d);
        if (std::strtod(buf, nullptr) == d) break;
    }
    std::string s(buf);
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    out += s;
}

void write(std::string& out, const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: out += "null"; break;
        case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
        case Json::value_t::number_integer: out += std::to_string(v.get<int64_t>()); break;
        case Json::value_t::number_unsigned: out += std::to_string(v.get<uint64_t>()); break;
        case Json::value_t::number_float: write_number(out, v.get<double>()); break;
        case Json::value_t::string: write_string(out, v.get_ref<const std::string&>()); break;
        case Json::value_t::array: {
            out.push_back('[');
            bool first = true;
            for (const auto& item : v) {
                if (!first) out += ", ";
                first = false;
                write(out, item);
            }
            out.push_back(']');
            break;
        }
        case Json::value_t::object: {
            out.push_back('{');
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out += ", ";
                first = false;
                write_string(out, it.key());
                out += ": ";
                write(out, it.value());
            }
            out.push_back('}');
            break;
        }
        // Types not handled above, such as binary and discarded values, are written as null.
        default: out += "null"; break;
    }
}

}  // namespace

std::string json_text(const Json& value) {
    std::string out;
    write(out, value);
    return out;
}

bool truthy(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return false;
        case Json::value_t::boolean: return v.get<bool>();
        case Json::value_t::number_integer: return v.get<long long>() != 0;
        case Json::value_t::number_unsigned: return v.get<unsigned long long>() != 0;
        // NaN compares unequal to zero, so it counts as true.
        case Json::value_t::number_float: return v.get<double>() != 0.0;
        case Json::value_t::string: return !v.get_ref<const std::string&>().empty();
        case Json::value_t::array:
        case Json::value_t::object: return !v.empty();
        // Binary and discarded values count as true.
        default: return true;
    }
}

}  // namespace text
