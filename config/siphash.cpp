/*
 * Computes keyed SipHash values of 64 or 128 bits with selectable round counts. Both entry points
 * run the message through absorb(), then mix a constant into the state and run the finalization
 * rounds. The 128-bit form takes a second output after further rounds.
 */
#include "config/siphash.hpp"

#include <cstring>

namespace tavro::config {
namespace {

inline uint64_t rotl(uint64_t x, int b) {
    // b must lie between 1 and 63, as shifting by 64 is undefined.
    return (x << b) | (x >> (64 - b));
}

inline uint64_t load_le64(const unsigned char* p) {
    uint64_t v = 0;
    // Starts at the highest byte, so the result is little-endian on every host.
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

struct State {
    uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
    void rounds(int n) {
        for (int i = 0; i < n; ++i) round();
    }
    uint64_t sum() const { return v0 ^ v1 ^ v2 ^ v3; }
};

// Initialisation and compression of the whole message, the length byte included.
State absorb(int c_rounds, uint64_t k0, uint64_t k1, std::string_view data, bool wide) {
    State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
            k1 ^ 0x7465646279746573ULL};
    // Separates the 128-bit variant from the 64-bit one.
    if (wide) s.v1 ^= 0xee;

    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    const size_t n = data.size();
    const size_t whole = n & ~size_t{7};
    for (size_t i = 0; i < whole; i += 8) {
        uint64_t m = load_le64(p + i);
        s.v3 ^= m;
        s.rounds(c_rounds);
        s.v0 ^= m;
    }
    unsigned char tail[8] = {};
    std::memcpy(tail, p + whole, n - whole);
    // At most seven bytes remain, leaving the top byte for the length: 13 bytes give one whole
    // block, five tail bytes and 13 on top.
    uint64_t last = load_le64(tail) | (static_cast<uint64_t>(n & 0xff) << 56);
    s.v3 ^= last;
    s.rounds(c_rounds);
    s.v0 ^= last;
    return s;
}

}  // namespace

uint64_t siphash64(int c_rounds, int d_rounds, uint64_t k0, uint64_t k1, std::string_view data) {
    State s = absorb(c_rounds, k0, k1, data, false);
    s.v2 ^= 0xff;
    s.rounds(d_rounds);
    return s.sum();
}

Hash128 siphash128(int c_rounds, int d_rounds, uint64_t k0, uint64_t k1, std::string_view data) {
    State s = absorb(c_rounds, k0, k1, data, true);
    Hash128 h;
    s.v2 ^= 0xee;
    s.rounds(d_rounds);
    h.lower = s.sum();
    // Continues from the state behind the lower word, so the order matters.
    s.v1 ^= 0xdd;
    s.rounds(d_rounds);
    h.upper = s.sum();
    return h;
}

}  // namespace tavro::config
