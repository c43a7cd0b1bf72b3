#pragma once
// The content search's own: the vector scan for the literals a pattern needs, ASCII case
// ignored, and the test for the two characters that scan cannot see.
#include <string>
#include <string_view>

namespace tavro::search::internal {

struct Literal {
    std::string lower;
    unsigned char first = 0, last = 0;
    bool first_alpha = false, last_alpha = false;
};

// `lower` is the literal in lower case, ASCII alone.
Literal make_literal(std::string lower);

// The first position at or after `from` where the literal occurs, ignoring ASCII case.
size_t find_literal(std::string_view hay, size_t from, const Literal& lit);

// Whether the text holds the Kelvin sign (E2 84 AA) or the long s (C5 BF), which fold to 'k'
// and 's' under case-insensitive matching.
bool has_fold_hazard(std::string_view text);

}  // namespace tavro::search::internal
