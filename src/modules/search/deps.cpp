/*
 * Records what a walk read or looked at, and later decides whether that record still holds. A
 * DepLog gathers entries from several threads until take() hands them over; still_holds then
 * compares a fresh probe with the stored state and falls back to hashing the contents when the
 * times cannot be relied on.
 */
#include "modules/search/deps.hpp"

#include <time.h>

#include <functional>
#include <string_view>

#include "modules/search/read_file.hpp"

namespace tavro::search {

namespace {

uint64_t hash_of(std::string_view bytes) {
    // Never 0, which stands for "could not be read".
    return std::hash<std::string_view>{}(bytes) | 1;
}

}  // namespace

FileState FileState::of(const struct stat& st) {
    FileState s;
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.mtime_ns = int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
    s.ctime_ns = int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec;
    s.size = st.st_size;
    s.mode = st.st_mode;
    return s;
}

FileState FileState::probe(const std::string& path, bool follow_link) {
    struct stat st {};
    // Any failure, not just a missing file, gives the default state with `exists` false.
    if ((follow_link ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return {};
    return of(st);
}

int64_t realtime_ns() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

std::optional<std::string> read_dependency(const std::string& path, size_t limit, Dependency& out,
                                           bool follow_link) {
    out.path = path;
    out.limit = limit;
    out.follow_link = follow_link;
    // Clock first, then state, then contents: a write during the read then shows as a differing
    // state or a too recent time.
    out.seen_ns = realtime_ns();
    out.state = FileState::probe(path, follow_link);
    auto contents = read_small_file(path, limit, follow_link);
    out.hash = contents ? hash_of(*contents) : 0;
    return contents;
}

bool still_holds(Dependency& dep, int64_t racy_ns) {
    const FileState now = FileState::probe(dep.path, dep.follow_link);
    // Tests whether a hash is present, not its value: a stored 0 still means a file that was read.
    if (!dep.hash) return now.same_object(dep.state);
    // With a 3 s window and a file seen at 10 s, a change at 8 s is racy and one at 6 s is not.
    const bool racy = dep.state.exists && dep.state.mtime_ns > dep.seen_ns - racy_ns;
    if (now == dep.state && !racy) return true;
    if (now.exists != dep.state.exists) return false;
    Dependency again;
    (void)read_dependency(dep.path, dep.limit, again, dep.follow_link);
    if (again.hash != dep.hash || again.state.exists != dep.state.exists) return false;
    dep = std::move(again);
    return true;
}

void DepLog::add(Dependency dep) {
    std::lock_guard lock(mu_);
    deps_.push_back(std::move(dep));
}

void DepLog::add(std::string path, const FileState& state) {
    Dependency d;
    d.path = std::move(path);
    d.state = state;
    d.seen_ns = realtime_ns();
    // The other overload takes the lock; holding it here as well would deadlock.
    add(std::move(d));
}

void DepLog::probe(const std::string& path) {
    add(path, FileState::probe(path));
}

std::optional<std::string> DepLog::read(const std::string& path, size_t limit, bool follow_link) {
    Dependency d;
    auto contents = read_dependency(path, limit, d, follow_link);
    add(std::move(d));
    return contents;
}

std::vector<Dependency> DepLog::take() {
    std::lock_guard lock(mu_);
    // The move leaves the log empty, ready to collect again.
    return std::move(deps_);
}

}  // namespace tavro::search
