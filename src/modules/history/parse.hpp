#pragma once
// The shells' history files, read as data: zsh (plain and extended, metafied bytes), bash (with
// and without "#<time>" lines) and fish (its YAML-like records), merged into one list.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::history {

struct HistoryEntry {
    std::string command;    // trimmed, never empty, unique within a list
    int64_t last_used = 0;  // Unix seconds of the latest known use; 0 when unknown
    uint32_t count = 0;     // uses: occurrences in the files plus recorded submissions
    bool operator==(const HistoryEntry&) const = default;
};

// One command as a file gave it, before merging.
struct Pushed {
    std::string command;
    int64_t time = 0;
    bool operator==(const Pushed&) const = default;
};

// A signed decimal: an optional '+' or '-', then digits only, within 64 bits.
std::optional<int64_t> parse_i64(std::string_view s);

// Each parser trims the commands it finds and leaves out empty ones.
std::vector<Pushed> parse_zsh(std::string_view bytes);
std::vector<Pushed> parse_bash(std::string_view text);
std::vector<Pushed> parse_fish(std::string_view text);

// One entry per distinct text: its occurrences and its latest time (never below 0), ordered
// newest first, then most used.
std::vector<HistoryEntry> merge(const std::vector<Pushed>& pushed);

// The list order: `last_used` descending, then `count` descending; equal entries keep their order.
void sort_entries(std::vector<HistoryEntry>& entries);

}  // namespace tavro::history
