#pragma once
#include <string>

#include <nlohmann/json.hpp>

namespace tavro {

// Replies keep their members in the order they are written.
using Json = nlohmann::ordered_json;

// The JSON reader's description of a value in type errors: string "abc", integer `5`,
// floating point `1.5`, boolean `true`, null, sequence, map.
std::string describe_json_value(const Json& value);

}  // namespace tavro
