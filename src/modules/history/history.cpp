#include "modules/history/history.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <set>

#include "base/text.hpp"
#include "platform/folders.hpp"

namespace tavro::history {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> utf8_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !text::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

bool path_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

void append(std::vector<Pushed>& all, std::vector<Pushed> more) {
    all.insert(all.end(), std::make_move_iterator(more.begin()),
               std::make_move_iterator(more.end()));
}

int64_t now_seconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

}  // namespace

Sources Sources::from_process() {
    return {platform::home_dir(), utf8_env("HISTFILE"), utf8_env("XDG_DATA_HOME"),
            utf8_env("PATH")};
}

std::optional<std::string> read_tail(const fs::path& file, size_t cap) {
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
    if (kind == FileKind::Zsh) return parse_zsh(bytes);
    // bash and fish files are UTF-8 text, or not read at all.
    if (!text::is_valid_utf8(bytes)) return {};
    return kind == FileKind::Bash ? parse_bash(bytes) : parse_fish(bytes);
}

// Where the file's new part starts, or nothing new.
std::optional<uint64_t> new_part_start(int fd, const FollowedFile& f, const struct stat& st) {
    const auto size = static_cast<uint64_t>(st.st_size);
    const bool first = !f.seen && f.end == 0;
    if (first) return 0;
    const bool same = f.seen && f.dev == static_cast<uint64_t>(st.st_dev) &&
                      f.ino == static_cast<uint64_t>(st.st_ino);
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
    size_t at = bytes->rfind(mark);
    if (at == std::string::npos) {
        size_t from = mark.size();
        for (int lines = 0; lines < 3 && from > 0; ++lines) {
            from = mark.rfind('\n', from - 1);
            if (from == std::string_view::npos) break;
        }
        if (from == std::string_view::npos || from == 0) return 0;
        mark = mark.substr(from + 1);
        at = bytes->rfind(mark);
        if (at == std::string::npos) return 0;
    }
    return size - window + at + mark.size();
}

}  // namespace

std::vector<Pushed> read_new(std::vector<FollowedFile>& files) {
    std::vector<Pushed> pushed;
    for (auto& f : files) {
        const int fd = ::open(f.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            f.seen = false;
            continue;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            f.seen = false;
            continue;
        }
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
                start += drop;
            }
        }
        uint64_t end = from ? std::max(start, *from) : size;
        if (bytes) {
            // A line still being written waits for its end (the first read takes everything).
            const size_t nl = bytes->rfind('\n');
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
        f.tail = pread_all(fd, tail_from, end).value_or("");
        ::close(fd);
    }
    return pushed;
}

std::vector<HistoryEntry> load_entries(const Sources& sources) {
    auto files = history_files(sources);
    return merge(read_new(files));
}

std::vector<std::string> scan_executables(std::string_view path_value) {
    std::set<std::string> names;
    std::set<std::string_view> seen;
    size_t at = 0;
    while (at <= path_value.size()) {
        const size_t colon = std::min(path_value.find(':', at), path_value.size());
        const auto folder = path_value.substr(at, colon - at);
        at = colon + 1;
        if (folder.empty() || folder.front() != '/' || !seen.insert(folder).second) continue;
        DIR* dir = ::opendir(std::string(folder).c_str());
        if (!dir) continue;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == ".." || !text::is_valid_utf8(name)) continue;
            if (entry->d_type == DT_DIR) continue;
            // Followed through a link: a link counts when it leads to an executable file.
            struct stat st {};
            if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) != 0) continue;
            if (S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0) names.emplace(name);
        }
        ::closedir(dir);
    }
    return {names.begin(), names.end()};
}

namespace {

// Whether `e` completes `line` (starts with it and is longer) better than `best`: used later, and
// among equals the later one in the list.
bool completes_better(const HistoryEntry& e, std::string_view line, const HistoryEntry* best) {
    if (e.command.size() <= line.size() || !std::string_view(e.command).starts_with(line)) {
        return false;
    }
    return !best || e.last_used > best->last_used ||
           (e.last_used == best->last_used && e.count >= best->count);
}

}  // namespace

