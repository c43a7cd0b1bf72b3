#pragma once
// The command history shared by every terminal: the shells' history files read on the first
// history command, then followed as the shells append to them, plus the commands
// submitted from the input bar since. Files are only ever read, never written; recorded
// commands live in memory.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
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

enum class FileKind { Zsh, Bash, Fish };

// A history file as far as it has been read: the shells append to their files while the
// application runs, and what they add is read from where the last read ended.
struct FollowedFile {
    std::filesystem::path path{};
    FileKind kind = FileKind::Bash;
    bool seen = false;  // the file existed at the last look
    uint64_t dev = 0, ino = 0;
    uint64_t end = 0;    // bytes read up to here (a line's end)
    std::string tail{};  // the last bytes before `end`, to tell an append from a rewrite
};

// The files `sources` name, in the order they are read (zsh, bash, fish).
std::vector<FollowedFile> history_files(const Sources& sources);

// The files `sources` name now, each with what was read of it before when `before` follows it:
// a file chosen because it exists (HISTFILE, fish's under XDG_DATA_HOME) may appear later and
// then takes the place of the one followed so far.
std::vector<FollowedFile> followed_files(const Sources& sources, std::vector<FollowedFile> before);

// Reads what each file holds past its last read (its whole newest part the first time) and
// parses it; a file rewritten around the old end (bash writing its list back) gives what comes
// after the old end's bytes; one rewritten otherwise (nothing of its old end left) is new and
// read whole.
std::vector<Pushed> read_new(std::vector<FollowedFile>& files);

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

// The loaded list with what keeps each query quick on histories of a million lines: the
// commands stay where they were put, their lower-cased text in one arena that a search scans in
// one pass, the list order is a list of their numbers that a use reorders by moving one number
// toward the front, a hash table finds a command's number, and the first words' totals are ranked
// again only after a change. Answers as the free functions above do.
class HistoryIndex {
  public:
    explicit HistoryIndex(std::vector<HistoryEntry> entries);
    // The list in its order (tests).
    std::vector<HistoryEntry> entries() const;
    size_t size() const { return order_.size(); }
    std::optional<std::string> suggest(std::string_view line) const;
    void record(std::string_view command, int64_t now);
    // Commands the shells appended to their files meanwhile.
    void add(const std::vector<Pushed>& pushed);
    std::vector<std::string> command_names(const std::vector<std::string>& executables,
                                           std::string_view prefix, uint64_t limit);
    std::vector<std::string> list(std::string_view query, uint64_t limit) const;

  private:
    // Adds a command's searched text (lower-cased) to the end of the arena.
    void add_text(std::string_view command);
    // One more use of `command` at `time` (never lowering the entry's time).
    void use(std::string_view command, int64_t time);
    // The number of the command, or none.
    std::optional<uint32_t> find(std::string_view command) const;
    void insert_number(uint32_t number);

    std::deque<HistoryEntry> items_;  // by number; never moved
    // The lower-cased commands by number, each followed by a NUL, and where each starts: a
    // search runs over it in one pass.
    std::string arena_;
    std::vector<uint32_t> starts_;
    std::vector<uint32_t> order_;  // numbers in list order
    std::vector<uint32_t> table_;  // open addressing: number + 1, 0 for empty
    std::unordered_map<std::string, uint64_t> word_totals_;
    std::vector<std::pair<std::string, uint64_t>> ranked_;  // by total, then word
    bool ranked_stale_ = true;
};

class HistoryState {
  public:
    // Runs `fn(index, executables)` under the lock, loading from the process's sources first
    // when nothing is loaded yet, and taking in what the shells appended to their files since.
    template <class F>
    auto with_loaded(F&& fn) {
        std::lock_guard lock(mutex_);
        if (!index_) {
            load(Sources::from_process());
        } else {
            follow();
        }
        return fn(*index_, executables_);
    }
    // Loads from the given sources unless already loaded (tests).
    void load_from(const Sources& sources) {
        std::lock_guard lock(mutex_);
        if (!index_) load(sources);
    }

  private:
    void load(const Sources& sources);
    void follow();

    std::mutex mutex_;
    Sources sources_;
    std::optional<HistoryIndex> index_;
    std::vector<std::string> executables_;
    std::vector<FollowedFile> files_;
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
