#pragma once
// Reads a small regular file whole. Never blocks on a FIFO or device: those, and files over
// the limit, answer nothing; so does a link when `follow_link` is false.
#include <filesystem>
#include <optional>
#include <string>

namespace tavro::search {

std::optional<std::string> read_small_file(const std::filesystem::path& path, size_t limit,
                                           bool follow_link = true);

}  // namespace tavro::search
