#pragma once
// Reads a fuzzer's bytes as a stream of choices, so that a harness can build well-formed input
// of its own from them; past the end every choice is the smallest.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavro::fuzz {

class Input {
  public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    // A number in [0, n).
    size_t below(size_t n) {
        if (n <= 1) return 0;
        size_t v = byte();
        if (n > 256) v = v << 8 | byte();
        return v % n;
    }
    bool flip() { return byte() & 1; }
    // Up to `max` bytes; `ok` filters them (a refused byte is replaced by `instead`).
    template <typename Ok>
    std::string bytes(size_t max, Ok ok, char instead) {
        const size_t n = below(max + 1);
        std::string out;
        for (size_t i = 0; i < n && !empty(); ++i) {
            const char c = static_cast<char>(byte());
            out.push_back(ok(c) ? c : instead);
        }
        return out;
    }
    // Up to `max` characters, each taken from `alphabet`.
    std::string pick(size_t max, std::string_view alphabet) {
        const size_t n = below(max + 1);
        std::string out;
        for (size_t i = 0; i < n; ++i) out.push_back(alphabet[below(alphabet.size())]);
        return out;
    }
    std::string_view rest() {
        const auto r = std::string_view(reinterpret_cast<const char*>(data_) + at_, size_ - at_);
        at_ = size_;
        return r;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

}  // namespace tavro::fuzz
