/*
 * Turns UTF-8 bytes into code points and answers questions about their case, letters and accents.
 * ASCII is handled by arithmetic; above it the case and letter tests ask one shared C.UTF-8
 * locale, while accents come from a fixed table. lower_utf8 joins the parts: it decodes, lowers
 * each code point and encodes again, unless the text is all ASCII.
 */
#include "modules/search/unicode.hpp"

#include <locale.h>
#include <wctype.h>

#include "base/text.hpp"

namespace tavro::search {

namespace {

// Created on first use and kept from then on. newlocale gives 0 on failure; non-ASCII characters
// then keep their case and count as neither upper case nor letters.
locale_t utf8_locale() {
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return loc;
}

// Base letters of U+00C0..U+017F; '-' keeps the character (no base letter: Æ, ß, Œ, ...).
constexpr std::string_view kLatinBase =
    "AAAAAA-CEEEEIIII"
    "-NOOOOO-OUUUUY--"
    "aaaaaa-ceeeeiiii"
    "-nooooo-ouuuuy-y"
    "AaAaAaCcCcCcCcDd"
    "DdEeEeEeEeEeGgGg"
    "GgGgHhHhIiIiIiIi"
    "I---JjKk-LlLlLlL"
    "lLlNnNnNn---OoOo"
    "Oo--RrRrRrSsSsSs"
    "SsTtTtTtUuUuUuUu"
    "UuUuWwYyYZzZzZz-";

}  // namespace

void decode_utf8(std::string_view s, std::vector<char32_t>& out) {
    out.clear();
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        size_t len = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
        // F5 and above got length 3 from the chain above, hence the extra test. A bad or cut
        // sequence costs one byte at a time: a final E2 84 gives two U+FFFD.
        if (len == 0 || b > 0xF4 || i + len > s.size() || !text::is_valid_utf8(s.substr(i, len))) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The lead byte's payload bits come first, then six per following byte: C3 A9 gives 3 << 6
        // | 29 hex, which is E9.
        char32_t cp = len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (size_t k = 1; k < len; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += len;
    }
}

char32_t lower_char(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
    const locale_t loc = utf8_locale();
    return loc ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc)) : c;
}

bool is_upper_char(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z';
    const locale_t loc = utf8_locale();
    return loc && iswupper_l(static_cast<wint_t>(c), loc);
}

bool is_alpha_char(char32_t c) {
    if (c < 0x80) return (c | 32) >= 'a' && (c | 32) <= 'z';
    const locale_t loc = utf8_locale();
    return loc && iswalpha_l(static_cast<wint_t>(c), loc);
}

bool is_digit_char(char32_t c) {
    return c >= '0' && c <= '9';
}

char32_t strip_accent(char32_t c) {
    if (c < 0xC0 || c > 0x17F) return c;
    // The table has one entry per code point from C0 to 17F, so rows must keep their 16
    // characters. U+00E9 is entry 41, 'e'.
    const char base = kLatinBase[c - 0xC0];
    return base == '-' ? c : static_cast<char32_t>(base);
}

std::string lower_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    bool ascii = true;
    for (char ch : s) {
        if (static_cast<unsigned char>(ch) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        for (char ch : s) out.push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch);
        return out;
    }
    std::vector<char32_t> cps;
    decode_utf8(s, cps);
    for (char32_t c : cps) text::append_utf8(out, lower_char(c));
    return out;
}

}  // namespace tavro::search
