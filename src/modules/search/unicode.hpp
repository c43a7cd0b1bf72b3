#pragma once
// The little Unicode the search needs: decoding, simple lower case and accent folding.
#include <string>
#include <string_view>
#include <vector>

namespace tavro::search {

// Code points of UTF-8 text; an invalid byte becomes U+FFFD.
void decode_utf8(std::string_view s, std::vector<char32_t>& out);

// Simple (one to one) lower case of a code point.
char32_t lower_char(char32_t c);
bool is_upper_char(char32_t c);
bool is_alpha_char(char32_t c);
bool is_digit_char(char32_t c);

// The base letter of an accented Latin letter ('é' -> 'e', 'Å' -> 'A'); other characters
// map to themselves.
char32_t strip_accent(char32_t c);

// Lower case of the whole text, code point by code point (sort keys).
std::string lower_utf8(std::string_view s);

}  // namespace tavro::search
