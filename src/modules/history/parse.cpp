/*
 * Turns the raw text of each shell's history file into a flat list of commands with times, and
 * folds such a list into one ranked list. Each parser splits its input into lines, rebuilds
 * commands that were escaped or continued, and passes them through push, which trims them and
 * drops blanks. Parsers keep file order and repeats; merge does the counting and sorting. A
 * missing time becomes 0, and no parser reports failure.
 */
#include "modules/history/parse.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "base/text.hpp"

namespace tavro::history {

namespace {

// Lines split at LF, one CR before each LF dropped. The text after the last LF is a line too
// (empty when the text ends with LF).
std::vector<std::string_view> physical_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t at = 0;
    while (true) {
        const size_t nl = text.find('\n', at);
        if (nl == std::string_view::npos) {
            lines.push_back(text.substr(at));
            return lines;
        }
        size_t end = nl;
        // The end > at test keeps an empty line from looking at the byte before it, which at the
        // start of the text does not exist.
        if (end > at && text[end - 1] == '\r') --end;
        lines.push_back(text.substr(at, end - at));
        at = nl + 1;
    }
}

void push(std::vector<Pushed>& out, std::string_view command, int64_t time) {
    const auto trimmed = text::trim_unicode(command);
    if (!trimmed.empty()) out.push_back({std::string(trimmed), time});
}

// Undoes zsh's metafied bytes: 0x83 marks that the next byte was XORed with 0x20, so 0x83 0xA3
// gives back 0x83. A 0x83 with nothing after it is kept.
std::string unmetafy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (static_cast<unsigned char>(bytes[i]) == 0x83 && i + 1 < bytes.size()) {
            out.push_back(static_cast<char>(bytes[++i] ^ 0x20));
        } else {
            out.push_back(bytes[i]);
        }
    }
    return out;
}

size_t trailing_backslashes(std::string_view line) {
    size_t n = 0;
    while (n < line.size() && line[line.size() - 1 - n] == '\\') ++n;
    return n;
}

// zsh's history lines: ": <start>:<elapsed>;<command>" or the command alone.
void push_zsh_line(std::vector<Pushed>& out, std::string line) {
    while (!line.empty() && line.back() == '\n') line.pop_back();
    std::string_view view = line;
    if (view.starts_with(": ")) {
        // The first semicolon ends the header, so later ones stay in the command: ":
        // 1700000000:5;a; b" gives time 1700000000 and command "a; b". Without a semicolon the
        // whole line is the command.
        const size_t semi = view.find(';', 2);
        if (semi != std::string_view::npos) {
            const auto meta = view.substr(2, semi - 2);
            const auto start = text::trim(meta.substr(0, meta.find(':')));
            push(out, view.substr(semi + 1), parse_i64(start).value_or(0));
            return;
        }
    }
    push(out, view, 0);
}

// fish escapes: "\\" a backslash, "\n" a line feed, any other escaped character itself; a
// backslash at the very end stays.
std::string fish_unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out.push_back(s[i]);
            continue;
        }
        const char next = s[++i];
        out.push_back(next == 'n' ? '\n' : next);
    }
    return out;
}

}  // namespace

std::optional<int64_t> parse_i64(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    const auto magnitude = text::parse_unsigned<uint64_t>(s);
    if (!magnitude) return std::nullopt;
    constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (negative) {
        // The lowest int64_t has magnitude kMax + 1, which does not fit a positive int64_t, so it
        // is returned directly instead of being cast and negated.
        if (*magnitude > kMax + 1) return std::nullopt;
        return *magnitude == kMax + 1 ? std::numeric_limits<int64_t>::min()
                                      : -static_cast<int64_t>(*magnitude);
    }
    if (*magnitude > kMax) return std::nullopt;
    return static_cast<int64_t>(*magnitude);
}

std::vector<Pushed> parse_zsh(std::string_view bytes) {
    // Unmetafy must come first: a marker can sit inside a multi-byte character, and the UTF-8
    // repair would replace those bytes. The lines below are views into this string.
    const std::string decoded = text::utf8_lossy(unmetafy(bytes));
    std::vector<Pushed> out;
    std::string logical;
    bool open = false;  // `logical` holds the start of a line still being continued
    for (const auto line : physical_lines(decoded)) {
        if (line.empty()) {
            if (open) push_zsh_line(out, std::move(logical));
            logical.clear();
            open = false;
            continue;
        }
        // Backslashes pair up, so only an odd run continues the line: one at the end joins the
        // next line, two are an escaped backslash and end the command.
        if (trailing_backslashes(line) % 2 == 1) {
            logical.append(line.substr(0, line.size() - 1));
            logical.push_back('\n');
            open = true;
            continue;
        }
        logical.append(line);
        push_zsh_line(out, std::move(logical));
        logical.clear();
        open = false;
    }
    // Still open only when the text stops on a continued line with no final LF; otherwise the
    // empty last line has already pushed it.
    if (open && !logical.empty()) push_zsh_line(out, std::move(logical));
    return out;
}

std::vector<Pushed> parse_bash(std::string_view text) {
    std::vector<Pushed> out;
    int64_t pending = 0;
    for (const auto line : physical_lines(text)) {
        if (line.empty()) continue;
        if (line.front() == '#') {
            if (const auto time = parse_i64(text::trim(line.substr(1)))) {
                pending = *time;
                continue;
            }
        }
        push(out, line, pending);
        pending = 0;
    }
    return out;
}

std::vector<Pushed> parse_fish(std::string_view text) {
    std::vector<Pushed> out;
    // A command waits here until its "when: " line or the next "- cmd: " shows that it has no
    // time.
    std::optional<std::string> pending;
    for (const auto line : physical_lines(text)) {
        if (line.starts_with("- cmd: ")) {
            if (pending) push(out, *pending, 0);
            pending = fish_unescape(line.substr(7));
            continue;
        }
        const auto trimmed = text::trim(line);
        if (trimmed.starts_with("when: ") && pending) {
            push(out, *pending, parse_i64(text::trim(trimmed.substr(6))).value_or(0));
            pending.reset();
        }
    }
    if (pending) push(out, *pending, 0);
    return out;
}

std::vector<HistoryEntry> merge(const std::vector<Pushed>& pushed) {
    std::vector<HistoryEntry> entries;
    // The keys view the strings in `pushed`, which stay put; views into `entries` could dangle
    // when that vector grows.
    std::unordered_map<std::string_view, size_t> index;
    index.reserve(pushed.size());
    for (const auto& p : pushed) {
        auto [it, fresh] = index.try_emplace(p.command, entries.size());
        if (fresh) entries.push_back({p.command, 0, 0});
        auto& e = entries[it->second];
        if (e.count < std::numeric_limits<uint32_t>::max()) ++e.count;
        e.last_used = std::max(e.last_used, p.time);
    }
    sort_entries(entries);
    return entries;
}

void sort_entries(std::vector<HistoryEntry>& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.last_used != b.last_used ? a.last_used > b.last_used : a.count > b.count;
    });
}

}  // namespace tavro::history
