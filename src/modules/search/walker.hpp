#pragma once
// Walks a tree under its ignore rules. Two forms:
// - walk_ordered: entries in depth-first order (a folder, then everything below it, then its
//   next sibling; siblings by name), on the calling thread; extra threads only read folders
//   ahead of it, so the order never depends on timing.
// - walk_parallel: every entry once, on several threads, in no particular order.
// Symbolic links are yielded and never followed; folders and entries that cannot be read are
// dropped silently. The root itself is yielded first, at depth 0, and never filtered.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavro::search {

class DepLog;

enum class EntryKind : uint8_t { File, Dir, Symlink, Other };

struct WalkEntry {
    const std::string& path;  // the root joined with `rel`
    std::string_view rel;     // '/' separators, no leading '/'; "" for the root
    std::string_view name;    // last component of `path`
    EntryKind kind;
    unsigned depth;
};

struct WalkOptions {
    bool hidden = false;                // yield and enter entries whose name starts with '.'
    bool ignore_files = true;           // honour .gitignore, .ignore, info/exclude, global excludes
    std::optional<unsigned> max_depth;  // folders at this depth are not entered
    std::span<const std::string_view> skip_names;  // names dropped below the root, files too
    unsigned threads = 1;                          // 1: everything on the calling thread
    DepLog* deps = nullptr;  // records the folders read and the ignore files consulted
};

// Calls `visit` for each entry in order; `visit` returns false to stop the walk.
void walk_ordered(const std::string& root, const WalkOptions& options,
                  const std::function<bool(const WalkEntry&)>& visit);

// Calls `visit(worker, entry)` from `options.threads` workers (worker in [0, threads)); the
// root is visited first, by worker 0, before the others start. Returning false stops the
// whole walk: no worker takes a further entry. Returns when every worker has finished.
void walk_parallel(const std::string& root, const WalkOptions& options,
                   const std::function<bool(unsigned worker, const WalkEntry&)>& visit);

// Logical processors, at most `cap`; 1 when unknown.
unsigned worker_count(unsigned cap);

}  // namespace tavro::search