std::optional<std::string> suggest(const std::vector<HistoryEntry>& entries,
                                   std::string_view line) {
    if (line.empty()) return std::nullopt;
    const HistoryEntry* best = nullptr;
    for (const auto& e : entries) {
        if (completes_better(e, line, best)) best = &e;
    }
    if (!best) return std::nullopt;
    return best->command;
}

void record(std::vector<HistoryEntry>& entries, std::string_view command, int64_t now) {
    const auto trimmed = text::trim_unicode(command);
    if (trimmed.empty()) return;
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const auto& e) { return e.command == trimmed; });
    if (it == entries.end()) {
        entries.push_back({std::string(trimmed), now, 1});
    } else {
        if (it->count < UINT32_MAX) ++it->count;
        it->last_used = now;
    }
    sort_entries(entries);
}

std::vector<std::string> command_names(const std::vector<HistoryEntry>& entries,
                                       const std::vector<std::string>& executables,
                                       std::string_view prefix, uint64_t limit) {
    std::map<std::string_view, uint64_t> totals;
    for (const auto& e : entries) {
        const auto words = text::split_unicode_whitespace(e.command);
        if (words.empty() || !words.front().starts_with(prefix)) continue;
        totals[words.front()] += e.count;
    }
    std::vector<std::pair<std::string_view, uint64_t>> ranked(totals.begin(), totals.end());
    // The map is already by word; a stable sort by total keeps that order among equals.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::string> out;
    std::set<std::string_view> emitted;
    // The limit is checked after each name, so a limit of 0 still gives one.
    auto add = [&](std::string_view name) {
        if (!emitted.insert(name).second) return false;
        out.emplace_back(name);
        return out.size() >= limit;
    };
    for (const auto& [word, total] : ranked) {
        if (add(word)) return out;
    }
    for (const auto& name : executables) {
        if (std::string_view(name).starts_with(prefix) && add(name)) return out;
    }
    return out;
}

std::vector<std::string> list_matching(const std::vector<HistoryEntry>& entries,
                                       std::string_view query, uint64_t limit) {
    const std::string needle = text::lower_unicode(text::trim_unicode(query));
    std::vector<std::string> out;
    for (const auto& e : entries) {
        if (!needle.empty() && text::lower_unicode(e.command).find(needle) == std::string::npos) {
            continue;
        }
        out.push_back(e.command);
        if (out.size() >= limit) break;
    }
    return out;
}

// ---- the index ----------------------------------------------------------------------------

namespace {

// The first word of a trimmed command (up to its first white space).
std::string_view first_word(std::string_view command) {
    size_t i = 0;
    while (i < command.size()) {
        const auto c = static_cast<unsigned char>(command[i]);
        if (c >= 0x80) {
            const auto words = text::split_unicode_whitespace(command);
            return words.empty() ? std::string_view{} : words.front();
        }
        if (c == ' ' || (c >= '\t' && c <= '\r')) break;
        ++i;
    }
    return command.substr(0, i);
}

// The lower-cased command, or "" when lower-casing leaves it as it is.
std::string folded(std::string_view command) {
    bool plain = true;
    for (const char ch : command) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80 || (c >= 'A' && c <= 'Z')) {
            plain = false;
            break;
        }
    }
    return plain ? std::string() : text::lower_unicode(command);
}

// a before b in the list order.
bool sooner(const HistoryEntry& a, const HistoryEntry& b) {
    return a.last_used != b.last_used ? a.last_used > b.last_used : a.count > b.count;
}

}  // namespace

