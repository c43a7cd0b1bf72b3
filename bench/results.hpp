#pragma once
// The figures a benchmark prints, also as one JSON line each, appended to the file named by
// TAVRO_BENCH_RESULTS (nothing when it is unset). bench/table.mjs prints them as one table.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "base/json.hpp"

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

inline Json number(const std::optional<double>& v) {
    return v && std::isfinite(*v) ? Json(*v) : Json(nullptr);
}

}  // namespace detail

inline void record(const Figure& f) {
    const char* path = std::getenv("TAVRO_BENCH_RESULTS");
    if (!path || !*path) return;
    using detail::number;
    Json line = {{"id", f.id}, {"figure", f.figure}, {"tavro", number(f.tavro)}, {"unit", f.unit}};
    if (f.ref) {
        line["reference"] = f.ref->name;
        line["ref"] = number(f.ref->value);
        if (!f.ref->note.empty()) line["refNote"] = f.ref->note;
    }
    if (f.ratio) line["ratio"] = number(f.ratio);
    if (!f.note.empty()) line["note"] = f.note;
    const std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    // One write per line in append mode: benchmarks run one after another, but a line is never
    // split either way.
    if (FILE* out = std::fopen(path, "a")) {
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
    }
}

}  // namespace tavro::bench
