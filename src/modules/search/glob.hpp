#pragma once
// Globs over relative paths ("src/**/*.ts"), translated to RE2 so matching stays linear.
//
//   *  ?      any run of characters / any one character, '/' included
//   **        any run of path components ("**/x", "a/**/b", "a/**")
//   [a-z] [!x] [^x]   character classes
//   {a,b}     alternation (may nest)
//   \         an ordinary character, as in file names on this system
// Matching is case-sensitive and covers the whole path.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace re2 {
class RE2;
}

namespace tavro::search {

// The RE2 text of a glob, or the reason it is malformed.
Result<std::string> glob_to_regex(std::string_view glob);

// One or more globs; a path matches when any of them matches it.
class GlobSet {
  public:
    GlobSet();
    GlobSet(GlobSet&&) noexcept;
    GlobSet& operator=(GlobSet&&) noexcept;
    ~GlobSet();

    // `regexes` from glob_to_regex. The error is the engine's text.
    static Result<GlobSet> build(const std::vector<std::string>& regexes);
    bool matches(std::string_view path) const;

  private:
    std::unique_ptr<re2::RE2> re_;
};

// Compiles one glob (error: the engine's text, as "bad glob: {}" shows it).
Result<std::string> compile_glob(std::string_view glob);

// The message of a failed glob-set build.
std::string glob_set_error(const std::string& engine_text);

}  // namespace tavro::search