HistoryIndex::HistoryIndex(std::vector<HistoryEntry> entries) {
    order_.reserve(entries.size() + 1024);
    table_.assign(std::bit_ceil(std::max<size_t>(64, entries.size() * 2)), 0);
    for (auto& e : entries) {
        word_totals_[std::string(first_word(e.command))] += e.count;
        add_text(e.command);
        items_.push_back(std::move(e));
        const auto number = static_cast<uint32_t>(items_.size() - 1);
        order_.push_back(number);
        insert_number(number);
    }
}

std::vector<HistoryEntry> HistoryIndex::entries() const {
    std::vector<HistoryEntry> out;
    out.reserve(order_.size());
    for (const uint32_t n : order_) out.push_back(items_[n]);
    return out;
}

std::optional<uint32_t> HistoryIndex::find(std::string_view command) const {
    const size_t mask = table_.size() - 1;
    for (size_t i = std::hash<std::string_view>{}(command)&mask;; i = (i + 1) & mask) {
        const uint32_t slot = table_[i];
        if (slot == 0) return std::nullopt;
        if (items_[slot - 1].command == command) return slot - 1;
    }
}

void HistoryIndex::insert_number(uint32_t number) {
    if ((items_.size() + 1) * 2 > table_.size()) {
        // Kept at most half full: grown, every number placed again.
        table_.assign(table_.size() * 2, 0);
        for (uint32_t n = 0; n < items_.size(); ++n) {
            if (n == number) continue;
            const size_t mask = table_.size() - 1;
            size_t i = std::hash<std::string_view>{}(items_[n].command) & mask;
            while (table_[i] != 0) i = (i + 1) & mask;
            table_[i] = n + 1;
        }
    }
    const size_t mask = table_.size() - 1;
    size_t i = std::hash<std::string_view>{}(items_[number].command) & mask;
    while (table_[i] != 0) i = (i + 1) & mask;
    table_[i] = number + 1;
}

std::optional<std::string> HistoryIndex::suggest(std::string_view line) const {
    if (line.empty()) return std::nullopt;
    const HistoryEntry* best = nullptr;
    for (const uint32_t n : order_) {
        if (completes_better(items_[n], line, best)) best = &items_[n];
    }
    if (!best) return std::nullopt;
    return best->command;
}

void HistoryIndex::use(std::string_view command, int64_t time) {
    size_t at = 0;
    uint32_t number = 0;
    if (const auto found = find(command)) {
        number = *found;
        auto& e = items_[number];
        if (e.count < UINT32_MAX) ++e.count;
        e.last_used = std::max(e.last_used, time);
        at = static_cast<size_t>(std::find(order_.begin(), order_.end(), number) - order_.begin());
    } else {
        add_text(command);
        items_.push_back({std::string(command), std::max<int64_t>(0, time), 1});
        number = static_cast<uint32_t>(items_.size() - 1);
        insert_number(number);
        order_.push_back(number);
        at = order_.size() - 1;
    }
    word_totals_[std::string(first_word(command))] += 1;
    ranked_stale_ = true;
    // Only ever sooner than before: it moves toward the front, past what it now comes before,
    // and stays behind its equals as a stable sort would keep it. What is before it is in order.
    const auto& e = items_[number];
    const auto to =
        std::partition_point(order_.begin(), order_.begin() + static_cast<ptrdiff_t>(at),
                             [&](uint32_t n) { return !sooner(e, items_[n]); });
    std::rotate(to, order_.begin() + static_cast<ptrdiff_t>(at),
                order_.begin() + static_cast<ptrdiff_t>(at) + 1);
}

void HistoryIndex::record(std::string_view command, int64_t now) {
    const auto trimmed = text::trim_unicode(command);
    if (!trimmed.empty()) use(trimmed, now);
}

void HistoryIndex::add(const std::vector<Pushed>& pushed) {
    for (const auto& p : pushed) use(p.command, p.time);
}

