#pragma once
// Answers the terminal queries that a shell sends before the view is attached (device
// attributes, the first cursor-position request) and removes them from the output.
#include <cstddef>
#include <string>
#include <string_view>

namespace tavro::pty {

inline constexpr std::string_view kPrimaryDeviceAttributes = "\x1b[?1;2c";
inline constexpr std::string_view kSecondaryDeviceAttributes = "\x1b[>0;276;0c";
inline constexpr std::string_view kCursorPositionReport = "\x1b[1;1R";

// A CSI sequence is held until its final byte, but never beyond this many bytes.
inline constexpr size_t kMaxHeldSequence = 256;

// One per session, fed every output block in order, so sequences split across reads are
// still recognised. Pure: answers are returned, not written.
class QueryFilter {
  public:
    // Appends the bytes to forward to `out` and the answers for the terminal's input to
    // `answers`.
    void filter(std::string_view block, std::string& out, std::string& answers);

    // Bytes of an unfinished sequence (dropped when the stream ends).
    size_t held() const { return seq_.size(); }

  private:
    enum class State { Normal, Escape, Csi };

    void finish_csi(std::string& out, std::string& answers, size_t block_out_start);

    State state_ = State::Normal;
    std::string seq_;
    bool answered_cpr_ = false;
    bool output_seen_ = false;
};

}  // namespace tavro::pty
