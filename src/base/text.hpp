#pragma once
// Text conversions for bytes that come from outside (child output, file names).
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tavro::text {

// UTF-8 with every invalid sequence replaced by U+FFFD (one per maximal invalid subpart).
std::string utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// What a UTF-8 lead byte asks of the bytes after it: how many, and the range of the first one
// (the later ones are 0x80..0xBF). `need` is 0 for a byte that cannot lead a sequence.
struct Utf8Lead {
    int need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
};
Utf8Lead utf8_lead(unsigned char c);
// UTF-16LE bytes to UTF-8; a final odd byte is dropped, unpaired surrogates become U+FFFD.
std::string utf16le_to_utf8(std::string_view bytes);
void append_utf8(std::string& out, char32_t cp);

// ASCII white space: space, \t, \n, \r, \v, \f.
constexpr bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// ASCII white space cut at both ends.
std::string_view trim(std::string_view s);

// A-Z to a-z, every other byte unchanged (protocol names, header names, hosts).
char ascii_lower(char c);
std::string ascii_lower(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);

// Lines split at '\n', each without its final '\r's; no empty line after a final '\n'.
std::vector<std::string_view> split_lines(std::string_view s);

// Whether parse_unsigned takes one leading '+'.
enum class Plus { Refuse, Allow };

// An unsigned decimal number: ASCII digits only (leading zeros allowed), at least one, after one
// '+' when allowed. Nothing for anything else or a value beyond T.
template <class T>
std::optional<T> parse_unsigned(std::string_view s, Plus plus = Plus::Refuse) {
    static_assert(std::is_unsigned_v<T>);
    if (plus == Plus::Allow && !s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    T value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const T digit = static_cast<T>(c - '0');
        if (value > (std::numeric_limits<T>::max() - digit) / 10) return std::nullopt;
        value = static_cast<T>(value * 10 + digit);
    }
    return value;
}

// What url_decode does with a '%' not followed by two hex digits.
enum class BadEscape {
    Keep,    // the '%' stays as it is
    Reject,  // the text is invalid (nothing); so is an escape of NUL
};
// The bytes as lower-case hex digits, two per byte.
std::string hex_lower(std::string_view bytes);
// %XX escapes decoded (either case of hex digit). With BadEscape::Keep there is always a value.
std::optional<std::string> url_decode(std::string_view s, BadEscape bad = BadEscape::Reject);

// The Unicode White_Space property.
bool is_unicode_space(char32_t c);
// The length of the white-space character at s[i], or 0 when another character (or an invalid
// byte) stands there.
size_t unicode_space_at(std::string_view s, size_t i);
// Trims Unicode white space at both ends (bytes that are not valid UTF-8 count as text).
std::string_view trim_unicode(std::string_view s);
// The maximal runs of characters that are not Unicode white space.
std::vector<std::string_view> split_unicode_whitespace(std::string_view s);
// Lower case by the Unicode case tables of the C.UTF-8 locale; invalid bytes pass unchanged.
std::string lower_unicode(std::string_view s);

// The two-character escape of a tab, line feed or carriage return ("\\t"); null for any other.
const char* short_escape(char32_t c);

// The text quoted and escaped for log lines and reader messages: "a \"b\"\n", with
// controls and invisible characters as \u{..}.
std::string debug_quote(std::string_view text);

}  // namespace tavro::text
