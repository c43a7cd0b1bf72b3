#pragma once
// SipHash with a selectable number of compression and finalization rounds. The asset table's
// perfect-hash maps use SipHash-1-3 in its 128-bit form; SipHash-2-4 is here for checking
// against the published vectors.
#include <cstdint>
#include <string_view>

namespace tavro::config {

struct Hash128 {
    uint64_t lower = 0;  // the first output word
    uint64_t upper = 0;  // the second output word
};

// 64-bit output.
uint64_t siphash64(int c_rounds, int d_rounds, uint64_t k0, uint64_t k1, std::string_view data);

// 128-bit output.
Hash128 siphash128(int c_rounds, int d_rounds, uint64_t k0, uint64_t k1, std::string_view data);

inline Hash128 siphash13_128(uint64_t k0, uint64_t k1, std::string_view data) {
    return siphash128(1, 3, k0, k1, data);
}

}  // namespace tavro::config
