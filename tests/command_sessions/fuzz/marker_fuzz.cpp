// Fuzz target of the shell session's marker cutter: a run's output of any bytes, captured whole
// or cut at the cap with its tail kept aside, with the marker anywhere. What stays is the part of
// the output before the marker, and the reported folder is one trimmed line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_input.hpp"
#include "modules/command_runs/marker.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tavro::fuzz::Input in(data, size);
    const std::string marker = "__TAVRO_CWD_" + in.pick(4, "0123456789abcdef") + "__";
    // The stream: pieces of text and markers, the way a command and the trailer write them.
    std::string stream;
    while (!in.empty() && stream.size() < 4096) {
        if (in.below(4) == 0) {
            stream += marker;
        } else {
            stream += in.bytes(
                64, [](char) { return true; }, ' ');
        }
    }
    const bool truncated = in.flip();
    const size_t cap = truncated ? in.below(stream.size() + 1) : stream.size();
    const size_t tail_len = truncated ? in.below(stream.size() + 1) : 0;
    const std::string captured = stream.substr(0, cap);
    const std::string tail = stream.substr(stream.size() - tail_len);

    const auto cut =
        tavro::command_runs::cut_marker(captured, truncated, tail, stream.size(), marker);
    check(captured.starts_with(cut.stdout_bytes));
    if (cut.reported) {
        check(cut.reported->find('\n') == std::string::npos);
        check(stream.find(marker) != std::string::npos);
    } else {
        check(cut.stdout_bytes == captured);
    }
    // A whole capture: the output ends where the last marker starts (line feeds before it off).
    if (!truncated && cut.reported) {
        const size_t at = stream.rfind(marker);
        std::string before = stream.substr(0, at);
        while (!before.empty() && before.back() == '\n') before.pop_back();
        check(cut.stdout_bytes == before);
    }
    return 0;
}
