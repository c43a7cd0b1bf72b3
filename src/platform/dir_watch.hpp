#pragma once
// Change notices for single folders (inotify): what happens to a folder's direct entries.
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "base/result.hpp"

namespace tavro::platform {

enum class ChangeKind { Create, Remove, Rename, Modify, Access };

// One notice: the watched folder joined with the name of the entry that changed, or the
// watched folder itself when it went away (deleted, moved, its file system unmounted).
struct DirChange {
    ChangeKind kind;
    std::vector<std::filesystem::path> paths;
};

// Watches folders one level deep. Notices reach the handler on the watcher's own thread
// ("tavro-fs-notify"), in the order the system gave them; an error (the system's queue
// overflowed, a read failed) reaches it as an error result.
class DirWatcher {
  public:
    using Handler = std::function<void(Result<DirChange>)>;

    static Result<std::unique_ptr<DirWatcher>> create(Handler handler);
    virtual ~DirWatcher() = default;

    // Starts watching `dir` (entries created, deleted, renamed, written or changed in their
    // attributes). True when this started a watch: the path was not watched, or its watch
    // belonged to a folder since deleted or moved away; false when the same folder was
    // already watched under this path. Error: the system's error text.
    virtual Result<bool> watch(const std::filesystem::path& dir) = 0;
    // Stops watching `dir`; an error when it was not watched.
    virtual Status unwatch(const std::filesystem::path& dir) = 0;
    // The watched paths whose folder the system stopped watching on its own (the folder was
    // deleted or moved away) since the last call.
    virtual std::vector<std::filesystem::path> take_dropped() = 0;
};

}  // namespace tavro::platform
