#pragma once
#include <nlohmann/json.hpp>

namespace tavro {

// Replies keep their members in the order they are written.
using Json = nlohmann::ordered_json;

}  // namespace tavro
