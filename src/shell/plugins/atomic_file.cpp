/*
 * Wraps the base library's atomic write so that errors name the file and the failed step, and
 * reads files that must hold a JSON object. Writers and cleanup share one temporary name prefix,
 * so leftovers of an interrupted write can be recognised. Content that is not an object is renamed
 * aside and the caller gets an empty result.
 */
#include "shell/plugins/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "base/errors.hpp"
#include "base/files.hpp"
#include "base/logging.hpp"

namespace tavro::shell::plugins {
namespace fs = std::filesystem;

namespace {

std::string temp_prefix(const fs::path& path) {
    return "." + path.filename().string() + ".tmp-";
}
// For state.json the prefix .state.json.tmp- has 16 characters, so a leftover's name has exactly
// 22.
constexpr size_t kTempSuffixLength = 6;  // write_file_atomic's random suffix

Error file_error(const char* what, const fs::path& path, int err) {
    return fail(fmt::format("failed to {} {}: {}", what, path.string(), os_error_text(err)));
}

}  // namespace

namespace {

AtomicWriteOptions write_options(const fs::path& path, mode_t new_file_mode) {
    AtomicWriteOptions options;
    options.temp_prefix = temp_prefix(path);
    options.new_file_mode = new_file_mode;
    return options;
}

Status write_status(const fs::path& path, const std::optional<AtomicWriteError>& failed) {
    using Step = AtomicWriteError::Step;
    if (!failed) return {};
    switch (failed->step) {
        case Step::CreateTemp:
        case Step::NoTempName:
            return file_error("create a temporary file for", path, failed->error);
        case Step::Mode:
            return file_error("set the mode of", path, failed->error);
        case Step::Flush:
            return file_error("flush", path, failed->error);
        case Step::Rename:
        case Step::Changed:
            return file_error("replace", path, failed->error);
        case Step::NotRegular:
            return fail(fmt::format("failed to replace {}: not a regular file", path.string()));
        // Both leave the switch for the general "write" message below.
        case Step::Write:
        case Step::Close:
            break;
    }
    return file_error("write", path, failed->error);
}

}  // namespace

Status write_file_atomic(const fs::path& path, std::string_view content, mode_t new_file_mode) {
    return write_status(
        path, tavro::write_file_atomic(path, content, write_options(path, new_file_mode)));
}

Status write_file_atomic_at(int dir_fd, const fs::path& path, std::string_view content,
                            mode_t new_file_mode) {
    // The file is addressed by its bare name inside dir_fd; the full path serves only the
    // temporary prefix and the messages.
    return write_status(path, tavro::write_file_atomic_at(dir_fd, path.filename().string(), content,
                                                          write_options(path, new_file_mode)));
}

void remove_stale_temp_files(const fs::path& path) {
    const std::string prefix = temp_prefix(path);
    // A younger temporary file may belong to a write still in progress.
    const auto cutoff = fs::file_time_type::clock::now() - std::chrono::minutes(10);
    std::error_code ec;
    // The error_code overloads do not throw: a missing or unreadable directory just ends the loop.
    for (fs::directory_iterator it(path.parent_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix) || name.size() != prefix.size() + kTempSuffixLength) continue;
        std::error_code tec;
        const auto when = fs::last_write_time(it->path(), tec);
        if (!tec && when < cutoff && it->is_regular_file(tec)) fs::remove(it->path(), tec);
    }
}

Result<JsonFileRead> read_json_object_file(const fs::path& path) {
    JsonFileRead out;
    auto read = read_file(path, SIZE_MAX);
    // A missing file is not an error: the result keeps existed as false.
    if (read.error == ENOENT) return out;
    if (read.error == kNotRegularFile) {
        return fail(fmt::format("failed to read {}: not a regular file", path.string()));
    }
    if (!read) return file_error("read", path, read.error);
    const std::string& text = read.bytes;
    out.existed = true;

    // A blank file counts as existing but empty and is not moved aside.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return out;
    Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    // Valid JSON of another kind, such as [1] or 42, is treated like a syntax error.
    if (!parsed.is_discarded() && parsed.is_object()) {
        out.object = std::move(parsed);
        return out;
    }

    // Keep the unreadable file for the user; never let a later save overwrite it silently.
    fs::path aside = path;
    aside += ".corrupt";
    // If state.json.corrupt is taken, state.json.corrupt.1 is tried next, then .2. The name is
    // rebuilt from path each time so suffixes do not pile up.
    for (int i = 1; ::access(aside.c_str(), F_OK) == 0 && i < 1000; ++i) {
        aside = path;
        aside += fmt::format(".corrupt.{}", i);
    }
    auto logger = log::get("tavro_lib::shell::plugins");
    if (::rename(path.c_str(), aside.c_str()) != 0) {
        // Not movable: refuse to go on, or the next save would replace it.
        return file_error("move aside the unreadable file", path, errno);
    }
    logger->warn("{} does not hold a JSON object; moved it to {} and started empty", path.string(),
                 aside.string());
    out.kept_aside = aside;
    return out;
}

}  // namespace tavro::shell::plugins
