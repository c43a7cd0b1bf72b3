#pragma once
// The content search's own: `\b` and `\B` judged at Unicode's word boundaries. The engine's
// bounds know ASCII word characters alone, so a pattern with bounds is run with each one
// replaced by an empty group, and the groups' places are judged here.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::search::internal {

// The pattern with every `\b` and `\B` outside a class and a \Q...\E quote replaced by an
// empty named group, the groups' "negated" flags in order; nothing when it has none.
struct LooseBounds {
    std::string pattern;
    std::vector<bool> negated;  // \B
};

// The groups are named this, then their number.
inline constexpr std::string_view kBoundGroup = "tavro_bound_";

std::optional<LooseBounds> loosen_word_bounds(std::string_view p);

// The length of the UTF-8 character at `at`; 0 for a byte that starts none.
size_t char_len(std::string_view s, size_t at);

// Whether a word character stands just after / just before `at`.
bool word_after(std::string_view line, size_t at);
bool word_before(std::string_view line, size_t at);

}  // namespace tavro::search::internal
