/*
 * Converts, checks and splits text byte by byte, without trusting the input to be well formed. One
 * UTF-8 rule serves nearly all of it: utf8_lead gives what a first byte demands, valid_sequence
 * applies that to the bytes that follow, and the lossy copy, the validity check, the decoder
 * behind the white-space functions and the lower-casing build on its answer. Functions that return
 * string_view hand back pieces of the caller's buffer, so that buffer must outlive them. Nothing
 * here keeps state between calls except one locale object, created on first use.
 */
#include "base/text.hpp"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

namespace tavro::text {

// Picks the shortest form for cp and spreads its bits six at a time over the trailing bytes:
// U+20AC becomes E2 82 AC. The value isn't checked, so the caller must pass a real character;
// utf16le_to_utf8 swaps lone surrogates for U+FFFD before it calls.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

Utf8Lead utf8_lead(unsigned char c) {
    Utf8Lead lead;
    // C0 and C1 are left out because they could only begin an overlong form of an ASCII character.
    // ASCII bytes also come back with need 0, so a caller has to handle them first, as
    // valid_sequence does.
    if (c >= 0xC2 && c <= 0xDF) {
        lead.need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        lead.need = 2;
        // After E0 a second byte below A0 would spell a value that fits in two bytes; after ED one
        // above 9F would spell a surrogate.
        if (c == 0xE0) lead.lo = 0xA0;
        if (c == 0xED) lead.hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        lead.need = 3;
        // The same for four bytes: F0 needs at least 90 to get past U+FFFF, and F4 at most 8F to
        // stay within U+10FFFF.
        if (c == 0xF0) lead.lo = 0x90;
        if (c == 0xF4) lead.hi = 0x8F;
    }
    return lead;
}

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 with `bad` set to the length of the
// maximal invalid subpart (at least 1).
size_t valid_sequence(std::string_view s, size_t i, size_t& bad) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return 1;
    const auto [need_bytes, lo, hi] = utf8_lead(c);
    const auto need = static_cast<size_t>(need_bytes);
    if (need == 0) {
        bad = 1;
        return 0;
    }
    for (size_t k = 1; k <= need; ++k) {
        // Input that ends in mid-sequence counts as one invalid piece: a final E2 82 fails at k =
        // 2 and gives bad = 2.
        if (i + k >= s.size()) {
            bad = k;
            return 0;
        }
        const unsigned char x = b(i + k);
        // Only the first byte after the lead has the narrowed range. The byte that fails is not
        // part of the bad piece, so it is read again as a possible start: E2 82 41 gives bad = 2,
        // then a plain 'A'.
        const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (x < l || x > h) {
            bad = k;
            return 0;
        }
    }
    return need + 1;
}

// Calls `valid(i, n)` for each valid sequence of `s` and `invalid(i, n)` for each maximal
// invalid subpart, in order.
template <class Valid, class Invalid>
void each_sequence(std::string_view s, Valid valid, Invalid invalid) {
    size_t i = 0;
    // Each step moves forward by at least one byte, since bad is at least 1 whenever n is 0; the
    // loop therefore ends on any input.
    while (i < s.size()) {
        size_t bad = 0;
        const size_t n = valid_sequence(s, i, bad);
        if (n) {
            valid(i, n);
            i += n;
        } else {
            invalid(i, bad);
            i += bad;
        }
    }
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    // A starting size only: one invalid byte turns into the three bytes of U+FFFD, so the result
    // can be longer than the input.
    out.reserve(bytes.size());
    each_sequence(
        bytes, [&](size_t i, size_t n) { out.append(bytes.substr(i, n)); },
        [&](size_t, size_t) { out.append("\xEF\xBF\xBD"); });
    return out;
}

