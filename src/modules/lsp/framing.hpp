#pragma once
// Language-server message framing: header lines, a blank line, and a body whose length in
// bytes the Content-Length header gives. Decoding runs on each session's reader thread;
// encoding on every lsp_send.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::lsp {

// Largest body accepted: a length equal to it passes, one byte more ends the session.
inline constexpr size_t kMaxBodyBytes = 64u << 20;
// Largest header block: a server that never sends the blank line must not grow memory
// without bound. Real servers send one or two short lines.
inline constexpr size_t kMaxHeaderBytes = 8192;
// How much a body's buffer is given up front; the rest grows as the bytes arrive, so an
// announced length costs memory only once the server actually sends it.
inline constexpr size_t kBodyReserveStep = 1u << 20;

struct LspFrameError {
    enum class Kind { MissingLength, InvalidLength, LengthOverCap, BodyNotUtf8, HeaderTooLarge };
    Kind kind;
    std::string detail;  // the length text (invalid), or the length (over the cap)
    std::string message() const;
};

// Cuts a byte stream into message bodies. Bytes go in through prepare/commit (a read straight
// into the decoder) or append; decode() then hands out every body completed so far.
class LspFrameDecoder {
  public:
    LspFrameDecoder();

    // Writable room for the next read, at most `max` bytes (never empty for max > 0). While
    // a body is being received the room lies in that body, so a large body is read in place.
    std::span<char> prepare(size_t max);
    // Marks `n` bytes of the room given by prepare as filled.
    void commit(size_t n);
    void append(std::string_view bytes);

    // Moves every complete body into `out`, in order. On an error the decoder is spent: the
    // stream cannot be resynchronized.
    std::optional<LspFrameError> decode(std::vector<std::string>& out);

    // Bytes held: buffered and not yet consumed, plus a body in progress.
    size_t buffered() const;

  private:
    std::optional<LspFrameError> parse_header(std::string_view block, size_t& length);
    void compact();

    std::string buf_;  // bytes [start_, end_) are unconsumed
    size_t start_ = 0;
    size_t end_ = 0;
    bool header_seen_ = false;
    // No header: offset (from start_) where the terminator search resumes.
    // Header seen: the body's length.
    size_t position_ = 0;
    // A body too large for the buffer is received here, then moved out whole.
    std::string body_;
    size_t body_filled_ = 0;
    bool in_body_ = false;
    // The body is checked as it arrives, while the bytes are still in cache: the checked
    // prefix ends on a character boundary.
    size_t body_checked_ = 0;
    bool body_bad_ = false;
    void check_body(size_t end);
};

// "Content-Length: {}\r\n\r\n" with the message's length in bytes, then the message.
std::string encode_frame(std::string_view message);

}  // namespace tavro::lsp
