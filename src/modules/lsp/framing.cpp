/*
 * Cuts an incoming byte stream into message bodies and puts the length header in front of outgoing
 * ones. Bytes enter through prepare and commit, which fill the shared buffer or, for a large body,
 * a string of its own. The decode loop then moves between three states: searching for the blank
 * line, waiting for a body inside the shared buffer, and waiting for a body in its own string.
 * Each finished body resets the state to the header search, so one call can hand out several
 * messages.
 */
#include "modules/lsp/framing.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "base/text.hpp"

namespace tavro::lsp {

namespace {

constexpr size_t kInitialBuffer = 8192;

// Sets the size without clearing new bytes where the library can: they are read over anyway.
void grow_uninitialized(std::string& s, size_t n) {
#if defined(__cpp_lib_string_resize_and_overwrite)
    // Bytes already there are kept, the new ones have no defined value. So size() is only room:
    // end_ and body_filled_ say how much of it is real data.
    s.resize_and_overwrite(n, [](char*, size_t len) { return len; });
#else
    s.resize(n);
#endif
}
// A body with more than this still to come is received in a buffer of its own.
constexpr size_t kInPlaceBody = 4096;

bool iequals_content_length(std::string_view name) {
    return text::iequals_ascii(name, "content-length");
}

}  // namespace

std::string LspFrameError::message() const {
    switch (kind) {
        case Kind::MissingLength:
            return "lsp frame missing Content-Length header";
        case Kind::InvalidLength:
            return fmt::format("lsp frame invalid Content-Length: {}", detail);
        case Kind::LengthOverCap:
            return fmt::format("lsp frame Content-Length {} exceeds cap {}", detail, kMaxBodyBytes);
        case Kind::BodyNotUtf8:
            return "lsp frame payload is not valid UTF-8";
        case Kind::HeaderTooLarge:
            return fmt::format("lsp frame header exceeds {} bytes without a blank line",
                               kMaxHeaderBytes);
    }
    return "lsp frame error";
}

LspFrameDecoder::LspFrameDecoder() {
    grow_uninitialized(buf_, kInitialBuffer);
}

size_t LspFrameDecoder::buffered() const {
    // No byte counts twice: decode empties the shared buffer when it moves a body to its own
    // string, and nothing is added to the buffer until that body is full.
    return (end_ - start_) + body_filled_;
}

void LspFrameDecoder::compact() {
    if (start_ == 0) return;
    // Source and target may overlap, hence memmove. position_ is counted from start_, so it needs
    // no correction.
    if (end_ > start_) std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
}

std::span<char> LspFrameDecoder::prepare(size_t max) {
    // A body that is full but not yet taken by decode gets no more bytes; those belong to the next
    // message and go to the shared buffer.
    if (in_body_ && body_filled_ < position_) {
        // A 5 MiB body starts with 1 MiB of room and grows to 2, 4 and then 5 MiB, cut off by its
        // length.
        if (body_filled_ == body_.size()) {
            // Grow with what arrives: doubling, at least a step, never past the length.
            const size_t grown = body_.size() + std::max(body_.size(), kBodyReserveStep);
            grow_uninitialized(body_, std::min(position_, grown));
        }
        // Ending the room at the body's length keeps a read from running into the next header. It
        // can be shorter than max, so callers must use the size returned.
        return {body_.data() + body_filled_, std::min(max, body_.size() - body_filled_)};
    }
    // Moving the unconsumed bytes to the front may free enough room; the buffer grows only when it
    // does not.
    if (buf_.size() - end_ < max) {
        compact();
        if (buf_.size() - end_ < max)
            grow_uninitialized(buf_, std::max(buf_.size() * 2, end_ + max));
    }
    return {buf_.data() + end_, max};
}

void LspFrameDecoder::commit(size_t n) {
    if (in_body_ && body_filled_ < position_) {
        body_filled_ += n;
        // Stop short of a character cut by the read; it is checked with the next one.
        size_t end = body_filled_;
        // Looks back at most three bytes for the lead byte of an unfinished character. With a tail
        // of E2 82, k=1 is a continuation byte and k=2 a lead byte of a three-byte character; 2 <
        // 3, so both are left for the next check.
        for (size_t k = 1; k <= 3 && k <= end - body_checked_; ++k) {
            const auto c = static_cast<unsigned char>(body_[end - k]);
            if ((c & 0xC0) == 0x80) continue;
            if (c >= 0xC0) {
                const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
                if (k < len) end -= k;
            }
            break;
        }
        check_body(end);
    } else {
        end_ += n;
    }
}

void LspFrameDecoder::check_body(size_t end) {
    if (end <= body_checked_) return;
    // After the first bad stretch the rest is not examined, but decode reports the error only when
    // the whole body has arrived.
    if (!body_bad_ &&
        !text::is_valid_utf8(std::string_view(body_.data() + body_checked_, end - body_checked_))) {
        body_bad_ = true;
    }
    body_checked_ = end;
}

void LspFrameDecoder::append(std::string_view bytes) {
    while (!bytes.empty()) {
        // The room may be smaller than asked for, so each round copies what fits and asks again.
        auto room = prepare(bytes.size());
        const size_t n = std::min(room.size(), bytes.size());
        std::memcpy(room.data(), bytes.data(), n);
        commit(n);
        bytes.remove_prefix(n);
    }
}

// Reads lines until the first Content-Length; later lines, even a second length, are not looked
// at. The block comes without its closing blank line, so its last line has no newline.
std::optional<LspFrameError> LspFrameDecoder::parse_header(std::string_view block, size_t& length) {
    for (;;) {
        const size_t nl = block.find('\n');
        std::string_view line = block.substr(0, nl);
        if (!text::is_valid_utf8(line))
            return LspFrameError{LspFrameError::Kind::MissingLength, {}};
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos &&
            iequals_content_length(text::trim(line.substr(0, colon)))) {
            const std::string_view value = text::trim(line.substr(colon + 1));
            const auto n = text::parse_unsigned<uint64_t>(value, text::Plus::Allow);
            if (!n) return LspFrameError{LspFrameError::Kind::InvalidLength, std::string(value)};
            // Compared as 64 bits before the cast, so no large value can be cut down to one that
            // passes. 67108864 is accepted, 67108865 is not.
            if (*n > kMaxBodyBytes) {
                return LspFrameError{LspFrameError::Kind::LengthOverCap, std::to_string(*n)};
            }
            length = static_cast<size_t>(*n);
            return std::nullopt;
        }
        if (nl == std::string_view::npos) break;
        block.remove_prefix(nl + 1);
    }
    return LspFrameError{LspFrameError::Kind::MissingLength, {}};
}

