#pragma once
// Files the app writes for the user: never half-written, and unreadable ones kept aside.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace tavro::shell::plugins {

// Writes `content` to a temporary file in the same folder, flushes it to disk and renames it
// over `path`, then syncs the folder: a reader (or a crash) sees the old file or the new one.
// A new file gets `new_file_mode`; an existing file keeps its mode.
Status write_file_atomic(const std::filesystem::path& path, std::string_view content,
                         mode_t new_file_mode = 0600);

// The same for the entry `name` of the open folder `dir_fd` (see tavro::write_file_atomic_at);
// errors name the file as `path`.
Status write_file_atomic_at(int dir_fd, const std::filesystem::path& path, std::string_view content,
                            mode_t new_file_mode = 0600);

// Removes temporary files that an interrupted write of `path` left behind. Only old ones: a
// write in progress (another instance of the app) is never touched.
void remove_stale_temp_files(const std::filesystem::path& path);

struct JsonFileRead {
    Json object = Json::object();  // the file's object, empty when missing or unreadable
    bool existed = false;
    // Where a file that did not hold a JSON object was moved ("<name>.corrupt").
    std::optional<std::filesystem::path> kept_aside;
};

// Reads a file that must hold one JSON object. A missing or blank file is an empty object; a
// file that does not parse as an object is renamed aside so that the next save cannot destroy
// it. Only failures to read (permissions, a folder in its place) are errors.
Result<JsonFileRead> read_json_object_file(const std::filesystem::path& path);

}  // namespace tavro::shell::plugins
