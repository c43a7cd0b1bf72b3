#include "modules/fs/copy.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include "base/errors.hpp"
#include "base/files.hpp"
#include "base/logging.hpp"
#include "modules/fs/fs_internal.hpp"
#include "modules/fs/host_path.hpp"
#include "platform/process.hpp"

namespace tavro::fs {
namespace {

namespace stdfs = std::filesystem;
using internal::DirHandle;
using internal::mutate_log;
using platform::UniqueFd;

Status os_fail(int err) {
    return fail(os_error_text(err));
}

std::string not_regular(const stdfs::path& p) {
    return "not a regular file: " + p.string();
}

// The source's own name: its last component once trailing slashes and "." are dropped;
// nothing for a root, "." or a path ending in "..".
std::optional<std::string> source_name(const std::string& source) {
    std::string s = source;
    for (;;) {
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        if (s.size() >= 2 && s.ends_with("/.")) {
            s.resize(s.size() - 2);
            continue;
        }
        break;
    }
    const size_t slash = s.rfind('/');
    const std::string name = slash == std::string::npos ? s : s.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return name;
}

// True when `inner` is `outer` or lies below it, compared component by component.
bool within(const stdfs::path& inner, const stdfs::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;  // a trailing separator
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

Status copy_bytes(int from, int to) {
    // The kernel copies (and may share extents) where it can; plain reads and writes elsewhere.
    bool kernel = true;
    char buf[128 * 1024];
    for (;;) {
        if (kernel) {
            const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
            if (n == 0) return {};
            if (n > 0) continue;
            if (errno == EINTR) continue;
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
                errno != EPERM) {
                return os_fail(errno);
            }
            kernel = false;
        }
        const ssize_t n = ::read(from, buf, sizeof buf);
        if (n == 0) return {};
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_fail(errno);
        }
        if (const int err = write_all(to, std::string_view(buf, static_cast<size_t>(n)))) {
            return os_fail(err > 0 ? err : EIO);
        }
    }
}

// A regular file, with its mode and last-write time; a new target only.
Status copy_regular(const stdfs::path& source, const stdfs::path& target) {
    // Non-blocking: a FIFO swapped in after the check cannot hold the command thread.
    UniqueFd from(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!from) return os_fail(errno);
    struct stat st {};
    if (::fstat(from.get(), &st) != 0) return os_fail(errno);
    if (!S_ISREG(st.st_mode)) return fail(not_regular(source));
    const int flags = ::fcntl(from.get(), F_GETFL);
    if (flags >= 0) ::fcntl(from.get(), F_SETFL, flags & ~O_NONBLOCK);

    UniqueFd to(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       st.st_mode & 0777));
    if (!to) return os_fail(errno);
    auto abandon = [&](Status failed) {
        to.reset();
        ::unlink(target.c_str());
        return failed;
    };
    if (auto copied = copy_bytes(from.get(), to.get()); !copied) return abandon(copied);
    // The creation mode went through the umask; the copy gets the source's own.
    if (::fchmod(to.get(), st.st_mode & 07777) != 0) return abandon(os_fail(errno));
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(to.get(), times);
    if (::close(to.release()) != 0) {
        const int err = errno;
        ::unlink(target.c_str());
        return os_fail(err);
    }
    return {};
}

Status copy_dir(const stdfs::path& source, const struct stat& st, const stdfs::path& target) {
    DirHandle dir(::opendir(source.c_str()));
    if (!dir) return os_fail(errno);
    // Private while it fills (a read-only source folder would refuse its own entries).
    if (::mkdir(target.c_str(), 0700) != 0) return os_fail(errno);
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(dir.get());
        if (e == nullptr) {
            if (errno != 0) return os_fail(errno);
            break;
        }
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        if (auto copied = copy_tree(source / name, target / name); !copied) return copied;
    }
    if (::chmod(target.c_str(), st.st_mode & 07777) != 0) return os_fail(errno);
    return {};
}

}  // namespace

Status copy_tree(const stdfs::path& source, const stdfs::path& target) {
    struct stat own {};
    if (::lstat(source.c_str(), &own) != 0) return os_fail(errno);
    struct stat st = own;
    if (S_ISLNK(own.st_mode)) {
        if (::stat(source.c_str(), &st) != 0) return os_fail(errno);
        if (S_ISDIR(st.st_mode)) {
            // Not followed: the copy would meet its own ancestors through such a link, or
            // copy a whole tree from elsewhere. The link itself is copied.
            std::string text(static_cast<size_t>(own.st_size > 0 ? own.st_size : 255) + 1, '\0');
            const ssize_t n = ::readlink(source.c_str(), text.data(), text.size());
            if (n < 0) return os_fail(errno);
            text.resize(static_cast<size_t>(n));
            if (::symlink(text.c_str(), target.c_str()) != 0) return os_fail(errno);
            return {};
        }
    }
    if (S_ISDIR(st.st_mode)) return copy_dir(source, st, target);
    if (S_ISREG(st.st_mode)) return copy_regular(source, target);
    return fail(not_regular(source));
}

Result<Json> fs_copy(const CopyArgs& a) {
    const HostPath dest = map_path(a.dest_dir, a.workspace);
    for (const auto& source : a.sources) {
        const auto name = source_name(source);
        if (!name) return fail("invalid source: " + source);
        const stdfs::path target = dest.path / *name;
        struct stat st {};
        if (dest.usable && ::stat(target.c_str(), &st) == 0) {
            return fail("already exists: " + target.string());
        }

        // A folder copied into itself, or below itself, would copy its own copies forever.
        struct stat own {};
        if (dest.usable && ::lstat(source.c_str(), &own) == 0 && S_ISDIR(own.st_mode)) {
            char* src_real = ::realpath(source.c_str(), nullptr);
            char* dest_real = ::realpath(dest.path.c_str(), nullptr);
            const bool inside = src_real && dest_real && within(dest_real, src_real);
            std::free(src_real);
            std::free(dest_real);
            if (inside) return fail("cannot copy a folder into itself: " + source);
        }

        auto copied = dest.usable ? copy_tree(source, target) : os_fail(ENOENT);
        if (!copied) {
            mutate_log()->warn("fs_copy({} -> {}) failed: {}", source, target.string(),
                               copied.error());
            return copied.take_error();
        }
    }
    return Json(nullptr);
}

}  // namespace tavro::fs
