#pragma once
// The files and folders a walk's answer depends on, with their state when read, so that a
// later call can tell whether the answer still holds (every state unchanged) without walking.
#include <sys/stat.h>

#include <cstdint>
#include <mutex>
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
    // The state of `path` now (following links); absent when it cannot be read.
    static FileState probe(const std::string& path);
    bool operator==(const FileState&) const = default;
};

struct Dependency {
    std::string path;
    FileState state;
};

// Collects dependencies from several threads.
class DepLog {
  public:
    void add(std::string path, const FileState& state);
    void probe(const std::string& path) { add(path, FileState::probe(path)); }
    std::vector<Dependency> take();

  private:
    std::mutex mu_;
    std::vector<Dependency> deps_;
};

}  // namespace tavro::search
