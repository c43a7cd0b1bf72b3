#pragma once
// The newest output of a background job, both streams together, addressed by byte offsets from
// the start of everything the job printed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::command_runs {

inline constexpr size_t kJobOutputLimit = 4 * 1024 * 1024;

class OutputRing {
  public:
    explicit OutputRing(size_t limit = kJobOutputLimit);

    // Appends a chunk, evicting the oldest bytes beyond the limit.
    void push_output(std::string_view chunk);

    size_t held() const { return size_; }
    uint64_t total() const { return total_; }
    uint64_t dropped() const { return dropped_; }
    // Offset of the oldest byte still held.
    uint64_t start() const { return total_ >= size_ ? total_ - size_ : 0; }

    // The held bytes from offset `since` on; everything held when `since` is absent or points
    // into evicted output; nothing when it lies beyond what was printed.
    std::string read_from(std::optional<uint64_t> since) const;

  private:
    void drop_front(size_t n);
    void append(std::string_view bytes);
    void grow(size_t need);

    std::vector<char> buf_;  // ring storage; grows up to the limit
    size_t head_ = 0;        // index of the oldest byte
    size_t size_ = 0;
    size_t limit_;
    uint64_t total_ = 0;
    uint64_t dropped_ = 0;
};

}  // namespace tavro::command_runs
