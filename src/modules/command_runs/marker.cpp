/*
 * Finds the last marker in a run's output and splits there: the output before it, and the
 * directory on the rest of its line. Without a marker the captured bytes come back unchanged.
 */
#include "modules/command_runs/marker.hpp"

#include <string_view>

#include "base/text.hpp"

namespace tavro::command_runs {

MarkerCut cut_marker(const std::string& captured, bool truncated, const std::string& tail,
                     uint64_t total, const std::string& marker) {
    std::optional<uint64_t> at;
    std::string_view after;
    auto find_in = [&](std::string_view bytes, uint64_t offset) {
        const size_t i = bytes.rfind(marker);
        if (i == std::string_view::npos) return false;
        at = offset + i;
        after = bytes.substr(i + marker.size());
        return true;
    };
    // Past the cap only the tail has the stream's end.
    if (!truncated || !find_in(tail, total - tail.size())) find_in(captured, 0);
    if (!at) return {captured, std::nullopt};

    MarkerCut cut;
    // With 100 bytes captured, a 50-byte tail and 300 in all, a marker at 10 in the tail lies at
    // 260: past the capture, so all 100 bytes stay, line feeds included.
    const bool whole = *at <= captured.size();
    cut.stdout_bytes = captured.substr(0, whole ? static_cast<size_t>(*at) : captured.size());
    if (whole) {
        while (!cut.stdout_bytes.empty() && cut.stdout_bytes.back() == '\n') {
            cut.stdout_bytes.pop_back();
        }
    }
    const auto line_end = after.find('\n');
    if (line_end != std::string_view::npos) after = after.substr(0, line_end);
    cut.reported = std::string(text::trim(after));
    return cut;
}

}  // namespace tavro::command_runs
