#pragma once
// Content search: a regular expression run line by line over the files of a tree, on several
// threads, into one capped list of hits. The list holds the first hits in the walk's order
// (depth first, siblings by name), whatever the threads' timing, so a capped search gives the
// same hits every time.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "modules/search/file_text.hpp"
#include "modules/search/glob.hpp"
#include "modules/search/line_matcher.hpp"

namespace tavro::search {

inline constexpr unsigned kGrepMaxThreads = 12;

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
