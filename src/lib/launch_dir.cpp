/*
 * Picks the launch directory out of the command line and hands it over once; taking it empties the
 * holder under a lock, so of two concurrent callers one gets null.
 */
#include "lib/launch_dir.hpp"

#include <sys/stat.h>

#include <utility>

#include "modules/workspace/registry.hpp"

namespace tavro {

std::optional<std::string> LaunchDir::take() {
    std::lock_guard lock(mu_);
    // A plain move would leave the optional engaged, and later calls would still return a string.
    return std::exchange(dir_, std::nullopt);
}

std::optional<std::string> scan_launch_dir(const std::vector<std::string>& argv) {
    using workspace::WorkspaceEnv;
    for (size_t i = 1; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        // Options (and a lone "-") never name the launch directory.
        if (!arg.empty() && arg.front() == '-') continue;
        auto canonical = workspace::canonicalize_host(arg, WorkspaceEnv::local());
        // Unusable arguments are skipped, not reported: with "notes.txt src", a regular file and a
        // folder, the result is src.
        if (!canonical) continue;
        struct stat st {};
        if (::stat(canonical->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        return workspace::display_path(*canonical);
    }
    return std::nullopt;
}

Result<Json> get_launch_dir(LaunchDir& state, const NoArgs&) {
    auto dir = state.take();
    return dir ? Json(*dir) : Json(nullptr);
}

}  // namespace tavro