namespace {

// True when the 64 bytes at p are all ASCII.
inline bool ascii64(const char* p) {
#if defined(__SSE2__)
    // A byte is ASCII when its top bit is clear. The four loads are ORed together so that a single
    // test of the top bits covers all 64 bytes; the loads are the unaligned kind, as p can point
    // anywhere.
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
    return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0;
#else
    // memcpy lets the words be read from any address without breaking alignment or aliasing rules.
    uint64_t w[8];
    std::memcpy(w, p, 64);
    return !((w[0] | w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) & 0x8080808080808080ull);
#endif
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    const char* const p = bytes.data();
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        // ASCII runs (most of any JSON or source text) 64 bytes at a time; a block that holds
        // other bytes is checked one sequence at a time.
        if (i + 64 <= n && ascii64(p + i)) {
            i += 64;
            continue;
        }
        // The last sequence may run past stop by up to three bytes, so the tests below are bounded
        // by n, and the next block starts wherever i has landed.
        const size_t stop = std::min(n, i + 64);
        while (i < stop) {
            const auto b = [&](size_t k) { return static_cast<unsigned char>(p[k]); };
            const unsigned char c = b(i);
            if (c < 0x80) {
                ++i;
                continue;
            }
            // The common two- and three-byte forms inline; the rest by the full rule.
            if (c >= 0xC2 && c <= 0xDF && i + 1 < n && (b(i + 1) & 0xC0) == 0x80) {
                i += 2;
                continue;
            }
            // E0 and ED are missing here because their second byte has a narrower range than
            // 80..BF; they go through valid_sequence below, as do four-byte forms and anything
            // malformed.
            const bool plain_three = (c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF;
            if (plain_three && i + 2 < n && (b(i + 1) & 0xC0) == 0x80 &&
                (b(i + 2) & 0xC0) == 0x80) {
                i += 3;
                continue;
            }
            size_t bad = 0;
            const size_t len = valid_sequence(bytes, i, bad);
            if (!len) return false;
            i += len;
        }
    }
    return true;
}

std::string utf16le_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const size_t units = bytes.size() / 2;
    const auto unit = [&](size_t k) {
        // The casts to unsigned char matter: a negative char would be sign-extended and set the
        // high bits of the unit.
        return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                     (static_cast<unsigned char>(bytes[2 * k + 1]) << 8));
    };
    for (size_t k = 0; k < units; ++k) {
        const char16_t u = unit(k);
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
            const char16_t v = unit(k + 1);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // U+1F600. The extra ++k consumes the second half.
                append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (v - 0xDC00));
                ++k;
                continue;
            }
        }
        // A high surrogate without its partner is replaced alone; the unit after it is looked at
        // afresh on the next turn.
        append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? char32_t(0xFFFD) : char32_t(u));
    }
    return out;
}

std::string_view trim(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && is_ascii_space(s[a])) ++a;
    while (b > a && is_ascii_space(s[b - 1])) --b;
    return s.substr(a, b - a);
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
    // The sizes must be compared first, because this form of std::equal reads as many bytes of b
    // as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

std::string hex_lower(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char ch : bytes) {
        // Without the cast, bytes from 80 up could be negative and index outside kHex.
        const auto c = static_cast<unsigned char>(ch);
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
    return out;
}