std::optional<LspFrameError> LspFrameDecoder::decode(std::vector<std::string>& out) {
    for (;;) {
        if (in_body_) {
            if (body_filled_ < position_) return std::nullopt;
            body_.resize(position_);
            // Checks the bytes commit held back. A body ending in the middle of a character fails
            // here.
            check_body(position_);
            if (body_bad_) return LspFrameError{LspFrameError::Kind::BodyNotUtf8, {}};
            out.push_back(std::move(body_));
            // A moved-from string has no specified content, and prepare relies on the size of
            // body_.
            body_ = std::string();
            body_filled_ = 0;
            body_checked_ = 0;
            in_body_ = false;
            header_seen_ = false;
            position_ = 0;
            continue;
        }
        const char* const base = buf_.data() + start_;
        const size_t avail = end_ - start_;
        if (!header_seen_) {
            // Resume where the last search stopped; a terminator split across reads is found
            // because the search backs off three bytes.
            size_t found = std::string_view::npos;
            size_t from = position_;
            while (from + 4 <= avail) {
                // Leaving out the last three bytes means a carriage return found here has three
                // more bytes after it, so the comparison stays inside the data.
                const void* cr = std::memchr(base + from, '\r', avail - from - 3);
                if (!cr) break;
                const size_t at = static_cast<size_t>(static_cast<const char*>(cr) - base);
                if (std::memcmp(base + at, "\r\n\r\n", 4) == 0) {
                    found = at;
                    break;
                }
                from = at + 1;
            }
            if (found == std::string_view::npos) {
                // With 20 bytes ending in a cut terminator the next search starts at 17, where its
                // first byte may be.
                position_ = avail >= 3 ? avail - 3 : 0;
                if (position_ > kMaxHeaderBytes) {
                    return LspFrameError{LspFrameError::Kind::HeaderTooLarge, {}};
                }
                // With nothing left, the next read can start at the front without moving any
                // bytes.
                if (avail == 0) start_ = end_ = 0;
                return std::nullopt;
            }
            // One big read can bring an oversized header together with its terminator, which the
            // check above does not see.
            if (found > kMaxHeaderBytes)
                return LspFrameError{LspFrameError::Kind::HeaderTooLarge, {}};
            size_t length = 0;
            if (auto err = parse_header(std::string_view(base, found), length)) return err;
            start_ += found + 4;
            header_seen_ = true;
            position_ = length;
            continue;
        }
        // Header seen: position_ is the body's length.
        if (avail >= position_) {
            std::string_view body(base, position_);
            if (!text::is_valid_utf8(body))
                return LspFrameError{LspFrameError::Kind::BodyNotUtf8, {}};
            out.emplace_back(body);
            start_ += position_;
            header_seen_ = false;
            position_ = 0;
            continue;
        }
        // With 500 bytes here, a body of 10000 has 9500 to come and gets its own string; one of
        // 3000 has 2500 to come and stays.
        if (position_ - avail > kInPlaceBody) {
            // The rest of a large body is read straight into its own buffer.
            grow_uninitialized(body_, std::min(position_, std::max(avail, kBodyReserveStep)));
            std::memcpy(body_.data(), base, avail);
            body_filled_ = 0;
            body_checked_ = 0;
            body_bad_ = false;
            in_body_ = true;
            // Counts and checks the copied bytes as if just read. in_body_ must already be set, or
            // commit would advance end_ instead.
            commit(avail);
            start_ = end_ = 0;
        }
        return std::nullopt;
    }
}

std::string encode_frame(std::string_view message) {
    std::string frame;
    // The fixed header text takes 20 bytes, which leaves 12 for the digits.
    frame.reserve(message.size() + 32);
    fmt::format_to(std::back_inserter(frame), "Content-Length: {}\r\n\r\n", message.size());
    frame.append(message);
    return frame;
}

}  // namespace tavro::lsp
