#include "modules/fs/read_write.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <random>
#include <string_view>

#include "base/errors.hpp"
#include "base/logging.hpp"
#include "base/text.hpp"
#include "modules/fs/host_path.hpp"
#include "platform/process.hpp"

namespace tavro::fs {
namespace {

namespace stdfs = std::filesystem;
using platform::UniqueFd;
using workspace::WorkspaceEnv;

std::shared_ptr<spdlog::logger> file_log() {
    static auto logger = log::get("tavro_lib::modules::fs::file");
    return logger;
}

// How many fresh temporary names a save tries before it gives up.
constexpr int kTempNameAttempts = 65536;

// read_bounded's answer for a FIFO, socket or device.
constexpr int kNotRegular = -1;

Json too_large(uint64_t size) {
    Json reply = Json::object();
    reply["kind"] = "toolarge";
    reply["size"] = size;
    reply["limit"] = kTextReadLimit;
    return reply;
}

// Reads at most limit + 1 bytes, so a file that grew since its size was taken (or one that
// reports no size, as /proc files do) stays bounded. Only regular files are read: opened
// non-blocking and checked first, so a FIFO, socket or device cannot hold the command thread.
int read_bounded(const stdfs::path& path, uint64_t size_hint, uint64_t limit, std::string& out) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) return errno;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return kNotRegular;
    out.resize(static_cast<size_t>(std::min(size_hint, limit) + 1));
    size_t have = 0;
    for (;;) {
        if (have == out.size()) {
            if (have > limit) break;
            out.resize(static_cast<size_t>(std::min<uint64_t>(uint64_t{have} * 2, limit + 1)));
        }
        const ssize_t r = ::read(fd.get(), out.data() + have, out.size() - have);
        if (r < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) break;
            return errno;
        }
        if (r == 0) break;
        have += static_cast<size_t>(r);
    }
    out.resize(have);
    return 0;
}

// The folder a sibling of `p` goes into: what precedes the last component, "." when there is
// no folder part, nothing for "" and for paths made only of slashes.
std::optional<stdfs::path> parent_folder(const std::string& p) {
    size_t end = p.size();
    while (end > 0 && p[end - 1] == '/') --end;
    if (end == 0) return std::nullopt;
    const size_t slash = p.rfind('/', end - 1);
    if (slash == std::string::npos) return stdfs::path(".");
    size_t dir_end = slash;
    while (dir_end > 0 && p[dir_end - 1] == '/') --dir_end;
    if (dir_end == 0) return stdfs::path("/");
    return stdfs::path(p.substr(0, dir_end));
}

// ".tmp" and six random characters from A-Z, a-z and 0-9.
std::string temp_name() {
    static constexpr std::string_view kChars =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 rng{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, kChars.size() - 1);
    std::string name = ".tmp";
    for (int i = 0; i < 6; ++i) name += kChars[pick(rng)];
    return name;
}

int write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

// The text of a failure that names a path: "<error> at path \"<path>\"".
std::string at_path(const std::string& error, const stdfs::path& path) {
    return error + " at path " + text::debug_quote(path.string());
}

// The write itself; the caller logs a failure.
Status replace_file(const HostPath& host, std::string_view content) {
    if (!host.usable) return fail(os_error_text(ENOENT));
    stdfs::path target = host.path;

    struct stat old {};
    const bool existed = ::stat(target.c_str(), &old) == 0;
    if (existed) {
        // A save through a link updates the file the link names, and the link stays.
        struct stat link {};
        if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            char resolved[PATH_MAX];
            if (::realpath(target.c_str(), resolved) == nullptr) return fail(last_os_error_text());
            target = resolved;
        }
        // Replacing needs only the folder's permission; a file its user may not write is
        // refused all the same, as a read-only file is.
        if (S_ISREG(old.st_mode) && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 &&
            errno == EACCES) {
            return fail(os_error_text(EACCES));
        }
    }

    const auto folder = parent_folder(target.string());
    if (!folder) return fail("path has no parent");

    // A new file gets the usual mode (0666 less the umask); a replaced one stays private
    // until it carries the old file's mode.
    const mode_t create_mode = existed ? 0600 : 0666;
    stdfs::path temp;
    UniqueFd fd;
    for (int attempt = 0;; ++attempt) {
        if (attempt == kTempNameAttempts) {
            return fail(at_path("too many temporary files exist", *folder));
        }
        temp = *folder / temp_name();
        fd = UniqueFd(::open(temp.c_str(),
                             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                             create_mode));
        if (fd) break;
        if (errno != EEXIST) return fail(at_path(last_os_error_text(), temp));
    }

    auto discard = [&](int err) {
        fd.reset();
        ::unlink(temp.c_str());
        return fail(os_error_text(err));
    };

    if (existed) {
        // Best effort: the owner only changes back for a privileged caller, the group for
        // a member of it. Ownership first, since a change of owner clears set-id bits.
        if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0 &&
            ::fchown(fd.get(), static_cast<uid_t>(-1), old.st_gid) != 0) {
            file_log()->debug("fs_write_file({}): the new file keeps the caller's group",
                              host.text());
        }
        if (::fchmod(fd.get(), old.st_mode & 07777) != 0) {
            file_log()->debug("fs_write_file({}): mode not kept: {}", host.text(),
                              last_os_error_text());
        }
    }
    if (const int err = write_all(fd.get(), content)) return discard(err);
    if (::fsync(fd.get()) != 0) return discard(errno);
    if (::close(fd.release()) != 0) return discard(errno);
    if (::rename(temp.c_str(), target.c_str()) != 0) return discard(errno);

    // The rename itself reaches the disk with the folder.
    UniqueFd dir(::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) ::fsync(dir.get());
    return {};
}

}  // namespace

Result<Json> fs_read_file(const std::string& path, const WorkspaceEnv& env) {
    const HostPath host = map_path(path, env);
    struct stat st {};
    const int stat_err = !host.usable ? ENOENT : ::stat(host.path.c_str(), &st) == 0 ? 0 : errno;
    if (stat_err != 0) {
        const std::string text = os_error_text(stat_err);
        file_log()->debug("fs_read_file stat({}) failed: {}", host.text(), text);
        return fail(text);
    }
    const auto size = static_cast<uint64_t>(st.st_size);
    if (size > kTextReadLimit) return too_large(size);

    std::string data;
    if (const int err = read_bounded(host.path, size, kTextReadLimit, data)) {
        const std::string text =
            err == kNotRegular ? "not a regular file: " + host.text() : os_error_text(err);
        file_log()->debug("fs_read_file read({}) failed: {}", host.text(), text);
        return fail(text);
    }
    // Grew past the limit after its size was taken: still too large, with the size reported.
    if (data.size() > kTextReadLimit) return too_large(size);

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

Result<Json> fs_write_file(EventBus& events, const std::string& path, const std::string& content,
                           const WorkspaceEnv& env, const std::optional<std::string>& source) {
    const HostPath host = map_path(path, env);
    if (auto written = replace_file(host, content); !written) {
        file_log()->warn("fs_write_file({}) failed: {}", host.text(), written.error());
        return written.take_error();
    }
    Json payload = Json::object();
    payload["path"] = path;
    if (source) payload["source"] = *source;
    events.emit(kFileWrittenEvent, payload);
    return Json(nullptr);
}

}  // namespace tavro::fs
