#pragma once
// Walks a tree under its ignore rules. Two forms:
// - walk_ordered: entries in depth-first order (a folder, then everything below it, then its
//   next sibling; siblings by name), on the calling thread; extra threads only read folders
//   ahead of it, so the order never depends on timing.
// - walk_parallel: every entry once, on several threads, in no particular order.
// Symbolic links are yielded and never followed; folders and entries that cannot be read are
// dropped silently; a repository's own `.git` is never yielded. The root itself is yielded
// first, at depth 0, and never filtered.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "modules/search/deps.hpp"
#include "modules/search/ignore.hpp"

namespace tavro::search {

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
    // Names dropped below the root (files too), but only in folders where no ignore file of
    // the project is in force: where one is, it alone says what is left out.
    std::span<const std::string_view> skip_names;
    // Bit i is set when skip_names[i] dropped an entry of a folder whose entries were yielded.
    std::atomic<uint32_t>* skipped = nullptr;
    unsigned threads = 1;    // 1: everything on the calling thread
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

// One folder's children that pass the filters; their relative paths share one arena.
struct FolderListing {
    struct Child {
        uint32_t rel_at = 0;
        uint32_t rel_len = 0;
        uint32_t name_len = 0;
        EntryKind kind = EntryKind::Other;
        uint64_t ino = 0;  // as the folder lists it
    };
    // Which ignore files the folder holds (they decide the rules inside it).
    enum : uint8_t { kDotIgnore = 1, kGitignore = 2, kGit = 4 };

    std::string arena;
    std::vector<Child> children;
    IgnoreNodePtr node;  // the rules inside the folder
    FileState state;     // the folder's own, taken before its names were read
    uint8_t ignore_files = 0;
    uint32_t skipped = 0;  // bit i: skip_names[i] left a child out

    std::string_view rel(const Child& c) const {
        return std::string_view(arena).substr(c.rel_at, c.rel_len);
    }
    std::string_view name(const Child& c) const {
        return std::string_view(arena).substr(c.rel_at + c.rel_len - c.name_len, c.name_len);
    }
};

// Reads the folders of one tree one at a time, with the walks' filters; for callers that keep
// a tree's listing and read again only the folders that changed. Thread-safe.
class FolderReader {
  public:
    FolderReader(const std::string& root, const WalkOptions& options);
    ~FolderReader();
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;

    // The rules in force for the root's own entries.
    IgnoreNodePtr above_root() const;
    std::string path_of(std::string_view rel) const;
    // `parent`: the rules the folder's entries are filtered with (above_root() for the root,
    // else the parent folder's `node`). `deps`, when given, records the ignore files read for
    // this folder. Children come sorted by name when `sort`.
    void read(std::string_view dir_rel, const IgnoreNodePtr& parent, FolderListing& out, bool sort,
              DepLog* deps = nullptr) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The logical processors this process may run on (its CPU set), at most `cap`; 1 when
// unknown.
unsigned worker_count(unsigned cap);

}  // namespace tavro::search