std::vector<std::string> HistoryIndex::command_names(const std::vector<std::string>& executables,
                                                     std::string_view prefix, uint64_t limit) {
    if (ranked_stale_) {
        ranked_.assign(word_totals_.begin(), word_totals_.end());
        ranked_.erase(std::remove_if(ranked_.begin(), ranked_.end(),
                                     [](const auto& w) { return w.first.empty(); }),
                      ranked_.end());
        std::sort(ranked_.begin(), ranked_.end(), [](const auto& a, const auto& b) {
            return a.second != b.second ? a.second > b.second : a.first < b.first;
        });
        ranked_stale_ = false;
    }
    std::vector<std::string> out;
    std::set<std::string_view> emitted;
    // The limit is checked after each name, so a limit of 0 still gives one.
    auto add_name = [&](std::string_view name) {
        if (!emitted.insert(name).second) return false;
        out.emplace_back(name);
        return out.size() >= limit;
    };
    for (const auto& [word, total] : ranked_) {
        if (std::string_view(word).starts_with(prefix) && add_name(word)) return out;
    }
    for (const auto& name : executables) {
        if (std::string_view(name).starts_with(prefix) && add_name(name)) return out;
    }
    return out;
}

void HistoryIndex::add_text(std::string_view command) {
    starts_.push_back(static_cast<uint32_t>(arena_.size()));
    const std::string lower = folded(command);
    arena_ += lower.empty() ? command : std::string_view(lower);
    arena_ += '\0';
}

std::vector<std::string> HistoryIndex::list(std::string_view query, uint64_t limit) const {
    const std::string needle = text::lower_unicode(text::trim_unicode(query));
    std::vector<std::string> out;
    auto emit = [&](uint32_t n) {
        out.push_back(items_[n].command);
        return out.size() >= limit;
    };
    if (needle.empty()) {
        for (const uint32_t n : order_) {
            if (emit(n)) break;
        }
        return out;
    }
    // One pass over the arena marks the commands that hold the text; the list order picks.
    std::vector<bool> hit(items_.size());
    const std::string_view all = arena_;
    for (size_t at = all.find(needle); at != std::string_view::npos;) {
        const auto n = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), at) -
                                           starts_.begin() - 1);
        hit[n] = true;
        at = n + 1 < starts_.size() ? all.find(needle, starts_[n + 1]) : std::string_view::npos;
    }
    for (const uint32_t n : order_) {
        if (hit[n] && emit(n)) break;
    }
    return out;
}

void HistoryState::load(const Sources& sources) {
    sources_ = sources;
    files_ = history_files(sources);
    index_.emplace(merge(read_new(files_)));
    executables_ = sources.path ? scan_executables(*sources.path) : std::vector<std::string>{};
}

void HistoryState::follow() {
    files_ = followed_files(sources_, std::move(files_));
    const auto pushed = read_new(files_);
    if (!pushed.empty()) index_->add(pushed);
}

Result<Json> history_suggest(HistoryState& state, const SuggestArgs& a) {
    return state.with_loaded([&](const HistoryIndex& index, const auto&) -> Json {
        auto found = index.suggest(a.line);
        return found ? Json(std::move(*found)) : Json(nullptr);
    });
}

Result<Json> history_record(HistoryState& state, const RecordArgs& a) {
    const int64_t now = now_seconds();
    state.with_loaded([&](HistoryIndex& index, const auto&) { index.record(a.command, now); });
    return Json(nullptr);
}

Result<Json> history_commands(HistoryState& state, const CommandsArgs& a) {
    return state.with_loaded([&](HistoryIndex& index, const auto& executables) -> Json {
        return index.command_names(executables, a.prefix, a.limit.value_or(50));
    });
}

Result<Json> history_list(HistoryState& state, const ListArgs& a) {
    return state.with_loaded([&](const HistoryIndex& index, const auto&) -> Json {
        return index.list(a.query, a.limit.value_or(200));
    });
}

}  // namespace tavro::history
