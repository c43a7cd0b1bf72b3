#pragma once
// The entries the fuzzy file search ranks: the first kWalkEntryCap entries of a tree's ordered
// walk (hidden entries per the caller, the skip list, ignore files). A list stays in memory
// between calls and is handed out again only while every folder it was read from, every
// ignore file and every git configuration file it consulted is exactly as it was (same inode,
// times and size) - so the answer is the one a fresh walk would give, and typing a query does
// not walk the tree once per keystroke. A list read while something in it had changed within
// the last seconds is not kept, because file times are coarser than the changes they record.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::search {

struct PathList {
    struct Item {
        uint32_t at;
        uint32_t len;
        bool is_dir;
    };
    std::string arena;        // the `rel` texts (UTF-8, U+FFFD for what is not)
    std::vector<Item> items;  // in walk order; the root is not one of them
    bool truncated = false;   // the entry cap stopped the walk

    std::string_view rel(const Item& i) const {
        return std::string_view(arena).substr(i.at, i.len);
    }
};

// The list for a root on this machine.
std::shared_ptr<const PathList> search_candidates(const std::string& host_root, bool show_hidden);

// Forgets every kept list (tests).
void clear_search_candidates();

}  // namespace tavro::search
