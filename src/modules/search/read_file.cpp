#include "modules/search/read_file.hpp"

#include "base/files.hpp"

namespace tavro::search {

std::optional<std::string> read_small_file(const std::filesystem::path& path, size_t limit,
                                           bool follow_link) {
    auto read = read_file(path, limit, {.no_follow = !follow_link});
    // A file that grew past the limit while read keeps what fits.
    if (!read || read.size > limit) return std::nullopt;
    return std::move(read.bytes);
}

}  // namespace tavro::search
