#include "modules/fs/copy.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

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

// The system's error for a path of the copy, named in the text.
Status os_fail(int err, const stdfs::path& where) {
    return fail(internal::at_path(os_error_text(err), where.native()));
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

// Bytes copied between two looks at whether the copy is still wanted.
constexpr off_t kCopyPiece = 8 << 20;

// Copies the bytes [pos, end) of `from` to the same place in `to`; stops early where the file
// ends sooner (it shrank meanwhile).
// The two paths name the files in error texts.
struct Ends {
    int from, to;
    const stdfs::path &source, &target;
};

Status copy_range(const Ends& f, off_t pos, off_t end, const StillWanted& wanted) {
    const int from = f.from, to = f.to;
    // The kernel copies (and may share extents) where it can; plain reads and writes elsewhere.
    bool kernel = true;
    std::vector<char> buf;
    while (pos < end) {
        if (wanted && !wanted()) return fail(kCopyStopped);
        const auto piece = static_cast<size_t>(std::min<off_t>(end - pos, kCopyPiece));
        if (kernel) {
            off_t in = pos, out = pos;
            const ssize_t n = ::copy_file_range(from, &in, to, &out, piece, 0);
            if (n == 0) return {};
            if (n > 0) {
                pos += n;
                continue;
            }
            if (errno == EINTR) continue;
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
                errno != EPERM) {
                return os_fail(errno, f.target);
            }
            kernel = false;
            buf.resize(128 * 1024);
        }
        const ssize_t n = ::pread(from, buf.data(), std::min(buf.size(), piece), pos);
        if (n == 0) return {};
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_fail(errno, f.source);
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w =
                ::pwrite(to, buf.data() + done, static_cast<size_t>(n - done), pos + done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return os_fail(w < 0 ? errno : EIO, f.target);
            done += w;
        }
        pos += n;
    }
    return {};
}

// Copies a file of `size` bytes into the new, empty `to`: only the parts that hold data, so the
// holes of a sparse file stay holes in the copy and cost no disk.
Status copy_bytes(const Ends& f, off_t size, const StillWanted& wanted) {
    // A file that reports no size (as /proc files do) may still hold bytes: read to its end.
    if (size == 0) return copy_range(f, 0, std::numeric_limits<off_t>::max(), wanted);
    const int from = f.from, to = f.to;
    for (off_t pos = 0; pos < size;) {
        off_t data = ::lseek(from, pos, SEEK_DATA);
        off_t hole = size;
        if (data < 0 && errno == ENXIO) break;  // nothing but a hole up to the end
        if (data < 0) {
            // A file system that cannot tell: the rest is copied as data.
            data = pos;
        } else {
            hole = ::lseek(from, data, SEEK_HOLE);
            if (hole < 0 || hole > size) hole = size;
        }
        if (data >= size) break;
        if (auto copied = copy_range(f, data, hole, wanted); !copied) return copied;
        pos = hole;
    }
    // The length, a hole at the end included.
    if (::ftruncate(to, size) != 0) return os_fail(errno, f.target);
    return {};
}

// A regular file, with its mode and last-write time; a new target only.
Status copy_regular(const stdfs::path& source, const stdfs::path& target,
                    const StillWanted& wanted) {
    // Non-blocking: a FIFO swapped in after the check cannot hold the command thread.
    UniqueFd from(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!from) return os_fail(errno, source);
    struct stat st {};
    if (::fstat(from.get(), &st) != 0) return os_fail(errno, source);
    if (!S_ISREG(st.st_mode)) return fail(not_regular(source));
    const int flags = ::fcntl(from.get(), F_GETFL);
    if (flags >= 0) ::fcntl(from.get(), F_SETFL, flags & ~O_NONBLOCK);

    UniqueFd to(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       st.st_mode & 0777));
    if (!to) return os_fail(errno, target);
    auto abandon = [&](Status failed) {
        to.reset();
        ::unlink(target.c_str());
        return failed;
    };
    if (auto copied = copy_bytes({from.get(), to.get(), source, target}, st.st_size, wanted);
        !copied) {
        return abandon(copied);
    }
    // The creation mode went through the umask; the copy gets the source's own.
    if (::fchmod(to.get(), st.st_mode & 07777) != 0) return abandon(os_fail(errno, target));
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(to.get(), times);
    if (::close(to.release()) != 0) {
        const int err = errno;
        ::unlink(target.c_str());
        return os_fail(err, target);
    }
    return {};
}

Status copy_dir(const stdfs::path& source, const struct stat& st, const stdfs::path& target,
                const StillWanted& wanted) {
    DirHandle dir(::opendir(source.c_str()));
    if (!dir) return os_fail(errno, source);
    // Private while it fills (a read-only source folder would refuse its own entries).
    if (::mkdir(target.c_str(), 0700) != 0) return os_fail(errno, target);
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(dir.get());
        if (e == nullptr) {
            if (errno != 0) return os_fail(errno, source);
            break;
        }
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        if (auto copied = copy_tree(source / name, target / name, wanted); !copied) return copied;
    }
    if (::chmod(target.c_str(), st.st_mode & 07777) != 0) return os_fail(errno, target);
    return {};
}

}  // namespace

Status copy_tree(const stdfs::path& source, const stdfs::path& target, const StillWanted& wanted) {
    if (wanted && !wanted()) return fail(kCopyStopped);
    struct stat own {};
    if (::lstat(source.c_str(), &own) != 0) return os_fail(errno, source);
    struct stat st = own;
    if (S_ISLNK(own.st_mode)) {
        if (::stat(source.c_str(), &st) != 0) return os_fail(errno, source);
        if (S_ISDIR(st.st_mode)) {
            // Not followed: the copy would meet its own ancestors through such a link, or
            // copy a whole tree from elsewhere. The link itself is copied.
            std::string text(static_cast<size_t>(own.st_size > 0 ? own.st_size : 255) + 1, '\0');
            const ssize_t n = ::readlink(source.c_str(), text.data(), text.size());
            if (n < 0) return os_fail(errno, source);
            text.resize(static_cast<size_t>(n));
            if (::symlink(text.c_str(), target.c_str()) != 0) return os_fail(errno, target);
            return {};
        }
    }
    if (S_ISDIR(st.st_mode)) return copy_dir(source, st, target, wanted);
    if (S_ISREG(st.st_mode)) return copy_regular(source, target, wanted);
    return fail(not_regular(source));
}

Result<Json> fs_copy(const CopyArgs& a, const StillWanted& wanted) {
    // An empty destination would be the app's own working folder.
    if (a.dest_dir.empty()) return fail("invalid destination: the folder is empty");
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

        auto copied = dest.usable ? copy_tree(source, target, wanted) : os_fail(ENOENT, dest.path);
        if (!copied) {
            mutate_log()->warn("fs_copy({} -> {}) failed: {}", source, target.string(),
                               copied.error());
            return copied.take_error();
        }
    }
    return Json(nullptr);
}

}  // namespace tavro::fs
