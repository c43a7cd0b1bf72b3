#include "modules/history/history.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// The text of a file that must be UTF-8 as a whole; nothing when it is not.
std::optional<std::string> read_utf8_tail(const fs::path& file) {
    auto bytes = read_tail(file, kFileReadCap);
    if (!bytes || !text::is_valid_utf8(*bytes)) return std::nullopt;
    return bytes;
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

std::vector<HistoryEntry> load_entries(const Sources& sources) {
    std::vector<Pushed> pushed;
    std::optional<fs::path> zsh;
    if (sources.histfile && path_exists(*sources.histfile)) {
        zsh = fs::path(*sources.histfile);
    } else if (sources.home) {
        zsh = *sources.home / ".zsh_history";
    }
    if (zsh) {
        if (auto bytes = read_tail(*zsh, kFileReadCap)) append(pushed, parse_zsh(*bytes));
    }
    if (sources.home) {
        if (auto text = read_utf8_tail(*sources.home / ".bash_history")) {
            append(pushed, parse_bash(*text));
        }
    }
    std::optional<fs::path> fish;
    if (sources.xdg_data_home &&
        path_exists(fs::path(*sources.xdg_data_home) / "fish" / "fish_history")) {
        fish = fs::path(*sources.xdg_data_home) / "fish" / "fish_history";
    } else if (sources.home) {
        fish = *sources.home / ".local" / "share" / "fish" / "fish_history";
    }
    if (fish) {
        if (auto text = read_utf8_tail(*fish)) append(pushed, parse_fish(*text));
    }
    return merge(pushed);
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

std::optional<std::string> suggest(const std::vector<HistoryEntry>& entries,
                                   std::string_view line) {
    if (line.empty()) return std::nullopt;
    const HistoryEntry* best = nullptr;
    for (const auto& e : entries) {
        if (e.command.size() <= line.size() || !std::string_view(e.command).starts_with(line)) {
            continue;
        }
        // Among equals the later one wins.
        if (!best || e.last_used > best->last_used ||
            (e.last_used == best->last_used && e.count >= best->count)) {
            best = &e;
        }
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

void HistoryState::load(const Sources& sources) {
    entries_ = load_entries(sources);
    executables_ = sources.path ? scan_executables(*sources.path) : std::vector<std::string>{};
}

Result<Json> history_suggest(HistoryState& state, const SuggestArgs& a) {
    return state.with_loaded([&](const auto& entries, const auto&) -> Json {
        auto found = suggest(entries, a.line);
        return found ? Json(std::move(*found)) : Json(nullptr);
    });
}

Result<Json> history_record(HistoryState& state, const RecordArgs& a) {
    const int64_t now = now_seconds();
    state.with_loaded([&](auto& entries, const auto&) { record(entries, a.command, now); });
    return Json(nullptr);
}

Result<Json> history_commands(HistoryState& state, const CommandsArgs& a) {
    return state.with_loaded([&](const auto& entries, const auto& executables) -> Json {
        return command_names(entries, executables, a.prefix, a.limit.value_or(50));
    });
}

Result<Json> history_list(HistoryState& state, const ListArgs& a) {
    return state.with_loaded([&](const auto& entries, const auto&) -> Json {
        return list_matching(entries, a.query, a.limit.value_or(200));
    });
}

}  // namespace tavro::history
