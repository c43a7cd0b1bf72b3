#pragma once
// Fuzzy matching of a typed query against relative paths.
//
// The query is a list of terms separated by blanks ("\ " keeps a blank inside a term); every
// term must match. Term syntax:
//   foo     fuzzy: the characters in order, gaps allowed
//   'foo    a plain substring
//   ^foo    at the start      foo$   at the end      ^foo$   the whole path
//   !foo    must not contain foo (a negated term is never fuzzy: !^foo, !foo$ and !'foo work)
//   a backslash before ! ' ^ $ \ or a blank makes it an ordinary character.
// Case is smart (a term with an upper-case letter is case-sensitive) and so is normalization
// (accented letters of a path match their base letters unless the term has accented letters).
//
// Scores: each matched character earns points, more at the start of the path and of a
// component (after '/'), at other word boundaries and at camelCase humps; runs of consecutive
// characters earn more; gaps cost a little. The score of a path is the sum over the terms.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::search {

class FuzzyPattern {
  public:
    static FuzzyPattern parse(std::string_view query);

    // No terms: everything matches with score 0.
    bool empty() const { return terms_.empty(); }
    size_t size() const { return terms_.size(); }

    // Reusable buffers for one thread.
    struct Scratch {
        std::vector<char32_t> raw;
        std::vector<char32_t> lower;           // lower case
        std::vector<char32_t> lower_stripped;  // lower case, accents stripped
        std::vector<char32_t> stripped;        // accents stripped
        std::vector<int8_t> bonus;
        std::vector<int32_t> row_a, row_b, run_a, run_b;
    };

    // The score of `text`, or nothing when it does not match.
    std::optional<int32_t> score(std::string_view text, Scratch& scratch) const;

    enum class Kind : uint8_t { Fuzzy, Substring, Prefix, Suffix, Exact };
    struct Term {
        Kind kind = Kind::Fuzzy;
        bool negated = false;
        bool case_sensitive = false;
        bool normalize = true;
        std::vector<char32_t> chars;  // lower-cased unless case-sensitive
        std::string ascii;            // the same, when every character is ASCII
    };
    const std::vector<Term>& terms() const { return terms_; }

  private:
    std::vector<Term> terms_;
};

}  // namespace tavro::search
