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

// The ASCII characters a text holds, as bits (letters folded to lower case, digits as one):
// a path that lacks a bit the query needs cannot match. Text with other characters gets every
// bit (an accented letter may match its base letter).
uint32_t char_mask(std::string_view text);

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
        std::vector<size_t> lo, hi;  // each needle character's band
        std::string lower_bytes;     // ASCII text in lower case
        bool general_only = false;   // tests: score ASCII text the way other text is scored
    };

    // The score of `text`, or nothing when it does not match.
    std::optional<int32_t> score(std::string_view text, Scratch& scratch) const;

    // The bits of char_mask that a matching text has.
    uint32_t required_chars() const { return required_; }
    // Whether every text this pattern matches is matched by `older` too (the query was typed
    // further), so that only what `older` matched needs scoring.
    bool narrows(const FuzzyPattern& older) const;

    enum class Kind : uint8_t { Fuzzy, Substring, Prefix, Suffix, Exact };
    struct Term {
        Kind kind = Kind::Fuzzy;
        bool negated = false;
        bool case_sensitive = false;
        bool normalize = true;
        std::vector<char32_t> chars;  // lower-cased unless case-sensitive
        std::string ascii;            // the same, when every character is ASCII
        bool operator==(const Term&) const = default;
    };
    const std::vector<Term>& terms() const { return terms_; }

  private:
    std::optional<int32_t> score_ascii(std::string_view text, Scratch& scratch) const;

    std::vector<Term> terms_;
    bool ascii_terms_ = true;       // every term is ASCII
    bool any_insensitive_ = false;  // some term ignores case
    uint32_t required_ = 0;
};

}  // namespace tavro::search
