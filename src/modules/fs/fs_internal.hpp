#pragma once
// The file commands' own pieces, shared by their files and nobody else.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/logging.hpp"
#include "base/text.hpp"

namespace tavro::fs::internal {

// Where renames, deletes, creations and copies log.
inline std::shared_ptr<spdlog::logger> mutate_log() {
    static auto logger = log::get("tavro_lib::modules::fs::mutate");
    return logger;
}

// The longest path an error text shows whole; a longer one (a bad value can be megabytes)
// keeps its start and says its length.
inline constexpr size_t kShownPathLimit = 1024;

// The text of a failure that names a path: "<error> at path \"<path>\"".
inline std::string at_path(const std::string& error, std::string_view path) {
    if (path.size() <= kShownPathLimit) return error + " at path " + text::debug_quote(path);
    return fmt::format("{} at path {}... ({} bytes)", error,
                       text::debug_quote(path.substr(0, kShownPathLimit)), path.size());
}

// The modification time in milliseconds since the epoch; 0 for a time before it.
inline uint64_t mtime_ms(const struct stat& st) {
    if (st.st_mtim.tv_sec < 0) return 0;
    return static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000 +
           static_cast<uint64_t>(st.st_mtim.tv_nsec) / 1000000;
}

// An open folder listing, closed when it goes.
struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

}  // namespace tavro::fs::internal
