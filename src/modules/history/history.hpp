#pragma once
// The command history shared by every terminal: the shells' history files read once, on the
// first history command, plus the commands submitted from the input bar since. Files are only
// ever read, never written; recorded commands live in memory.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/args.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "modules/history/parse.hpp"

namespace tavro::history {

// The newest part of a history file that is read: a history grown to gigabytes costs this much
// at most, and what is dropped is its oldest end.
inline constexpr size_t kFileReadCap = 16 * 1024 * 1024;

// Where the history comes from; `from_process` reads the application's environment.
struct Sources {
    std::optional<std::filesystem::path> home;
    std::optional<std::string> histfile;       // HISTFILE, when valid UTF-8
    std::optional<std::string> xdg_data_home;  // XDG_DATA_HOME, when valid UTF-8
    std::optional<std::string> path;           // PATH, when valid UTF-8
    static Sources from_process();
};

// The newest `cap` bytes of a regular file, starting at a line start; nothing when it is
// missing, unreadable or not a regular file (never waits on a FIFO).
std::optional<std::string> read_tail(const std::filesystem::path& file, size_t cap);

// Every history file of `sources`, parsed, merged and sorted.
std::vector<HistoryEntry> load_entries(const Sources& sources);

// The names of the regular files (or links to one) with an execute bit in the folders of a
// PATH value, sorted by bytes and each once. Relative and empty folders are skipped: they would
// name wherever the application happened to start.
std::vector<std::string> scan_executables(std::string_view path_value);

// The queries over a loaded list.
std::optional<std::string> suggest(const std::vector<HistoryEntry>& entries, std::string_view line);
void record(std::vector<HistoryEntry>& entries, std::string_view command, int64_t now);
std::vector<std::string> command_names(const std::vector<HistoryEntry>& entries,
                                       const std::vector<std::string>& executables,
                                       std::string_view prefix, uint64_t limit);
std::vector<std::string> list_matching(const std::vector<HistoryEntry>& entries,
                                       std::string_view query, uint64_t limit);

class HistoryState {
  public:
    // Runs `fn(entries, executables)` under the lock, loading from the process's sources first
    // when nothing is loaded yet.
    template <class F>
    auto with_loaded(F&& fn) {
        std::lock_guard lock(mutex_);
        if (!entries_) load(Sources::from_process());
        return fn(*entries_, executables_);
    }
    // Loads from the given sources unless already loaded (tests).
    void load_from(const Sources& sources) {
        std::lock_guard lock(mutex_);
        if (!entries_) load(sources);
    }

  private:
    void load(const Sources& sources);

    std::mutex mutex_;
    std::optional<std::vector<HistoryEntry>> entries_;
    std::vector<std::string> executables_;
};

struct SuggestArgs {
    std::string line;
    void fields(auto& f) { f("line", line); }
};
struct RecordArgs {
    std::string command;
    void fields(auto& f) { f("command", command); }
};
struct CommandsArgs {
    std::string prefix;
    std::optional<uint64_t> limit;  // 50 when absent
    void fields(auto& f) { f("prefix", prefix), f("limit", limit); }
};
struct ListArgs {
    std::string query;
    std::optional<uint64_t> limit;  // 200 when absent
    void fields(auto& f) { f("query", query), f("limit", limit); }
};

Result<Json> history_suggest(HistoryState& state, const SuggestArgs& a);
Result<Json> history_record(HistoryState& state, const RecordArgs& a);
Result<Json> history_commands(HistoryState& state, const CommandsArgs& a);
Result<Json> history_list(HistoryState& state, const ListArgs& a);

}  // namespace tavro::history
