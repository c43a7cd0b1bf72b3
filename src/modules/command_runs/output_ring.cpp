/*
 * Keeps the newest bytes of a stream, up to a limit, in a circular buffer. push_output makes room
 * by moving the head past the oldest bytes, then append grows the buffer if needed and copies
 * behind the newest. Bytes are addressed by their offset in the whole stream, so read_from can
 * serve a caller who continues where it left off.
 */
#include "modules/command_runs/output_ring.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tavro::command_runs {

namespace {

constexpr size_t kInitialCapacity = 64 * 1024;

uint64_t saturating_add(uint64_t a, uint64_t b) {
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                        : a + b;
}

}  // namespace

OutputRing::OutputRing(size_t limit) : limit_(limit) {
    buf_.resize(std::min(kInitialCapacity, limit_));
}

void OutputRing::push_output(std::string_view chunk) {
    const size_t n = chunk.size();
    total_ = saturating_add(total_, n);
    // With a limit of 10 and 4 bytes held, a chunk of 13 drops 4 + 3 = 7 and leaves its last 10.
    if (n >= limit_) {
        dropped_ = saturating_add(dropped_, size_ + (n - limit_));
        head_ = 0;
        size_ = 0;
        append(chunk.substr(n - limit_));
        return;
    }
    if (size_ + n > limit_) {
        const size_t excess = size_ + n - limit_;
        drop_front(excess);
        dropped_ = saturating_add(dropped_, excess);
    }
    append(chunk);
}

void OutputRing::drop_front(size_t n) {
    head_ = buf_.empty() ? 0 : (head_ + n) % buf_.size();
    size_ -= n;
}

void OutputRing::grow(size_t need) {
    if (need <= buf_.size()) return;
    // At least 1, since doubling 0 gets nowhere. push_output keeps `need` within the limit, so the
    // capped doubling ends.
    size_t cap = std::max<size_t>(buf_.size(), 1);
    while (cap < need) cap = std::min(cap * 2, limit_);
    std::vector<char> next(cap);
    // Unrolled oldest first, so the ring starts at 0 again.
    const size_t first = std::min(size_, buf_.size() - head_);
    if (size_) {
        std::memcpy(next.data(), buf_.data() + head_, first);
        std::memcpy(next.data() + first, buf_.data(), size_ - first);
    }
    buf_ = std::move(next);
    head_ = 0;
}

void OutputRing::append(std::string_view bytes) {
    // Also keeps the modulo below from dividing by zero when the limit is 0.
    if (bytes.empty()) return;
    grow(size_ + bytes.size());
    const size_t cap = buf_.size();
    size_t tail = (head_ + size_) % cap;
    size_t first = std::min(bytes.size(), cap - tail);
    std::memcpy(buf_.data() + tail, bytes.data(), first);
    std::memcpy(buf_.data(), bytes.data() + first, bytes.size() - first);
    size_ += bytes.size();
}

std::string OutputRing::read_from(std::optional<uint64_t> since) const {
    const uint64_t begin = start();
    // An offset already dropped, or none, starts at the oldest byte held; one at or past the end
    // gives an empty string.
    const uint64_t skip = since && *since >= begin ? *since - begin : 0;
    if (skip >= size_) return {};
    const size_t from = static_cast<size_t>(skip);
    std::string out(size_ - from, '\0');
    const size_t cap = buf_.size();
    const size_t pos = (head_ + from) % cap;
    const size_t first = std::min(out.size(), cap - pos);
    std::memcpy(out.data(), buf_.data() + pos, first);
    std::memcpy(out.data() + first, buf_.data(), out.size() - first);
    return out;
}

}  // namespace tavro::command_runs
