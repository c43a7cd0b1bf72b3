#include "platform/trash.hpp"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "base/errors.hpp"
#include "base/files.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"

namespace tavro::platform {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kInfoSuffix = ".trashinfo";
// Candidates "name", "name.2", ... are tried until one is free.
constexpr unsigned kMaxCandidates = 100000;

// A trash folder ready for one item: its files/ and info/ folders, opened.
struct TrashDir {
    UniqueFd files;
    UniqueFd info;
    fs::path root;  // canonical; used to refuse trashing a folder that holds it
    fs::path base;  // Path= is written relative to this folder; empty: absolute
};

// A failure reason; the caller adds "cannot move <item> to the trash: ".
struct Reason {
    std::string text;
};

template <class T>
using Try = std::variant<T, Reason>;

Reason os_reason(int err) {
    return Reason{os_error_text(err)};
}

std::string path_text(const fs::path& p) {
    return p.string();
}

std::optional<fs::path> real_path(const fs::path& p) {
    char* resolved = ::realpath(p.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    fs::path out(resolved);
    std::free(resolved);
    return out;
}

// $XDG_DATA_HOME (when set and absolute), else ~/.local/share.
std::optional<fs::path> data_home() {
    const char* v = std::getenv("XDG_DATA_HOME");
    if (v && *v && fs::path(v).is_absolute()) return fs::path(v);
    if (auto home = home_dir()) return *home / ".local" / "share";
    return std::nullopt;
}

// The device of a path, or of its nearest existing ancestor.
std::optional<dev_t> device_of_nearest(fs::path p) {
    for (;;) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) return st.st_dev;
        if (!p.has_relative_path()) return std::nullopt;
        p = p.parent_path();
    }
}

