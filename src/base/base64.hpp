#pragma once
// Standard Base64 (RFC 4648 alphabet, '=' padding), strict on input.
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tavro::base64 {

std::string encode(std::string_view bytes);

// Accepts only canonical input: length a multiple of 4, padding present and only at the
// end, no white space or other bytes, and zero bits after the data in the last symbol.
Result<std::string> decode(std::string_view text);

}  // namespace tavro::base64
