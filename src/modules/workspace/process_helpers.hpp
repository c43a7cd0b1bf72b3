#pragma once
// Helpers shared by every module that starts child processes.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tavro::workspace {

// Resolves a program name through PATH (or relative to the current directory when the name
// holds a '/'); the result is an executable regular file. Nothing when not found.
std::optional<std::filesystem::path> find_program(std::string_view name);

// UTF-16LE (with a mark, or mostly zero odd bytes) or UTF-8, invalid sequences replaced.
std::string decode_child_output(std::string_view bytes);

// Writes the whole buffer to a pipe; blocks until done. "failed to write whole buffer" when a
// write reports 0 bytes; the system error otherwise.
Status pipe_write_all(int fd, std::string_view bytes);

}  // namespace tavro::workspace
