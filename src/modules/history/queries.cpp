// The queries over the list: the plain functions over a vector, and the index that answers as
// they do on histories of a million lines.
#include "modules/history/history.hpp"

#include <algorithm>
#include <bit>
#include <map>
#include <ranges>
#include <set>

#include "base/text.hpp"

namespace tavro::history {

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

// The command that best completes `line` among `entries`, a range of entries in list order.
template <class Entries>
std::optional<std::string> best_completion(const Entries& entries, std::string_view line) {
    if (line.empty()) return std::nullopt;
    const HistoryEntry* best = nullptr;
    for (const HistoryEntry& e : entries) {
        if (completes_better(e, line, best)) best = &e;
    }
    if (!best) return std::nullopt;
    return best->command;
}

// The first words that start with `prefix` in their ranked order (`ranked`: word and total),
// then the executables that do, each name once.
template <class Ranked>
std::vector<std::string> names_by_rank(const Ranked& ranked,
                                       const std::vector<std::string>& executables,
                                       std::string_view prefix, uint64_t limit) {
    std::vector<std::string> out;
    std::set<std::string_view> emitted;
    // The limit is checked after each name, so a limit of 0 still gives one.
    auto add = [&](std::string_view name) {
        if (!name.starts_with(prefix) || !emitted.insert(name).second) return false;
        out.emplace_back(name);
        return out.size() >= limit;
    };
    for (const auto& [word, total] : ranked) {
        if (add(word)) return out;
    }
    for (const auto& name : executables) {
        if (add(name)) return out;
    }
    return out;
}

}  // namespace

std::optional<std::string> suggest(const std::vector<HistoryEntry>& entries,
                                   std::string_view line) {
    return best_completion(entries, line);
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
    return names_by_rank(ranked, executables, prefix, limit);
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
    auto item = [this](uint32_t n) -> const HistoryEntry& { return items_[n]; };
    return best_completion(order_ | std::views::transform(item), line);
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
    return names_by_rank(ranked_, executables, prefix, limit);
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

}  // namespace tavro::history
