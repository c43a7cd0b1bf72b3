#pragma once
// The trailer's marker line cut out of a shell session run's standard output.
#include <cstdint>
#include <optional>
#include <string>

namespace tavro::command_runs {

// What a run's standard output says once the trailer's line is cut out of it.
struct MarkerCut {
    std::string stdout_bytes;             // before the marker, trailing line feeds removed
    std::optional<std::string> reported;  // the directory after it, trimmed
};
// `captured`: the first bytes of the stream (all of it unless `truncated`); `tail`: its last
// bytes, `total` long in all. The last marker of the whole stream counts, also past the cap.
MarkerCut cut_marker(const std::string& captured, bool truncated, const std::string& tail,
                     uint64_t total, const std::string& marker);

}  // namespace tavro::command_runs
