#pragma once
// Content search: a regular expression (RE2, linear time on any pattern) run line by line over
// the files of a tree, on several threads, into one capped list of hits.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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
// scan first, and only those go through the regular-expression engine.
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
    struct Shared;
    std::shared_ptr<const Shared> shared_;
    std::unique_ptr<re2::RE2> re_;
};

// The text a file is searched as: UTF-16 (either order) and UTF-8 files with a byte-order
// mark are decoded to UTF-8 and lose the mark; any other file is searched as its bytes, lines
// that are not UTF-8 included. Nothing for a binary file: one whose text holds a NUL anywhere
// (it yields no hits at all, as ripgrep skips such files in a tree).
// `scratch` holds decoded text when needed; the view points into `bytes` or `scratch`.
std::optional<std::string_view> searchable_text(std::string_view bytes, std::string& scratch);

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
};

struct GrepRequest {
    std::string host_root;  // the root on disk
    std::function<std::string(std::string_view rel, const std::string& host_path)> hit_path;
    const LineMatcher* matcher = nullptr;
    const GlobSet* globs = nullptr;  // files whose `rel` matches none are skipped
    size_t max_hits = 200;
    std::function<bool()> cancelled;  // read before every entry; may be empty
    unsigned threads = 0;             // 0: the logical processors, at most kGrepMaxThreads
};

// Walks the tree in parallel (hidden entries skipped, ignore files honoured, links not
// followed) and searches every regular file of at most kGrepFileSizeLimit bytes. A hit's text
// is its line with every sequence that is not UTF-8 shown as U+FFFD.
GrepResult run_grep_walk(const GrepRequest& request);

}  // namespace tavro::search