std::vector<std::string_view> split_lines(std::string_view s) {
    std::vector<std::string_view> lines;
    while (!s.empty()) {
        const size_t nl = s.find('\n');
        // With no '\n' left, nl is npos and substr takes the whole rest. "a\r\n\nb" gives "a", ""
        // and "b": empty lines in the middle are kept.
        std::string_view line = s.substr(0, nl);
        while (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        s.remove_prefix(nl + 1);
    }
    return lines;
}

std::optional<std::string> url_decode(std::string_view s, BadEscape bad) {
    const bool strict = bad == BadEscape::Reject;
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // hi stays -1 when fewer than two characters follow the '%', and lo is -1 whenever hi is,
        // so the single test lo < 0 below covers short and malformed escapes alike.
        const int hi = s[i] == '%' && i + 2 < s.size() ? hex(s[i + 1]) : -1;
        const int lo = hi >= 0 ? hex(s[i + 2]) : -1;
        if (s[i] != '%') {
            out += s[i];
        } else if (lo < 0) {
            if (strict) return std::nullopt;
            // Only the '%' is consumed, so what follows is still decoded: "%%41" becomes "%A".
            out += '%';
        } else {
            // "%41" gives 4 * 16 + 1 = 65, an 'A'. The two digits are skipped here and the '%' by
            // the loop itself. A '+' is not turned into a space.
            const char c = static_cast<char>(hi * 16 + lo);
            if (strict && c == '\0') return std::nullopt;
            out += c;
            i += 2;
        }
    }
    return out;
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

namespace {

// The code point at s[i] and its length; an invalid sequence reads as U+FFFD of length 1.
char32_t code_point_at(std::string_view s, size_t i, size_t& len) {
    size_t bad = 0;
    len = valid_sequence(s, i, bad);
    if (len == 0) {
        // Length 1, not the length of the whole bad piece, so callers step through broken input a
        // byte at a time. U+FFFD is not white space, which is why such bytes count as text.
        len = 1;
        return 0xFFFD;
    }
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    switch (len) {
        case 1:
            return b(0);
        case 2:
            return (char32_t(b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        case 3:
            return (char32_t(b(0) & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        default:
            return (char32_t(b(0) & 0x07) << 18) | (char32_t(b(1) & 0x3F) << 12) |
                   (char32_t(b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
}

// Length of the white-space character that ends s[..end), or 0.
size_t space_before(std::string_view s, size_t end) {
    // Steps back over continuation bytes to the nearest possible lead, at most four bytes away.
    // For E3 80 80 (U+3000) the first two lengths are skipped and the third is decoded.
    for (size_t len = 1; len <= 4 && len <= end; ++len) {
        size_t n = 0;
        const size_t at = end - len;
        if ((static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) continue;
        const char32_t c = code_point_at(s, at, n);
        // The character must end exactly at end. In 20 80 the space decodes with n = 1 while len
        // is 2, so the stray 80 is not cut off as part of a space.
        return n == len && is_unicode_space(c) ? len : 0;
    }
    return 0;
}

}  // namespace

// i must be below s.size(), since the byte there is read without a check.
size_t unicode_space_at(std::string_view s, size_t i) {
    size_t n = 0;
    return is_unicode_space(code_point_at(s, i, n)) ? n : 0;
}

std::string_view trim_unicode(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b) {
        size_t n = 0;
        if (!is_unicode_space(code_point_at(s, a, n))) break;
        a += n;
    }
    // Stops at a, so text that is all white space yields an empty view.
    while (b > a) {
        const size_t n = space_before(s, b);
        if (n == 0) break;
        b -= n;
    }
    return s.substr(a, b - a);
}

std::vector<std::string_view> split_unicode_whitespace(std::string_view s) {
    std::vector<std::string_view> words;
    // start is npos while between words and otherwise the offset where the current word began.
    size_t start = std::string_view::npos, i = 0;
    while (i < s.size()) {
        size_t n = 0;
        const bool space = is_unicode_space(code_point_at(s, i, n));
        if (space && start != std::string_view::npos) {
            words.push_back(s.substr(start, i - start));
            start = std::string_view::npos;
        } else if (!space && start == std::string_view::npos) {
            start = i;
        }
        i += n;
    }
    if (start != std::string_view::npos) words.push_back(s.substr(start));
    return words;
}

std::string lower_unicode(std::string_view s) {
    // Made once and kept for the life of the process. Naming the locale here makes the result
    // independent of the one the process has set; if it can't be created, characters beyond ASCII
    // pass through unchanged.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    std::string out;
    out.reserve(s.size());
    each_sequence(
        s,
        [&](size_t i, size_t) {
            size_t len = 0;
            const char32_t c = code_point_at(s, i, len);
            char32_t lower = c;
            if (c < 0x80) {
                if (c >= 'A' && c <= 'Z') lower = c + 32;
            } else if (utf8 != static_cast<locale_t>(0)) {
                lower = static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8));
            }
            // Encoded anew, as a lower-case form can take a different number of bytes; offsets
            // into s need not fit the result.
            append_utf8(out, lower);
        },
        [&](size_t i, size_t bad) { out.append(s.substr(i, bad)); });
    return out;
}

const char* short_escape(char32_t c) {
    switch (c) {
        case '\t':
            return "\\t";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        default:
            return nullptr;
    }
}

std::string debug_quote(std::string_view raw) {
    // Everything below relies on this step: with only valid sequences left, the lead byte alone
    // tells the length, and the continuation bytes can be read without bounds checks.
    const std::string s = text::utf8_lossy(raw);
    std::string out = "\"";
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
        for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        switch (cp) {
            case '\0':
                out += "\\0";
                break;
            case '\t':
            case '\n':
            case '\r':
                // The case labels above must stay within what short_escape answers; for any other
                // character it returns null, which can't be appended.
                out += short_escape(cp);
                break;
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            default: {
                // Controls, combining marks and invisible format characters are escaped.
                const bool hidden = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD ||
                                    (cp >= 0x300 && cp <= 0x36F) ||
                                    (cp >= 0x200B && cp <= 0x200F) ||
                                    (cp >= 0x2028 && cp <= 0x202E) ||
                                    (cp >= 0x2060 && cp <= 0x2064) || cp == 0xFEFF;
                if (hidden) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(cp));
                } else {
                    out.append(s, i, len);
                }
            }
        }
        i += len;
    }
    out += '"';
    return out;
}

}  // namespace tavro::text
