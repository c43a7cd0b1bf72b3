#include "modules/fs/file_ops.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string_view>

#include <fmt/format.h>

#include "base/base64.hpp"
#include "base/errors.hpp"
#include "base/files.hpp"
#include "base/logging.hpp"
#include "base/random.hpp"
#include "base/text.hpp"
#include "modules/fs/fs_internal.hpp"
#include "modules/fs/host_path.hpp"
#include "modules/workspace/registry.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "platform/trash.hpp"

namespace tavro::fs {
namespace {

namespace stdfs = std::filesystem;
using internal::mtime_ms;
using internal::mutate_log;
using platform::UniqueFd;
using workspace::WorkspaceEnv;

struct ImageType {
    std::string_view media_type;
    std::string_view extension;  // written by fs_write_temp_image
};

constexpr std::array<ImageType, 6> kImageTypes{{
    {"image/png", "png"},
    {"image/jpeg", "jpg"},
    {"image/gif", "gif"},
    {"image/webp", "webp"},
    {"image/bmp", "bmp"},
    {"image/svg+xml", "svg"},
}};

std::optional<std::string_view> media_type_for_extension(std::string ext) {
    ext = text::ascii_lower(ext);
    if (ext == "jpeg") return "image/jpeg";
    for (const auto& t : kImageTypes) {
        if (t.extension == ext) return t.media_type;
    }
    return std::nullopt;
}

// 0 or the errno of reading the metadata.
int stat_path(const HostPath& p, bool follow, struct stat& st) {
    if (!p.usable) return ENOENT;
    const int rc = follow ? ::stat(p.path.c_str(), &st) : ::lstat(p.path.c_str(), &st);
    return rc == 0 ? 0 : errno;
}

bool exists(const HostPath& p) {
    struct stat st {};
    return stat_path(p, true, st) == 0;
}

const char* kind_of(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return "symlink";
    if (S_ISDIR(st.st_mode)) return "dir";
    return "file";
}

// Never replaces the target. File systems without RENAME_NOREPLACE get a checked rename.
int rename_no_replace(const stdfs::path& from, const stdfs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

stdfs::path without_trailing_slashes(const stdfs::path& p) {
    std::string s = p.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return stdfs::path(s);
}

// Creates `dir` and its missing parents. The final folder must be new; parents may exist.
int make_dirs(const stdfs::path& dir, bool final) {
    auto parent_ok = [&](int err) {
        struct stat st {};
        return !final && err == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    };
    if (::mkdir(dir.c_str(), 0777) == 0) return 0;
    int err = errno;
    if (parent_ok(err)) return 0;
    if (err != ENOENT) return err;
    const stdfs::path parent = dir.parent_path();
    if (parent.empty() || parent == dir) return err;
    if (const int e = make_dirs(parent, false)) return e;
    if (::mkdir(dir.c_str(), 0777) == 0) return 0;
    err = errno;
    return parent_ok(err) ? 0 : err;
}

// The folder of pasted images, created private when missing, opened without following links.
Result<UniqueFd> open_pasted_images_dir(stdfs::path& dir) {
    const stdfs::path temp = platform::temp_dir();
    if (temp.empty()) return fail("no private temporary folder is available");
    dir = temp / kPastedImagesDir;
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(last_os_error_text());
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return fail(last_os_error_text());
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(last_os_error_text());
    if (st.st_uid != ::geteuid()) return fail(os_error_text(EACCES));
    if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) return fail(last_os_error_text());
    return fd;
}

// Process-wide numbering of pasted images; never reset.
std::atomic<uint64_t> g_paste_counter{0};

}  // namespace

Result<Json> fs_stat(const PathArgs& a) {
    const HostPath host = map_path(a.path, a.workspace);
    struct stat st {};
    if (const int err = stat_path(host, true, st)) {
        return fail(internal::at_path(os_error_text(err), host.text()));
    }
    // A FIFO, socket or device is a "file" too: reads and writes refuse it on their own.
    Json reply = Json::object();
    reply["size"] = static_cast<uint64_t>(st.st_size);
    reply["mtime"] = mtime_ms(st);
    reply["kind"] = kind_of(st);
    return reply;
}

Result<Json> fs_rename(const RenameArgs& a) {
    const HostPath source = map_path(a.from, a.workspace);
    const HostPath target = map_path(a.to, a.workspace);
    if (!exists(source)) return fail("not found: " + source.text());
    if (exists(target)) return fail("already exists: " + target.text());
    const int err = target.usable ? rename_no_replace(source.path, target.path) : ENOENT;
    if (err != 0) {
        // The source was just found: what fails is nearly always the target's side.
        const std::string text = internal::at_path(os_error_text(err), target.text());
        mutate_log()->debug("fs_rename({} -> {}) failed: {}", source.text(), target.text(), text);
        return fail(text);
    }
    return Json(nullptr);
}

Result<Json> fs_delete(const PathArgs& a) {
    const HostPath host = map_path(a.path, a.workspace);
    struct stat st {};
    if (const int err = stat_path(host, false, st)) {
        const std::string text = internal::at_path(os_error_text(err), host.text());
        mutate_log()->debug("fs_delete stat({}) failed: {}", host.text(), text);
        return fail(text);
    }
    if (auto trashed = platform::move_to_trash(host.path); !trashed) {
        mutate_log()->warn("fs_delete({}) failed: {}", host.text(), trashed.error());
        return trashed.take_error();
    }
    return Json(nullptr);
}

namespace {

// Makes a new entry at the path with `make` (its errno, 0 once made), never over one that
// exists.
template <class Make>
Result<Json> create_new(const char* command, const PathArgs& a, Make make) {
    const HostPath host = map_path(a.path, a.workspace);
    if (exists(host)) return fail("already exists: " + host.text());
    const int err = host.usable ? make(host) : ENOENT;
    if (err != 0) {
        const std::string text = internal::at_path(os_error_text(err), host.text());
        mutate_log()->debug("{}({}) failed: {}", command, host.text(), text);
        return fail(text);
    }
    return Json(nullptr);
}

}  // namespace

Result<Json> fs_create_dir(const PathArgs& a) {
    return create_new("fs_create_dir", a, [](const HostPath& host) {
        return make_dirs(without_trailing_slashes(host.path), true);
    });
}

Result<Json> fs_create_file(const PathArgs& a) {
    return create_new("fs_create_file", a, [](const HostPath& host) {
        // Exclusive: a file that appeared since the check (or a dangling link) is not touched.
        UniqueFd fd(
            ::open(host.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666));
        return fd ? 0 : errno;
    });
}

Result<Json> fs_write_temp_image(const TempImageArgs& a) {
    const auto type = std::find_if(kImageTypes.begin(), kImageTypes.end(), [&](const ImageType& t) {
        return t.media_type == a.media_type;
    });
    if (type == kImageTypes.end()) return fail("Unsupported image type: " + a.media_type);
    auto bytes = base64::decode(a.base64);
    if (!bytes) return bytes.take_error();

    stdfs::path dir;
    auto dir_fd = open_pasted_images_dir(dir);
    if (!dir_fd) return dir_fd.take_error();

    const uint64_t n = g_paste_counter.fetch_add(1);
    // A random part keeps the names unguessable, and a stale file of an earlier process with
    // the same id never collides.
    const std::string nonce = TRY(random_token(8));
    const std::string name =
        fmt::format("paste-{}-{}-{}.{}", ::getpid(), n, nonce, type->extension);
    UniqueFd fd(::openat(dir_fd->get(), name.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return fail(last_os_error_text());
    if (const int err = write_all(fd.get(), *bytes)) {
        ::unlinkat(dir_fd->get(), name.c_str(), 0);
        return fail(os_error_text(err));
    }
    if (::close(fd.release()) != 0) {
        const int err = errno;
        ::unlinkat(dir_fd->get(), name.c_str(), 0);
        return fail(os_error_text(err));
    }
    return Json((dir / name).string());
}

Result<Json> fs_canonicalize(const PathArgs& a) {
    auto canonical =
        workspace::canonicalize_host(workspace::to_host_path(a.path, a.workspace), a.workspace);
    if (!canonical) return canonical.take_error();
    return Json(workspace::display_path(*canonical));
}

Result<Json> fs_read_image_base64(const ImagePathArgs& a) {
    const std::string& path = a.path;
    const std::string unsupported = "Unsupported image type: " + path;
    const std::string name = without_trailing_slashes(stdfs::path(path)).filename().string();
    const size_t dot = name.rfind('.');
    // A name whose only dot is its first character (".png") has no extension.
    if (dot == std::string::npos || dot == 0) return fail(unsupported);
    const std::string ext = name.substr(dot + 1);
    if (!text::is_valid_utf8(ext)) return fail(unsupported);
    const auto media_type = media_type_for_extension(ext);
    if (!media_type) return fail(unsupported);

    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(internal::at_path(last_os_error_text(), path));
    const auto size = static_cast<uint64_t>(st.st_size);
    auto too_large = [](uint64_t n) {
        return fail(fmt::format("Image too large ({} bytes, limit {})", n, kImageReadLimit));
    };
    if (size > kImageReadLimit) return too_large(size);

    // Only regular files are read, opened non-blocking and checked first, so that a FIFO or a
    // device cannot hold the command thread; bounded even when the file grows after the check.
    auto read = read_file(path, kImageReadLimit);
    if (!read) {
        if (read.error == kNotRegularFile) return fail("not a regular file: " + path);
        return fail(internal::at_path(os_error_text(read.error), path));
    }
    // Grew past the limit: one byte more than it was read.
    if (read.over_limit) return too_large(kImageReadLimit + 1);
    const std::string& data = read.bytes;

    Json reply = Json::object();
    reply["media_type"] = std::string(*media_type);
    reply["base64"] = base64::encode(data);
    reply["size"] = size;
    return reply;
}

}  // namespace tavro::fs
