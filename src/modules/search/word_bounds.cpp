/*
 * Rewrites a search pattern so that its word bounds can be judged outside the regex engine, and
 * supplies the judgement. loosen_word_bounds swaps each bound for an empty named group and records
 * which ones were negated; after a match, word_before and word_after answer for the place where a
 * group landed. Both work on raw bytes and go through char_len, so malformed UTF-8 counts as no
 * word character.
 */
#include "modules/search/word_bounds.hpp"

#include <re2/re2.h>

#include <fmt/format.h>

#include "base/text.hpp"

namespace tavro::search::internal {

// One pass over the bytes, copying all but the bounds. For example `\bfoo\B` becomes
// `(?P<tavro_bound_0>)foo(?P<tavro_bound_1>)` with negated = {false, true}; a group's number is
// its index in that vector.
std::optional<LooseBounds> loosen_word_bounds(std::string_view p) {
    LooseBounds out;
    bool in_class = false, quoted = false;
    for (size_t i = 0; i < p.size();) {
        const char c = p[i];
        if (quoted) {
            if (p.substr(i, 2) == "\\E") {
                quoted = false;
                out.pattern += "\\E";
                i += 2;
            } else {
                out.pattern += c;
                ++i;
            }
            continue;
        }
        // An escape is consumed as a pair, so in `\\b` the second backslash belongs to the first
        // and the `b` stays a plain letter.
        if (c == '\\' && i + 1 < p.size()) {
            const char d = p[i + 1];
            if (!in_class && (d == 'b' || d == 'B')) {
                out.pattern += fmt::format("(?P<{}{}>)", kBoundGroup, out.negated.size());
                out.negated.push_back(d == 'B');
            } else {
                if (d == 'Q') quoted = true;
                out.pattern += c;
                out.pattern += d;
            }
            i += 2;
            continue;
        }
        out.pattern += c;
        ++i;
        if (in_class) {
            if (c == '[' && i < p.size() && p[i] == ':') {
                // A named class such as [:alpha:] inside the brackets.
                const size_t end = p.find(":]", i + 1);
                if (end != std::string_view::npos) {
                    out.pattern.append(p.substr(i, end + 2 - i));
                    i = end + 2;
                }
            } else if (c == ']') {
                in_class = false;
            }
        } else if (c == '[') {
            in_class = true;
            if (i < p.size() && p[i] == '^') out.pattern += p[i++];
            if (i < p.size() && p[i] == ']') out.pattern += p[i++];  // a leading ']' is literal
        }
    }
    if (out.negated.empty()) return std::nullopt;
    return out;
}

namespace {

// A word character in Unicode's sense: a letter, mark, decimal digit, letter number or
// connector punctuation of any script.
bool is_word_char(std::string_view ch) {
    if (ch.size() == 1) {
        const auto b = static_cast<unsigned char>(ch[0]);
        return b == '_' || (b >= '0' && b <= '9') || ((b | 0x20) >= 'a' && (b | 0x20) <= 'z');
    }
    static const RE2 word("[\\p{L}\\p{M}\\p{Nd}\\p{Nl}\\p{Pc}]");
    return RE2::FullMatch(re2::StringPiece(ch.data(), ch.size()), word);
}

}  // namespace

// The lead byte only proposes a length; the validity check then rejects bad continuation bytes,
// overlong forms and leads above 0xF4. `at` must be less than s.size().
size_t char_len(std::string_view s, size_t at) {
    const auto b = static_cast<unsigned char>(s[at]);
    const size_t n = b < 0x80 ? 1 : b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    if (n == 0 || at + n > s.size()) return 0;
    return text::is_valid_utf8(s.substr(at, n)) ? n : 0;
}

bool word_after(std::string_view line, size_t at) {
    if (at >= line.size()) return false;
    const size_t n = char_len(line, at);
    return n > 0 && is_word_char(line.substr(at, n));
}

// Steps back over at most four bytes to a lead byte. The character must end exactly at `at`: for
// "é" (C3 A9) and at = 2, start becomes 0 and the length 2 matches; at = 1 falls inside it and
// gives false.
bool word_before(std::string_view line, size_t at) {
    size_t start = at;
    while (start > 0 && at - start < 4) {
        --start;
        if ((static_cast<unsigned char>(line[start]) & 0xC0) != 0x80) break;
    }
    if (start == at) return false;
    const size_t n = char_len(line, start);
    return n == at - start && is_word_char(line.substr(start, n));
}

}  // namespace tavro::search::internal
