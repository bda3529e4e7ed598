// JSON objects as the program exchanges them: a body read as a JSON object, and the failure answer
// that every route and job gives when it cannot do what was asked.
#pragma once

#include <string>

#include "text/json.h"

namespace text {

// A request body as a JSON object: valid UTF-8 and a JSON object, else std::runtime_error with a
// message for the user (a body that is no JSON at all gives the parser's parse_error).
Json parse_json_object(const std::string& body);

// {"ok": false, "error": message}.
Json failure_object(const std::string& message);

}  // namespace text
