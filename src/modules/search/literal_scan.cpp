/*
 * Searches raw bytes by testing a literal's first and last byte at sixteen start positions at
 * once, and compares the middle only where both agree. make_literal prepares those two bytes and
 * notes whether they are letters; find_literal reads them from the Literal. Without SSE2, or near
 * the end of the text, plain byte loops do the same work. has_fold_hazard is a separate pass and
 * shares no state with the search.
 */
#include "modules/search/literal_scan.hpp"

#include <cstddef>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavro::search::internal {

namespace {

bool is_ascii_alpha(unsigned char c) {
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}
unsigned char fold(unsigned char c) {
    return is_ascii_alpha(c) ? (c | 0x20) : c;
}

bool equal_folded(const char* a, const char* lower, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (fold(static_cast<unsigned char>(a[i])) != static_cast<unsigned char>(lower[i]))
            return false;
    return true;
}

}  // namespace

Literal make_literal(std::string lower) {
    Literal lit;
    // Both bytes are taken before the move below empties `lower`, which must hold at least one
    // character.
    lit.first = static_cast<unsigned char>(lower.front());
    lit.last = static_cast<unsigned char>(lower.back());
    lit.first_alpha = is_ascii_alpha(lit.first);
    lit.last_alpha = is_ascii_alpha(lit.last);
    lit.lower = std::move(lower);
    return lit;
}

size_t find_literal(std::string_view hay, size_t from, const Literal& lit) {
    const size_t m = lit.lower.size();
    const size_t n = hay.size();
    if (m == 0 || from + m > n) return std::string_view::npos;
    const char* h = hay.data();
    size_t i = from;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(static_cast<char>(lit.first));
    const __m128i last = _mm_set1_epi8(static_cast<char>(lit.last));
    // Setting bit 0x20 turns 'K' (4B) into 'k' (6B). It is set for letters alone, or a carriage
    // return (0D) would pass for '-' (2D).
    const __m128i fmask = _mm_set1_epi8(lit.first_alpha ? 0x20 : 0);
    const __m128i lmask = _mm_set1_epi8(lit.last_alpha ? 0x20 : 0);
    // The second load ends at byte i + m + 14, which must lie inside the text. With m = 5 and n =
    // 40 the blocks at 0 and 16 run, and the last loop tries 32 to 35.
    for (; i + m - 1 + 16 <= n; i += 16) {
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + m - 1));
        const __m128i eq = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(b0, fmask), first),
                                         _mm_cmpeq_epi8(_mm_or_si128(b1, lmask), last));
        unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(eq));
        while (bits) {
            const unsigned j = static_cast<unsigned>(__builtin_ctz(bits));
            // The lowest bit is the earliest start, so the first hit is the answer. A literal of
            // one or two bytes is already fully compared.
            if (m <= 2 || equal_folded(h + i + j + 1, lit.lower.data() + 1, m - 2)) return i + j;
            bits &= bits - 1;
        }
    }
#endif
    for (; i + m <= n; ++i)
        if (fold(static_cast<unsigned char>(h[i])) == lit.first &&
            equal_folded(h + i, lit.lower.data(), m))
            return i;
    return std::string_view::npos;
}

// One pass for the last bytes of both, which plain ASCII text never holds.
bool has_fold_hazard(std::string_view text) {
    const auto* h = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    // Looks backwards from a character's last byte, so a character split between two blocks is
    // still found.
    auto at = [&](size_t i) {
        if (h[i] == 0xAA) return i >= 2 && h[i - 1] == 0x84 && h[i - 2] == 0xE2;
        if (h[i] == 0xBF) return i >= 1 && h[i - 1] == 0xC5;
        return false;
    };
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i aa = _mm_set1_epi8(static_cast<char>(0xAA));
    const __m128i bf = _mm_set1_epi8(static_cast<char>(0xBF));
    for (; i + 16 <= n; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
        unsigned bits = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(b, aa), _mm_cmpeq_epi8(b, bf))));
        while (bits) {
            if (at(i + static_cast<unsigned>(__builtin_ctz(bits)))) return true;
            bits &= bits - 1;
        }
    }
#endif
    for (; i < n; ++i)
        if (at(i)) return true;
    return false;
}

}  // namespace tavro::search::internal
