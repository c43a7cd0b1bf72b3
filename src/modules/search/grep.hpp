#pragma once
// Content search: a regular expression (RE2, linear time on any pattern) run line by line over
// the files of a tree, on several threads, into one capped list of hits. The list holds the
// first hits in the walk's order (depth first, siblings by name), whatever the threads' timing,
// so a capped search gives the same hits every time.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "modules/search/glob.hpp"

namespace re2 {
class RE2;
}

namespace tavro::search {

// Files larger than this are not searched.
inline constexpr uint64_t kGrepFileSizeLimit = 5u << 20;
inline constexpr unsigned kGrepMaxThreads = 12;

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

// The text a file is searched as: UTF-16 (either order) and UTF-8 files with a byte-order
// mark are decoded to UTF-8 and lose the mark; any other file is searched as its bytes, lines
// that are not UTF-8 included. A NUL marks the rest of a file as binary: the text ends before
// the first one (what lies before it is searched as usual).
// `scratch` holds decoded text when needed; the view points into `bytes` or `scratch`.
std::string_view searchable_text(std::string_view bytes, std::string& scratch);

struct GrepHit {
    std::string path;
    std::string rel;
    uint64_t line;
    std::string text;
};

struct GrepResult {
    std::vector<GrepHit> hits;
    bool truncated = false;
    uint64_t files_scanned = 0;
    uint32_t skipped = 0;  // bit i: skip_names[i] left entries out
};

struct GrepRequest {
    std::string host_root;  // the root on disk
    std::function<std::string(std::string_view rel, const std::string& host_path)> hit_path;
    const LineMatcher* matcher = nullptr;
    const GlobSet* globs = nullptr;  // files whose `rel` matches none are skipped
    size_t max_hits = 200;
    std::function<bool()> cancelled;  // read before every entry; may be empty
    unsigned threads = 0;             // 0: the logical processors, at most kGrepMaxThreads
    // Names left out where no ignore file of the project is in force (the listing's rule).
    std::span<const std::string_view> skip_names;
};

// Walks the tree (hidden entries skipped, ignore files honoured, links not followed) and
// searches every regular file of at most kGrepFileSizeLimit bytes on several threads. Hits come
// in walk order, each file's in line order; the search stops once the list is full and a
// further hit shows it `truncated`. A hit's text is its line with every sequence that is not
// UTF-8 shown as U+FFFD. `files_scanned` counts the files up to where the list was decided.
GrepResult run_grep_walk(const GrepRequest& request);

}  // namespace tavro::search
