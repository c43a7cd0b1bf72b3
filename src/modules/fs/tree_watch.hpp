#pragma once
// Whole working trees watched for the source-control panel: every folder of the tree that its
// ignore rules keep (hidden ones too; a repository's .git never), so that a file a running
// program creates anywhere in it is heard of, also in folders no view shows. Folders created
// later are watched as they appear; changes to ignored entries (build output) are not
// reported. The watches come from the process's one budget for whole trees
// (search::take_tree_watch); folders past it go unwatched.
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "base/result.hpp"

namespace tavro::fs {

inline constexpr const char* kTreeWatchThreadName = "tavro-fs-tree";

class TreeWatcher {
  public:
    // Receives the changed paths (absolute), on the watcher's own thread.
    using Report = std::function<void(std::vector<std::filesystem::path>)>;

    // Starts the watcher's thread. Error: the system's text.
    static Result<std::unique_ptr<TreeWatcher>> create(Report report);
    virtual ~TreeWatcher() = default;

    // Counts a tree once more; its folders are read and watched on the watcher's thread.
    virtual void add(const std::filesystem::path& root) = 0;
    // Counts a tree down once; its watches end with its count.
    virtual void remove(const std::filesystem::path& root) = 0;
    // The folders watched for `root` now, once the work asked for before this call is done
    // (tests).
    virtual size_t watched(const std::filesystem::path& root) = 0;
};

}  // namespace tavro::fs
