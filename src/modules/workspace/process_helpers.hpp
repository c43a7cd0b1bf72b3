#pragma once
// What every module that starts child processes makes of their output.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tavro::workspace {

// UTF-16LE (with a mark, or mostly zero odd bytes) or UTF-8, invalid sequences replaced.
std::string decode_child_output(std::string_view bytes);

}  // namespace tavro::workspace
