/*
 * Turns bytes into Base64 text and back, one quantum at a time: three bytes pass through a 24-bit
 * integer and come out as four 6-bit symbols, or the reverse. Both directions rest on one alphabet
 * string, which encoding indexes directly and decoding reads through an inverse table built at
 * compile time. Decoding stops at the first fault and returns an error instead of partial output.
 */
#include "base/base64.hpp"

#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace tavro::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kInvalid = 0xFF;

// Entries start as kInvalid, not zero, because 0 is the value of 'A'. '=' stays kInvalid too,
// which is how decode notices padding in the wrong place.
constexpr std::array<uint8_t, 256> make_table() {
    std::array<uint8_t, 256> t{};
    for (auto& v : t) v = kInvalid;
    for (uint8_t i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = i;
    return t;
}
constexpr auto kTable = make_table();

Error invalid_symbol(unsigned char c, size_t offset) {
    return fail(fmt::format("invalid Base64: symbol {} at offset {}", static_cast<int>(c), offset));
}

}  // namespace

std::string encode(std::string_view bytes) {
    std::string out;
    // Rounds up to whole quanta: 4 bytes reserve (4 + 2) / 3 * 4 = 8 symbols.
    out.reserve((bytes.size() + 2) / 3 * 4);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t n = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        out += kAlphabet[n >> 18];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    const size_t rest = bytes.size() - i;
    if (rest > 0) {
        // Absent bytes count as zero, so the spare bits of the last symbol are zero, as decode
        // demands. The single byte 77 gives symbols 19 and 16, hence "TQ==".
        const uint32_t n = (p[i] << 16) | (rest == 2 ? p[i + 1] << 8 : 0);
        out += kAlphabet[n >> 18];
        out += kAlphabet[(n >> 12) & 63];
        out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

Result<std::string> decode(std::string_view text) {
    // Empty text passes this check, skips the loop and decodes to an empty string.
    if (text.size() % 4 != 0) {
        return fail(fmt::format("invalid Base64: length {} is not a multiple of 4", text.size()));
    }
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Padding may only close the final quantum: "xx==" or "xxx=".
        size_t pad = 0;
        if (last) {
            if (text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
        }
        uint32_t n = 0;
        for (size_t k = 0; k < 4; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            // Skipped padding leaves zero bits in `n`, so an '=' that reaches the table is
            // misplaced.
            if (k >= 4 - pad) continue;
            const uint8_t v = kTable[c];
            if (v == kInvalid) {
                if (c == '=')
                    return fail(
                        fmt::format("invalid Base64: misplaced padding at offset {}", i + k));
                return invalid_symbol(c, i + k);
            }
            n |= static_cast<uint32_t>(v) << (18 - 6 * k);
        }
        // The bits of the last symbol beyond the data must be zero, so each byte string has
        // exactly one encoding.
        if ((pad == 2 && (n & 0xFFFF) != 0) || (pad == 1 && (n & 0xFF) != 0)) {
            // The last data symbol: i + 1 with two pads, i + 2 with one. "TR==" leaves 0x1000 in
            // the low 16 bits and is refused at offset 1.
            const size_t offset = i + 3 - pad;
            return fail(
                fmt::format("invalid Base64: non-zero trailing bits in symbol {} at offset {}",
                            static_cast<int>(static_cast<unsigned char>(text[offset])), offset));
        }
        out += static_cast<char>(n >> 16);
        if (pad < 2) out += static_cast<char>((n >> 8) & 0xFF);
        if (pad < 1) out += static_cast<char>(n & 0xFF);
    }
    return out;
}

}  // namespace tavro::base64
