#include "modules/fs/read_write.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <string_view>

#include "base/errors.hpp"
#include "base/files.hpp"
#include "base/logging.hpp"
#include "base/text.hpp"
#include "modules/fs/fs_internal.hpp"
#include "modules/fs/host_path.hpp"
#include "platform/process.hpp"

namespace tavro::fs {
namespace {

namespace stdfs = std::filesystem;
using workspace::WorkspaceEnv;

std::shared_ptr<spdlog::logger> file_log() {
    static auto logger = log::get("tavro_lib::modules::fs::file");
    return logger;
}

Json too_large(uint64_t size) {
    Json reply = Json::object();
    reply["kind"] = "toolarge";
    reply["size"] = size;
    reply["limit"] = kTextReadLimit;
    return reply;
}

using internal::at_path;

// The write itself; the caller logs a failure.
Status replace_file(const HostPath& host, std::string_view content,
                    std::optional<std::string_view> expected) {
    if (!host.usable) return fail(at_path(os_error_text(ENOENT), host.text()));
    stdfs::path target = host.path;

    struct stat old {};
    const bool existed = ::stat(target.c_str(), &old) == 0;
    if (existed) {
        // A save through a link updates the file the link names, and the link stays.
        struct stat link {};
        if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            char resolved[PATH_MAX];
            if (::realpath(target.c_str(), resolved) == nullptr) {
                return fail(at_path(last_os_error_text(), host.text()));
            }
            target = resolved;
        }
        // Replacing needs only the folder's permission; a file its user may not write is
        // refused all the same, as a read-only file is.
        if (S_ISREG(old.st_mode) && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 &&
            errno == EACCES) {
            return fail(at_path(os_error_text(EACCES), target.string()));
        }
    }

    const auto folder = parent_folder(target.string());
    if (!folder) return fail("path has no parent");

    // A new file gets the usual mode (0666 less the umask); a replaced one keeps its mode,
    // owner and group (as far as the caller may set them).
    using Step = AtomicWriteError::Step;
    AtomicWriteOptions options;
    options.new_file_mode = std::nullopt;
    options.keep_owner = true;
    options.expect = expected;
    const auto failed = write_file_atomic(target, content, options);
    if (!failed) return {};
    if (failed->step == Step::Changed) {
        return fail(failed->error == 0 ? kChangedOnDisk : os_error_text(failed->error));
    }
    if (failed->step == Step::NotRegular) return fail("not a regular file: " + host.text());
    if (failed->step == Step::NoTempName) {
        return fail(at_path("too many temporary files exist", folder->string()));
    }
    if (failed->step == Step::CreateTemp) {
        return fail(at_path(os_error_text(failed->error), failed->temp.string()));
    }
    return fail(at_path(os_error_text(failed->error), target.string()));
}

}  // namespace

Result<Json> fs_read_file(const PathArgs& a) {
    const HostPath host = map_path(a.path, a.workspace);
    struct stat st {};
    const int stat_err = !host.usable ? ENOENT : ::stat(host.path.c_str(), &st) == 0 ? 0 : errno;
    if (stat_err != 0) {
        const std::string text = at_path(os_error_text(stat_err), host.text());
        file_log()->debug("fs_read_file stat({}) failed: {}", host.text(), text);
        return fail(text);
    }
    const auto size = static_cast<uint64_t>(st.st_size);
    if (size > kTextReadLimit) return too_large(size);

    // Bounded even when the file grew since its size was taken (or reports none, as /proc files
    // do); only a regular file is read, so a FIFO or device cannot hold the command thread.
    auto read = read_file(host.path, kTextReadLimit);
    if (!read) {
        const std::string text = read.error == kNotRegularFile
                                     ? "not a regular file: " + host.text()
                                     : at_path(os_error_text(read.error), host.text());
        file_log()->debug("fs_read_file read({}) failed: {}", host.text(), text);
        return fail(text);
    }
    // Grew past the limit after its size was taken: still too large, with the size reported.
    if (read.over_limit) return too_large(size);
    std::string data = std::move(read.bytes);

    const std::string_view head = std::string_view(data).substr(0, kBinaryProbeBytes);
    Json reply = Json::object();
    if (head.find('\0') != std::string_view::npos || !text::is_valid_utf8(data)) {
        reply["kind"] = "binary";
        reply["size"] = size;
        return reply;
    }
    reply["kind"] = "text";
    reply["content"] = std::move(data);
    reply["size"] = size;
    return reply;
}

Result<Json> fs_write_file(EventBus& events, const WriteFileArgs& a) {
    const HostPath host = map_path(a.path, a.workspace);
    const auto expected =
        a.expected ? std::optional<std::string_view>(a.expected->text) : std::nullopt;
    if (auto written = replace_file(host, a.content.text, expected); !written) {
        file_log()->warn("fs_write_file({}) failed: {}", host.text(), written.error());
        return written.take_error();
    }
    Json payload = Json::object();
    payload["path"] = a.path;
    if (a.source) payload["source"] = *a.source;
    events.emit(kFileWrittenEvent, payload);
    return Json(nullptr);
}

}  // namespace tavro::fs
