#include "modules/search/deps.hpp"

namespace tavro::search {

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

FileState FileState::probe(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return of(st);
}

void DepLog::add(std::string path, const FileState& state) {
    std::lock_guard lock(mu_);
    deps_.push_back({std::move(path), state});
}

std::vector<Dependency> DepLog::take() {
    std::lock_guard lock(mu_);
    return std::move(deps_);
}

}  // namespace tavro::search
