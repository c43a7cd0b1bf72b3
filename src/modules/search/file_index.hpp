#pragma once
// The entries the fuzzy file search ranks: every entry of a tree that its ignore rules keep
// (hidden entries per the caller, the built-in names where no ignore file of the project is in
// force), up to kSearchIndexCap. Past the cap the folders alone are still listed and followed,
// so that what is made later anywhere under the root shows.
//
// The list of a root stays in memory between calls and is brought up to date before each use:
// every folder it was read from and every ignore or git configuration file it consulted is
// checked (inode, times, size); a folder that changed is read again alone and its entries are
// patched in, a changed ignore file reads again the folder it governs, and only a change
// outside the tree (the global excludes file, git's configuration) reads everything again. A
// folder or file that changed within the last seconds is read again at every use until it is
// older, because file times are coarser than the changes they record.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/search/fuzzy.hpp"

namespace tavro::search {

// The most entries one list holds; past it the list is marked truncated.
inline constexpr size_t kSearchIndexCap = 1'000'000;

struct PathList {
    struct Item {
        uint32_t at;
        uint32_t len : 24;
        uint32_t is_dir : 1;
        uint32_t alive : 1;
        uint32_t folder;  // the folder's record when it is a folder that was entered
        uint32_t chars;   // char_mask of the path
    };
    std::string arena;          // the `rel` texts (UTF-8, U+FFFD for what is not)
    std::vector<Item> items;    // in no particular order; dead items are left out of searches
    size_t live = 0;            // alive items
    bool truncated = false;     // kSearchIndexCap left entries out
    uint32_t skipped = 0;       // bit i: kWalkSkipDirs[i] left something out
    uint64_t version = 0;       // changes whenever the items change
    uint64_t folders_read = 0;  // folders read for this list since it was made
    size_t bytes = 0;           // the memory the list and its folder records take

    std::string_view rel(const Item& i) const {
        return std::string_view(arena).substr(i.at, i.len);
    }
};

// What the latest query of a list matched, so that a query typed further scores only those.
struct QueryMemo {
    FuzzyPattern pattern;
    uint64_t version = UINT64_MAX;  // of the list it was run on
    std::vector<uint32_t> matches;  // items
};

// Calls `use` with the up-to-date list for a root on this machine and the list's memo; other
// callers for the same list wait meanwhile.
void with_search_candidates(const std::string& host_root, bool show_hidden,
                            const std::function<void(const PathList&, QueryMemo&)>& use);

// Makes or brings up to date the list for a root, so that the first query finds it ready.
void prepare_search_candidates(const std::string& host_root, bool show_hidden);

// Forgets every kept list (tests).
void clear_search_candidates();
// Sets the cap of the lists made from now on (tests); 0 restores kSearchIndexCap.
void set_search_index_cap(size_t cap);
// The most folders all lists and tree watches of the process watch together (tests: the others
// are checked by their times, as when the system's watches run out); SIZE_MAX restores the
// default, an eighth of the user's inotify watches and 20,000 at most.
void set_search_index_watches(size_t most);

// The process's one budget of inotify watches for watching whole trees (the kept lists here,
// the source-control panel's working tree): one watch taken, false when none is left; and
// watches given back.
bool take_tree_watch();
void give_tree_watches(size_t n);
// The watches taken and not given back.
size_t tree_watches_held();

}  // namespace tavro::search
