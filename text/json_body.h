// JSON objects as the program exchanges them: a body read as a JSON object, and the failure answer
// that every route and job gives when it cannot do what was asked.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

#include "text/json.h"

namespace text {

// The deepest nesting of arrays and objects a request body may have. The program's own bodies
// nest two levels; a bound keeps every later walk over the value (copies, checks) shallow.
inline constexpr std::size_t kMaxJsonBodyDepth = 64;

// A request body that cannot be taken as a JSON object, with a message for the user.
class JsonBodyError : public std::runtime_error {
public:
    enum class Kind { not_utf8, not_json, too_deep, not_object };
    JsonBodyError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// A request body as a JSON object: valid UTF-8, JSON, nested at most kMaxJsonBodyDepth levels and
// an object, else JsonBodyError. Time grows linearly with the body (keys are indexed while they
// are read); a key given twice keeps its first place and its last value.
Json parse_json_object(const std::string& body);

// {"ok": false, "error": message}.
Json failure_object(const std::string& message);

}  // namespace text
