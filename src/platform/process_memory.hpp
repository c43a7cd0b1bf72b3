#pragma once
// Memory use of a running process.
#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace tavro::platform {

// The process's resident set in bytes; nothing when it cannot be read (gone, not ours).
std::optional<uint64_t> resident_bytes(pid_t pid);

}  // namespace tavro::platform
