#include "base/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

namespace tavro {

namespace {

// Room for the first read of a file that reports no size (/proc files).
constexpr uint64_t kSizelessReadStart = 4096;

// How many fresh temporary names a write tries before it gives up.
constexpr int kTempNameAttempts = 65536;

std::string random_suffix() {
    static constexpr std::string_view kChars =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 rng{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, kChars.size() - 1);
    std::string out;
    for (int i = 0; i < 6; ++i) out += kChars[pick(rng)];
    return out;
}

// compare_entry's answer for an entry that is missing or holds other bytes.
constexpr int kDiffers = -1;

// Whether the entry `name` of `dir_fd` is a regular file holding exactly `bytes`: 0 when it is,
// kDiffers when it is missing or anything else, else the errno that kept it from being read.
int compare_entry(int dir_fd, const char* name, std::string_view bytes) {
    const int fd = ::openat(dir_fd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? kDiffers : errno;
    struct stat st {};
    int result = 0;
    if (::fstat(fd, &st) != 0) {
        result = errno;
    } else if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != bytes.size()) {
        result = kDiffers;
    } else {
        // One byte past the end finds a file that grew meanwhile.
        std::string buf(std::min<size_t>(bytes.size() + 1, 1 << 20), '\0');
        size_t at = 0;
        for (;;) {
            const ssize_t n = ::read(fd, buf.data(), buf.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                result = errno;
                break;
            }
            if (n == 0) {
                if (at != bytes.size()) result = kDiffers;
                break;
            }
            const auto got = static_cast<size_t>(n);
            if (got > bytes.size() - at || std::memcmp(buf.data(), bytes.data() + at, got) != 0) {
                result = kDiffers;
                break;
            }
            at += got;
        }
    }
    ::close(fd);
    return result;
}

AtomicWriteError changed(int compared, std::string temp = {}) {
    return AtomicWriteError{AtomicWriteError::Step::Changed, compared == kDiffers ? 0 : compared,
                            std::move(temp)};
}

}  // namespace

namespace detail {

std::optional<AtomicWriteError> swap_in_if_unchanged(int dir_fd, const std::string& temp,
                                                     const std::string& name,
                                                     std::string_view expect) {
    using Step = AtomicWriteError::Step;
    struct stat ours {};
    if (::fstatat(dir_fd, temp.c_str(), &ours, AT_SYMLINK_NOFOLLOW) != 0) {
        return AtomicWriteError{Step::Rename, errno, temp};
    }
    if (::renameat2(dir_fd, temp.c_str(), dir_fd, name.c_str(), RENAME_EXCHANGE) != 0) {
        const int err = errno;
        if (err == ENOENT) {
            // The file went away after the caller looked.
            ::unlinkat(dir_fd, temp.c_str(), 0);
            return changed(kDiffers);
        }
        if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) {
            ::unlinkat(dir_fd, temp.c_str(), 0);
            return AtomicWriteError{Step::Rename, err, temp};
        }
        // No swapping on this file system: the caller's look just before has to do.
        if (::renameat(dir_fd, temp.c_str(), dir_fd, name.c_str()) != 0) {
            const int rename_err = errno;
            ::unlinkat(dir_fd, temp.c_str(), 0);
            return AtomicWriteError{Step::Rename, rename_err, temp};
        }
        ::fsync(dir_fd);
        return std::nullopt;
    }
    // `temp` now names what the swap took out.
    const int compared = compare_entry(dir_fd, temp.c_str(), expect);
    if (compared == 0) {
        ::unlinkat(dir_fd, temp.c_str(), 0);
        ::fsync(dir_fd);
        return std::nullopt;
    }
    // Another write came in between the look and the swap: it goes back where it was, unless a
    // newer one has replaced this write already.
    struct stat now {};
    const bool still_ours = ::fstatat(dir_fd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                            now.st_ino == ours.st_ino && now.st_dev == ours.st_dev;
    if (still_ours &&
        ::renameat2(dir_fd, temp.c_str(), dir_fd, name.c_str(), RENAME_EXCHANGE) != 0) {
        // Kept under the temporary name rather than lost.
        return changed(compared, temp);
    }
    ::unlinkat(dir_fd, temp.c_str(), 0);
    ::fsync(dir_fd);
    return changed(compared);
}

}  // namespace detail

int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return kWroteNothing;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

std::optional<std::filesystem::path> parent_folder(const std::string& p) {
    size_t end = p.size();
    while (end > 0 && p[end - 1] == '/') --end;
    if (end == 0) return std::nullopt;
    const size_t slash = p.rfind('/', end - 1);
    if (slash == std::string::npos) return std::filesystem::path(".");
    size_t dir_end = slash;
    while (dir_end > 0 && p[dir_end - 1] == '/') --dir_end;
    if (dir_end == 0) return std::filesystem::path("/");
    return std::filesystem::path(p.substr(0, dir_end));
}

FileRead read_file(const std::filesystem::path& path, size_t limit, ReadFileOptions options) {
    FileRead out;
    const int flags =
        O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (options.no_follow ? O_NOFOLLOW : 0);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        out.error = errno;
        return out;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        out.error = errno;
    } else if (S_ISDIR(st.st_mode)) {
        out.error = EISDIR;
    } else if (!S_ISREG(st.st_mode)) {
        out.error = kNotRegularFile;
    }
    if (out.error != 0) {
        ::close(fd);
        return out;
    }
    out.size = static_cast<uint64_t>(st.st_size);
    // One byte past the limit tells a longer file; one past the size finds the end in one read.
    const size_t cap = limit == SIZE_MAX ? limit : limit + 1;
    const uint64_t first = std::max<uint64_t>(out.size, kSizelessReadStart - 1) + 1;
    std::string& bytes = out.bytes;
    bytes.resize(static_cast<size_t>(std::min<uint64_t>(first, cap)));
    size_t have = 0;
    for (;;) {
        if (have == bytes.size()) {
            if (have == cap) break;
            bytes.resize(have > cap / 2 ? cap : have * 2);
        }
        const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        if (n < 0) {
            out.error = errno;
            bytes.clear();
            break;
        }
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    ::close(fd);
    if (out.error != 0) return out;
    out.over_limit = have > limit;
    bytes.resize(std::min(have, limit));
    return out;
}

std::optional<std::string> read_regular_file(const std::filesystem::path& path) {
    auto read = read_file(path, SIZE_MAX);
    if (!read) return std::nullopt;
    return std::move(read.bytes);
}

namespace {

// An unnamed file in the folder (O_TMPFILE), or -1 where the kernel or the file system has none.
int open_unnamed(int dir_fd, mode_t mode) {
    return ::openat(dir_fd, ".", O_TMPFILE | O_RDWR | O_NOCTTY | O_CLOEXEC, mode);
}

// Gives the unnamed file `fd` a fresh name in its folder; 0, or the errno that stopped it
// (EEXIST once every name tried was taken).
int name_unnamed(int fd, int dir_fd, const std::string& prefix, std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        name = prefix + random_suffix();
        if (::linkat(AT_FDCWD, self.c_str(), dir_fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return 0;
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

// Whether the entry exists and is something other than a file, a folder or a link: a FIFO, a
// socket or a device node, which a write must leave in place.
bool is_special_entry(int dir_fd, const std::string& name) {
    struct stat st {};
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode);
}

}  // namespace

std::optional<AtomicWriteError> write_file_atomic_at(int dir_fd, const std::string& name,
                                                     std::string_view content,
                                                     const AtomicWriteOptions& options) {
    using Step = AtomicWriteError::Step;

    if (is_special_entry(dir_fd, name)) return AtomicWriteError{Step::NotRegular, 0, {}};
    if (options.expect) {
        // Nothing is written for a file that changed already.
        if (const int c = compare_entry(dir_fd, name.c_str(), *options.expect); c != 0) {
            return changed(c);
        }
    }

    struct stat old {};
    const bool existed = ::fstatat(dir_fd, name.c_str(), &old, 0) == 0;
    // Private until it carries its final mode, unless a new file simply takes the umask's.
    const bool umask_mode = !existed && !options.mode && !options.new_file_mode;
    const mode_t create_mode = umask_mode ? 0666 : 0600;

    // The file is written unnamed where the system allows, and named only once it is whole and
    // on disk: a process killed while writing leaves nothing in the folder. Elsewhere (or when
    // naming it fails) it is written under its temporary name from the start.
    std::string temp;
    int fd = options.unnamed_first ? open_unnamed(dir_fd, create_mode) : -1;
    const bool unnamed = fd >= 0;
    for (int attempt = 0; fd < 0; ++attempt) {
        if (attempt == kTempNameAttempts) return AtomicWriteError{Step::NoTempName, EEXIST, temp};
        temp = options.temp_prefix + random_suffix();
        fd = ::openat(dir_fd, temp.c_str(),
                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, create_mode);
        if (fd < 0 && errno != EEXIST) return AtomicWriteError{Step::CreateTemp, errno, temp};
    }

    const auto give_up = [&](Step step, int err) {
        if (fd >= 0) ::close(fd);
        if (!temp.empty()) ::unlinkat(dir_fd, temp.c_str(), 0);
        return AtomicWriteError{step, err, temp};
    };

    if (existed && options.keep_owner) {
        // Best effort: the owner only changes back for a privileged caller, the group for a
        // member of it. Ownership first, since a change of owner clears set-id bits.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
            [[maybe_unused]] int ignored = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        }
    }
    std::optional<mode_t> mode = options.mode;
    if (!mode && existed) mode = old.st_mode & 07777;
    if (!mode && !umask_mode) mode = options.new_file_mode;
    if (mode && ::fchmod(fd, *mode) != 0) return give_up(Step::Mode, errno);
    if (const int err = write_all(fd, content)) return give_up(Step::Write, err > 0 ? err : EIO);
    if (::fsync(fd) != 0) return give_up(Step::Flush, errno);
    if (unnamed && name_unnamed(fd, dir_fd, options.temp_prefix, temp) != 0) {
        // No way to name it here (no /proc, say): the named way, from the start.
        ::close(fd);
        AtomicWriteOptions named = options;
        named.unnamed_first = false;
        return write_file_atomic_at(dir_fd, name, content, named);
    }
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return give_up(Step::Close, errno);
    if (options.expect) {
        if (const int c = compare_entry(dir_fd, name.c_str(), *options.expect); c != 0) {
            ::unlinkat(dir_fd, temp.c_str(), 0);
            return changed(c);
        }
        return detail::swap_in_if_unchanged(dir_fd, temp, name, *options.expect);
    }
    if (is_special_entry(dir_fd, name)) {
        ::unlinkat(dir_fd, temp.c_str(), 0);
        return AtomicWriteError{Step::NotRegular, 0, temp};
    }
    if (::renameat(dir_fd, temp.c_str(), dir_fd, name.c_str()) != 0) {
        return give_up(Step::Rename, errno);
    }
    // The rename itself reaches the disk with the folder.
    ::fsync(dir_fd);
    return std::nullopt;
}

std::optional<AtomicWriteError> write_file_atomic(const std::filesystem::path& path,
                                                  std::string_view content,
                                                  const AtomicWriteOptions& options) {
    const std::filesystem::path folder = parent_folder(path.string()).value_or(".");
    // The last component as given: a trailing slash still makes the rename fail as it should.
    const std::string& whole = path.native();
    size_t end = whole.size();
    while (end > 0 && whole[end - 1] == '/') --end;
    const size_t slash = end == 0 ? std::string::npos : whole.rfind('/', end - 1);
    const std::string name = slash == std::string::npos ? whole : whole.substr(slash + 1);
    const auto in_folder = [&](AtomicWriteError e) {
        e.temp = folder / e.temp;
        return e;
    };
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return in_folder(
            {AtomicWriteError::Step::CreateTemp, errno, options.temp_prefix + random_suffix()});
    }
    auto failed = write_file_atomic_at(dir, name, content, options);
    ::close(dir);
    if (failed) return in_folder(std::move(*failed));
    return std::nullopt;
}

bool is_executable_file(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

}  // namespace tavro
