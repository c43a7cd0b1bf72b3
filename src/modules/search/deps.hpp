#pragma once
// The files and folders a walk's answer depends on, with their state when read, so that a
// later call can tell whether the answer still holds without walking.
#include <sys/stat.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavro::search {

struct FileState {
    bool exists = false;
    uint64_t dev = 0, ino = 0;
    int64_t mtime_ns = 0, ctime_ns = 0;
    int64_t size = 0;
    uint32_t mode = 0;

    static FileState of(const struct stat& st);
    // The state of `path` now (following links unless told not to); absent when it cannot be
    // read.
    static FileState probe(const std::string& path, bool follow_link = true);
    bool operator==(const FileState&) const = default;
    // The same thing at the same place: existence, kind and inode (not times).
    bool same_object(const FileState& o) const {
        return exists == o.exists && dev == o.dev && ino == o.ino &&
               (mode & S_IFMT) == (o.mode & S_IFMT);
    }
};

struct Dependency {
    std::string path;
    FileState state;
    int64_t seen_ns = 0;  // when the state was taken (CLOCK_REALTIME, like file times)
    // For a file whose contents were read: their hash (0 when it could not be read). For a
    // path only looked at (whether a .git is there), nothing: its kind and inode are what count.
    std::optional<uint64_t> hash;
    size_t limit = 0;         // the size limit it was read with
    bool follow_link = true;  // false: a link is read as nothing (git's in-tree ignore files)
};

// Reads a small file as a dependency: its state first, then its contents. Nothing when it is
// missing, not a regular file or over the limit.
std::optional<std::string> read_dependency(const std::string& path, size_t limit, Dependency& out,
                                           bool follow_link = true);

// Whether the dependency still holds now. A file whose times may hide a change (it was
// modified within `racy_ns` before it was seen) or whose state differs is read again and holds
// while its contents hash the same; then `dep` takes the new state.
bool still_holds(Dependency& dep, int64_t racy_ns);

int64_t realtime_ns();

// Collects dependencies from several threads.
class DepLog {
  public:
    void add(Dependency dep);
    void add(std::string path, const FileState& state);
    // Looks at a path (existence and kind only).
    void probe(const std::string& path);
    // Reads a small file, recording it with the hash of its contents.
    std::optional<std::string> read(const std::string& path, size_t limit, bool follow_link = true);
    std::vector<Dependency> take();

  private:
    std::mutex mu_;
    std::vector<Dependency> deps_;
};

}  // namespace tavro::search
