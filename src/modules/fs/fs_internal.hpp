#pragma once
// The file commands' own pieces, shared by their files and nobody else.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>

#include "base/logging.hpp"

namespace tavro::fs::internal {

// Where renames, deletes, creations and copies log.
inline std::shared_ptr<spdlog::logger> mutate_log() {
    static auto logger = log::get("tavro_lib::modules::fs::mutate");
    return logger;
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
