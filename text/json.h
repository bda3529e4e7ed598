// JSON text as this program writes it everywhere: ", " between items, ": " after keys,
// non-ASCII characters written as themselves, keys in insertion order, no line end.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace text {

using Json = nlohmann::ordered_json;

// The JSON text of a value.
std::string json_text(const Json& value);

// Truth of a value as a script would see it: null, false, zero, "", [] and {} are false.
bool truthy(const Json& v);

}  // namespace text
