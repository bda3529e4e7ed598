/*
 * Implements the helpers that the transport and the routes share. Header lookup ignores case, and
 * percent_decode turns query components into bytes. parse_query splits a query on "&" and "=",
 * then decodes each side with percent_decode and lenient UTF-8 decoding. error_response builds a
 * fixed HTML page from the status and its reason_phrase.
 */
#include "shell/http_message.h"

#include "text/decode.h"
#include "text/unicode.h"

namespace shell {

namespace {

// Returns -1 for any non-hex character, which tells percent_decode to keep the "%" as a literal.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> Request::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (text::equals_ignoring_ascii_case(k, name)) return v;
    return std::nullopt;
}

std::string percent_decode(std::string_view s, bool plus_as_space) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        // Two characters must follow the "%": "%41" (size 3, i = 0) decodes, while a trailing "%4"
        // is copied unchanged.
        if (c == '%' && i + 2 < s.size()) {
            int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // For example, "%2F" gives 2 * 16 + 15 = 47, which is "/". Bytes above 127 may
                // form invalid UTF-8, which parse_query's lenient decoding drops.
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += (plus_as_space && c == '+') ? ' ' : c;
    }
    return out;
}

std::map<std::string, std::string> parse_query(std::string_view query) {
    std::map<std::string, std::string> params;
    size_t start = 0;
    // Using "<=" lets the field after the last "&" be examined. In "a=1&b=", "a=1" is kept and
    // "b=" is skipped. An empty query yields one empty field, which is skipped, so the map stays
    // empty.
    while (start <= query.size()) {
        size_t amp = query.find('&', start);
        if (amp == std::string_view::npos) amp = query.size();
        std::string_view field = query.substr(start, amp - start);
        start = amp + 1;
        size_t eq = field.find('=');
        if (eq == std::string_view::npos) continue;  // a name without "=" carries no value
        if (eq + 1 == field.size()) continue;  // an empty value counts as no value
        std::string name = text::decode_utf8_lenient(percent_decode(field.substr(0, eq), true));
        std::string value = text::decode_utf8_lenient(percent_decode(field.substr(eq + 1), true));
        params.emplace(std::move(name), std::move(value));  // the first value of a name stays
    }
    return params;
}

const char* reason_phrase(int code) {
    switch (code) {
        case 100: return "Continue";
        case 200: return "OK";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 413: return "Payload Too Large";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 503: return "Service Unavailable";
        default: return "Unknown";
    }
}

Response error_response(int code) {
    Response r;
    r.status = code;
    r.content_type = "text/html; charset=utf-8";
    std::string line = std::to_string(code) + " " + reason_phrase(code);
    r.body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + line + "</title></head><body><h1>" +
             line + "</h1></body></html>\n";
    // Every error page closes the connection, whatever the status.
    r.close = true;
    return r;
}

}  // namespace shell
