#pragma once
// Secrets made and checked in one place: tokens from the kernel's random source, compared
// without telling anything about them by the time taken.
#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tavro {

// `bytes` random bytes from the kernel (getrandom(2)) as 2 × `bytes` lower-case hex digits. When
// the kernel gives none, the system's error text: never a guessable stand-in.
Result<std::string> random_token(size_t bytes);

// Whether two secrets are equal, in a time that depends on their lengths only.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace tavro
