#pragma once
// The figures a benchmark prints, also as one JSON line each, appended to the file named by
// TAVRO_BENCH_RESULTS (nothing when it is unset). bench/table.mjs prints them as one table.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace tavro::bench {

// What a figure is set beside: a tool measured in the same run. `value` is empty when the tool
// could not run; `note` then says why.
struct Reference {
    // Default member initializers: a figure names only the fields it has.
    std::string name{};
    std::optional<double> value{};
    std::string note{};
};

struct Figure {
    // A stable key, e.g. "search.list"; "base:variant" where one figure is measured several
    // ways (patterns, set-ups).
    std::string id{};
    std::string figure{};  // what was measured, for people
    std::optional<double> tavro{};
    std::string unit{};
    std::optional<Reference> ref{};
    // Tavro beside the reference as the benchmark itself computes it (e.g. a median of
    // per-round ratios); otherwise the table divides the two figures.
    std::optional<double> ratio{};
    std::string note{};
};

namespace detail {

inline std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (const unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

inline std::string number(const std::optional<double>& v) {
    if (!v || !std::isfinite(*v)) return "null";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", *v);
    return buf;
}

}  // namespace detail

inline void record(const Figure& f) {
    const char* path = std::getenv("TAVRO_BENCH_RESULTS");
    if (!path || !*path) return;
    using detail::number;
    using detail::quoted;
    std::string line = "{\"id\":" + quoted(f.id) + ",\"figure\":" + quoted(f.figure) +
                       ",\"tavro\":" + number(f.tavro) + ",\"unit\":" + quoted(f.unit);
    if (f.ref) {
        line += ",\"reference\":" + quoted(f.ref->name) + ",\"ref\":" + number(f.ref->value);
        if (!f.ref->note.empty()) line += ",\"refNote\":" + quoted(f.ref->note);
    }
    if (f.ratio) line += ",\"ratio\":" + number(f.ratio);
    if (!f.note.empty()) line += ",\"note\":" + quoted(f.note);
    line += "}\n";
    // One write per line in append mode: benchmarks run one after another, but a line is never
    // split either way.
    if (FILE* out = std::fopen(path, "a")) {
        std::fwrite(line.data(), 1, line.size(), out);
        std::fclose(out);
    }
}

}  // namespace tavro::bench