// Opens a trash folder (never through a link) and checks that it is ours.
Try<UniqueFd> open_own_dir(int dirfd, const char* name, const fs::path& shown) {
    UniqueFd fd(::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        if (errno == ELOOP || errno == ENOTDIR) {
            return Reason{fmt::format("the trash folder {} is not a folder", path_text(shown))};
        }
        return os_reason(errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return os_reason(errno);
    if (st.st_uid != ::geteuid()) {
        return Reason{fmt::format("the trash folder {} belongs to another user", path_text(shown))};
    }
    return fd;
}

Try<UniqueFd> make_own_dir(int dirfd, const char* name, const fs::path& shown) {
    if (::mkdirat(dirfd, name, 0700) != 0 && errno != EEXIST) return os_reason(errno);
    return open_own_dir(dirfd, name, shown);
}

// Fills files/ and info/ of an opened trash root.
Try<TrashDir> finish_trash_dir(UniqueFd root_fd, fs::path root, fs::path base) {
    auto files = make_own_dir(root_fd.get(), "files", root / "files");
    if (auto* r = std::get_if<Reason>(&files)) return *r;
    auto info = make_own_dir(root_fd.get(), "info", root / "info");
    if (auto* r = std::get_if<Reason>(&info)) return *r;
    TrashDir t;
    t.files = std::move(std::get<UniqueFd>(files));
    t.info = std::move(std::get<UniqueFd>(info));
    t.root = real_path(root).value_or(root);
    t.base = std::move(base);
    return t;
}

// $XDG_DATA_HOME/Trash, created (with missing parents, all private) when needed.
Try<TrashDir> home_trash(const fs::path& trash) {
    fs::path partial;
    for (const auto& part : trash) {
        partial /= part;
        struct stat st {};
        if (::stat(partial.c_str(), &st) == 0) continue;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return os_reason(errno);
    }
    auto root = open_own_dir(AT_FDCWD, trash.c_str(), trash);
    if (auto* r = std::get_if<Reason>(&root)) return *r;
    return finish_trash_dir(std::move(std::get<UniqueFd>(root)), trash, fs::path());
}

// The top folder of the mount that holds `dir` (a canonical path on device `dev`).
fs::path mount_top(fs::path dir, dev_t dev) {
    while (dir.has_relative_path()) {
        const fs::path up = dir.parent_path();
        struct stat st {};
        if (::stat(up.c_str(), &st) != 0 || st.st_dev != dev) break;
        dir = up;
    }
    return dir;
}

// $topdir/.Trash/$uid when an administrator prepared $topdir/.Trash (a real folder with the
// sticky bit), else $topdir/.Trash-$uid.
Try<TrashDir> topdir_trash(const fs::path& top) {
    UniqueFd top_fd(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top_fd) return os_reason(errno);
    const std::string uid = std::to_string(::geteuid());

    struct stat shared {};
    if (::fstatat(top_fd.get(), ".Trash", &shared, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX)) {
        UniqueFd shared_fd(
            ::openat(top_fd.get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (shared_fd) {
            const fs::path root = top / ".Trash" / uid;
            auto own = make_own_dir(shared_fd.get(), uid.c_str(), root);
            if (auto* fd = std::get_if<UniqueFd>(&own)) {
                auto t = finish_trash_dir(std::move(*fd), root, top);
                if (std::holds_alternative<TrashDir>(t)) return t;
            }
        }
    }

    const std::string name = ".Trash-" + uid;
    auto own = make_own_dir(top_fd.get(), name.c_str(), top / name);
    if (auto* r = std::get_if<Reason>(&own)) return *r;
    return finish_trash_dir(std::move(std::get<UniqueFd>(own)), top / name, top);
}

// Path= of the info file: RFC 2396 escaping of every byte but unreserved ones and '/'.
std::string percent_encode(std::string_view s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~' ||
                          c == '/';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string deletion_date() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
    return buf;
}

// The n-th name tried in the trash for `name`: "report.pdf", "report.2.pdf", ...; kept short
// enough that the info file's name fits in NAME_MAX.
std::string candidate_name(const std::string& name, bool is_dir, unsigned n) {
    std::string stem = name;
    std::string ext;
    const size_t dot = name.rfind('.');
    if (!is_dir && dot != std::string::npos && dot > 0 && name.size() - dot <= 16) {
        stem = name.substr(0, dot);
        ext = name.substr(dot);
    }
    const std::string suffix = n == 1 ? "" : "." + std::to_string(n);
    const size_t budget = NAME_MAX - kInfoSuffix.size() - suffix.size() - ext.size();
    if (stem.size() > budget) {
        size_t cut = budget;
        // Never split a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
        stem.resize(cut);
    }
    return stem + suffix + ext;
}

// Moves the entry, refusing to replace anything; falls back to a checked plain rename on file
// systems without RENAME_NOREPLACE.
int rename_no_replace(int from_dir, const char* from, int to_dir, const char* to) {
    if (::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    struct stat st {};
    if (::fstatat(to_dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return ::renameat(from_dir, from, to_dir, to) == 0 ? 0 : errno;
}

Try<std::monostate> write_whole(int fd, std::string_view data) {
    if (const int err = write_all(fd, data)) return os_reason(err > 0 ? err : EIO);
    return std::monostate{};
}

Try<std::monostate> trash_item(const fs::path& item) {
    fs::path abs = item;
    if (!abs.is_absolute()) {
        std::error_code ec;
        abs = fs::current_path(ec) / item;
        if (ec) return os_reason(ec.value());
    }
    std::string text = abs.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    abs = text;
    const std::string name = abs.filename().string();
    if (name.empty() || name == "." || name == "..") {
        return Reason{"the path does not name a file or folder"};
    }

    // The parent is resolved, the entry itself is not: a link goes to the trash, not its target.
    const auto parent = real_path(abs.parent_path());
    if (!parent) return os_reason(errno);
    UniqueFd parent_fd(::open(parent->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parent_fd) return os_reason(errno);
    struct stat st {};
    if (::fstatat(parent_fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return os_reason(errno);
    }
    struct stat parent_st {};
    if (::fstat(parent_fd.get(), &parent_st) != 0) return os_reason(errno);
    const fs::path original = *parent / name;

    const auto home = data_home();
    Try<TrashDir> found = Reason{};
    if (home && device_of_nearest(*home / "Trash") == parent_st.st_dev) {
        found = home_trash(*home / "Trash");
    } else {
        found = topdir_trash(mount_top(*parent, parent_st.st_dev));
    }
    if (auto* r = std::get_if<Reason>(&found)) return *r;
    TrashDir& trash = std::get<TrashDir>(found);

    const std::string original_text = original.string();
    const std::string root_text = trash.root.string();
    if (root_text == original_text || root_text.starts_with(original_text + "/")) {
        return Reason{"it holds the trash folder"};
    }

    std::string recorded = original_text;
    if (!trash.base.empty()) {
        const std::string base = trash.base.string();
        recorded = original_text.substr(base == "/" ? 1 : base.size() + 1);
    }
    const std::string info = "[Trash Info]\nPath=" + percent_encode(recorded) +
                             "\nDeletionDate=" + deletion_date() + "\n";

    for (unsigned n = 1; n <= kMaxCandidates; ++n) {
        const std::string cand = candidate_name(name, S_ISDIR(st.st_mode), n);
        const std::string info_name = cand + std::string(kInfoSuffix);
        // The exclusive creation of the info file claims the name.
        UniqueFd info_fd(::openat(trash.info.get(), info_name.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!info_fd) {
            if (errno == EEXIST) continue;
            return os_reason(errno);
        }
        auto drop_info = [&] { ::unlinkat(trash.info.get(), info_name.c_str(), 0); };
        struct stat taken {};
        if (::fstatat(trash.files.get(), cand.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) {
            drop_info();
            continue;
        }
        auto written = write_whole(info_fd.get(), info);
        if (std::holds_alternative<std::monostate>(written) && ::fsync(info_fd.get()) != 0) {
            written = os_reason(errno);
        }
        if (auto* r = std::get_if<Reason>(&written)) {
            drop_info();
            return *r;
        }
        info_fd.reset();
        const int err =
            rename_no_replace(parent_fd.get(), name.c_str(), trash.files.get(), cand.c_str());
        if (err == 0) return std::monostate{};
        drop_info();
        if (err == EEXIST) continue;
        return os_reason(err);
    }
    return Reason{"too many items of that name are in the trash"};
}

}  // namespace

Status move_to_trash(const fs::path& item) {
    auto done = trash_item(item);
    if (auto* r = std::get_if<Reason>(&done)) {
        return fail(fmt::format("cannot move {} to the trash: {}", item.string(), r->text));
    }
    return {};
}

}  // namespace tavro::platform
