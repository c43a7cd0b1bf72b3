#pragma once
// A regular expression (RE2, linear time on any pattern) that finds the lines of a text it
// matches: the content search's matcher.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace re2 {
class RE2;
}

namespace tavro::search {

// A compiled pattern that finds the lines it matches. Lines end at '\n'; a match never spans
// lines. Lines that contain one of the pattern's required literals are found with a vector
// scan first, and only those go through the regular-expression engine. `\b` and `\B` hold at
// word boundaries in Unicode's sense (letters and digits of every script are word characters,
// so no boundary lies between CJK text and a Latin word beside it).
class LineMatcher {
  public:
    LineMatcher();
    LineMatcher(LineMatcher&&) noexcept;
    LineMatcher& operator=(LineMatcher&&) noexcept;
    ~LineMatcher();

    // The error is the engine's text ("missing ): ...").
    static Result<LineMatcher> compile(const std::string& pattern, bool case_insensitive);
    // An independent copy for another thread (no shared automaton, no lock).
    LineMatcher clone() const;

    // Calls `on_line(start, end)` for each matching line of `text` (end excludes the '\n'),
    // in order, until it returns false.
    void for_each_line(std::string_view text,
                       const std::function<bool(size_t, size_t)>& on_line) const;

    // The literals a matching line must contain (lower case); empty when none is known.
    const std::vector<std::string>& required_literals() const;

  private:
    bool accept(std::string_view line) const;
    bool unicode_match(std::string_view line) const;

    struct Shared;
    std::shared_ptr<const Shared> shared_;
    std::unique_ptr<re2::RE2> re_;
    // With `\b`/`\B`: the pattern without them, each replaced by an empty group whose place
    // is then judged by Unicode's word characters.
    std::unique_ptr<re2::RE2> loose_;
};

}  // namespace tavro::search
