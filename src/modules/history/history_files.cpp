// Reading the shells' history files, and following what they append.
#include "modules/history/history.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "base/text.hpp"
#include "platform/folders.hpp"

namespace tavro::history {
namespace fs = std::filesystem;

namespace {

// Unset and not valid UTF-8 look the same to the caller; a variable set to an empty string still
// counts as present.
std::optional<std::string> utf8_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !text::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

// With an error code the check does not throw on a file system error; a path that cannot be
// examined counts as absent.
bool path_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

void append(std::vector<Pushed>& all, std::vector<Pushed> more) {
    all.insert(all.end(), std::make_move_iterator(more.begin()),
               std::make_move_iterator(more.end()));
}

}  // namespace

Sources Sources::from_process() {
    return {platform::home_dir(), utf8_env("HISTFILE"), utf8_env("XDG_DATA_HOME"),
            utf8_env("PATH")};
}

std::optional<std::string> read_tail(const fs::path& file, size_t cap) {
    // Nonblocking, because opening a FIFO without a writer would otherwise hang before its type
    // can be checked. The type is then read from the open descriptor, so it belongs to the very
    // file being read.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    const auto size = static_cast<uint64_t>(st.st_size);
    // Cut short, the read starts one byte early so that the first line start can be told.
    const bool cut = size > cap;
    // With 100 bytes and a cap of 10, reading starts at 89 and takes 11 bytes. If byte 89 is a
    // newline, it alone is dropped and all 10 remain; otherwise the partial line goes with it.
    off_t at = cut ? static_cast<off_t>(size - cap - 1) : 0;
    const size_t want = cut ? cap + 1 : static_cast<size_t>(size);
    std::string bytes(want, '\0');
    size_t got = 0;
    while (got < want) {
        const ssize_t n = ::pread(fd, bytes.data() + got, want - got, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        // The file shrank after its size was taken; what was read so far is kept.
        if (n == 0) break;
        got += static_cast<size_t>(n);
        at += n;
    }
    ::close(fd);
    bytes.resize(got);
    if (cut) {
        const size_t nl = bytes.find('\n');
        bytes.erase(0, nl == std::string::npos ? bytes.size() : nl + 1);
    }
    return bytes;
}

std::vector<FollowedFile> history_files(const Sources& sources) {
    std::vector<FollowedFile> files;
    // A HISTFILE that does not exist gives way to .zsh_history in the home folder. The paths built
    // from home are listed without a check, since read_new copes with missing files and such a
    // file may appear later.
    if (sources.histfile && path_exists(*sources.histfile)) {
        files.push_back({.path = *sources.histfile, .kind = FileKind::Zsh});
    } else if (sources.home) {
        files.push_back({.path = *sources.home / ".zsh_history", .kind = FileKind::Zsh});
    }
    if (sources.home)
        files.push_back({.path = *sources.home / ".bash_history", .kind = FileKind::Bash});
    if (sources.xdg_data_home &&
        path_exists(fs::path(*sources.xdg_data_home) / "fish" / "fish_history")) {
        files.push_back({.path = fs::path(*sources.xdg_data_home) / "fish" / "fish_history",
                         .kind = FileKind::Fish});
    } else if (sources.home) {
        files.push_back({.path = *sources.home / ".local" / "share" / "fish" / "fish_history",
                         .kind = FileKind::Fish});
    }
    return files;
}

std::vector<FollowedFile> followed_files(const Sources& sources, std::vector<FollowedFile> before) {
    auto files = history_files(sources);
    for (auto& f : files) {
        // Kind and path must both match for the read position to carry over. A file no longer
        // named by the sources is dropped along with its position.
        const auto it = std::find_if(before.begin(), before.end(), [&](const FollowedFile& b) {
            return b.kind == f.kind && b.path == f.path;
        });
        if (it != before.end()) f = std::move(*it);
    }
    return files;
}

namespace {

// Enough of a file's bytes before the read end to tell that what lies before it is unchanged.
constexpr size_t kTailBytes = 64;

// Reads the bytes from `from` up to but not including `to`; `from` must not exceed `to`, or the
// unsigned length wraps. The result is shorter when the file ends early, so callers comparing
// bytes must expect that.
std::optional<std::string> pread_all(int fd, uint64_t from, uint64_t to) {
    std::string bytes(static_cast<size_t>(to - from), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n =
            ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(from + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

std::vector<Pushed> parse_file(FileKind kind, const std::string& bytes) {
    // zsh bytes go to their parser unchecked, before the UTF-8 test that the other two kinds must
    // pass.
    if (kind == FileKind::Zsh) return parse_zsh(bytes);
    // bash and fish files are UTF-8 text, or not read at all.
    if (!text::is_valid_utf8(bytes)) return {};
    return kind == FileKind::Bash ? parse_bash(bytes) : parse_fish(bytes);
}

// Where the file's new part starts, or nothing new.
std::optional<uint64_t> new_part_start(int fd, const FollowedFile& f, const struct stat& st) {
    const auto size = static_cast<uint64_t>(st.st_size);
    // A file that was read and then vanished still has its end, so it is not a first read when it
    // returns. One found empty is not either, because it was seen.
    const bool first = !f.seen && f.end == 0;
    if (first) return 0;
    const bool same = f.seen && f.dev == static_cast<uint64_t>(st.st_dev) &&
                      f.ino == static_cast<uint64_t>(st.st_ino);
    // Same device and inode are not enough, since a file can be rewritten in place. With an end of
    // 1000 and a tail of 64, bytes 936 to 1000 must be unchanged; then a size of 1040 means that
    // 40 bytes are new.
    if (same && size >= f.end && f.tail.size() <= f.end) {
        const auto before = pread_all(fd, f.end - f.tail.size(), f.end);
        if (before && *before == f.tail) {
            if (size == f.end) return std::nullopt;
            return f.end;
        }
    }
    // Rewritten (or replaced): the new part follows the old end's bytes when they are still
    // there; a file that holds nothing of them is new as a whole.
    if (f.tail.empty()) return 0;
    const uint64_t window = std::min<uint64_t>(size, kFileReadCap);
    const auto bytes = pread_all(fd, size - window, size);
    if (!bytes) return std::nullopt;
    // The old end's bytes, else (the file lost its start) its last two lines.
    std::string_view mark = f.tail;
    // The last occurrence is taken, so commands repeated earlier in the file do not bring old
    // lines back as new.
    size_t at = bytes->rfind(mark);
    if (at == std::string::npos) {
        size_t from = mark.size();
        // Walks back over three newlines: the one closing the tail and the two before it. A tail
        // of "a\nb\nc\nd\n" gives newlines at 7, 5 and 3, so the mark becomes "c\nd\n". With fewer
        // newlines there is no such mark and the file is read as new.
        for (int lines = 0; lines < 3 && from > 0; ++lines) {
            from = mark.rfind('\n', from - 1);
            if (from == std::string_view::npos) break;
        }
        if (from == std::string_view::npos || from == 0) return 0;
        mark = mark.substr(from + 1);
        at = bytes->rfind(mark);
        if (at == std::string::npos) return 0;
    }
    // Turns a position in the window into one in the file, just past the mark.
    return size - window + at + mark.size();
}

}  // namespace

std::vector<Pushed> read_new(std::vector<FollowedFile>& files) {
    std::vector<Pushed> pushed;
    for (auto& f : files) {
        const int fd = ::open(f.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            // The end and tail stay, so a file that comes back is searched for its old end instead
            // of being counted a second time.
            f.seen = false;
            continue;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            f.seen = false;
            continue;
        }
        // Worked out before the state below is updated, because it decides whether an unfinished
        // last line is taken.
        const bool first = !f.seen && f.end == 0;
        const auto size = static_cast<uint64_t>(st.st_size);
        auto from = new_part_start(fd, f, st);
        std::optional<std::string> bytes;
        uint64_t start = from.value_or(size);
        if (from && *from < size) {
            // At most the newest cap, from a line start: one byte early tells where a line starts.
            const bool cut = size - *from > kFileReadCap;
            start = cut ? size - kFileReadCap - 1 : *from;
            bytes = pread_all(fd, start, size);
            if (bytes && cut) {
                const size_t nl = bytes->find('\n');
                const size_t drop = nl == std::string::npos ? bytes->size() : nl + 1;
                bytes->erase(0, drop);
                // Keeps start equal to the file position of the first byte left, which the new end
                // is computed from.
                start += drop;
            }
        }
        // If the read fails, the end stays where that read began, so the next call asks for the
        // same bytes again.
        uint64_t end = from ? std::max(start, *from) : size;
        if (bytes) {
            // A line still being written waits for its end (the first read takes everything).
            const size_t nl = bytes->rfind('\n');
            // On a later read, "ls\ncd" keeps 3 bytes: ls is parsed, and cd is read again once its
            // newline is there.
            const size_t keep = first ? bytes->size() : (nl == std::string::npos ? 0 : nl + 1);
            bytes->resize(keep);
            end = start + keep;
            append(pushed, parse_file(f.kind, *bytes));
        }
        f.seen = true;
        f.dev = static_cast<uint64_t>(st.st_dev);
        f.ino = static_cast<uint64_t>(st.st_ino);
        f.end = end;
        const uint64_t tail_from = end - std::min<uint64_t>(end, kTailBytes);
        // Read back from the file rather than cut from the new bytes, which may be fewer than the
        // tail needs. It must end exactly at f.end, as new_part_start compares it there.
        f.tail = pread_all(fd, tail_from, end).value_or("");
        ::close(fd);
    }
    return pushed;
}

// A one-time load: the read positions are thrown away with the local list, so nothing can be
// followed from it.
std::vector<HistoryEntry> load_entries(const Sources& sources) {
    auto files = history_files(sources);
    return merge(read_new(files));
}

}  // namespace tavro::history
