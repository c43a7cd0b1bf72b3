#pragma once
// Where a git command runs and which paths from the page it may touch: the repository folder
// checked against the workspace registry, and file paths checked to stay inside it.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "modules/git/process.hpp"
#include "modules/workspace/registry.hpp"
#include "modules/workspace/workspace_env.hpp"

namespace tavro::git {

struct RepoLocation {
    std::string run_dir;                // the folder as the page sees it ('/'-separated)
    std::filesystem::path canonical;    // the canonical host path
    std::optional<std::string> distro;  // WSL distribution; absent for local

    // Local runs enter the canonical folder itself, so a name that is not UTF-8 still works.
    RunTarget target() const { return {distro, distro ? run_dir : canonical.native()}; }
};

// The folder as a RepoLocation: "not a directory: {}" (as received) or "io error: {}".
Result<RepoLocation> locate(workspace::WorkspaceRegistry& registry, const std::string& path,
                            const workspace::WorkspaceEnv& env);
// locate, then the folder must lie under an authorized root.
Result<RepoLocation> authorize_repo_path(workspace::WorkspaceRegistry& registry,
                                         const std::string& path,
                                         const workspace::WorkspaceEnv& env);

// True when `p` is `root` or lies below it, compared name by name (both canonical).
bool lies_under(const std::filesystem::path& root, const std::filesystem::path& p);

// A path from the page (relative to the repository, '/'-separated) as an absolute path inside
// `root`. The folders on the way are resolved (links followed, and the result must stay under
// the root); the last name is never followed, so a link is the link itself. Missing names
// (a deleted file, a new folder) are kept as given.
Result<std::filesystem::path> validate_repo_relative_path(const std::filesystem::path& root,
                                                          const std::string& path);
// The resolved path relative to the root, '/'-separated, as git wants it.
std::string relative_to_repo(const std::filesystem::path& root,
                             const std::filesystem::path& resolved);
Result<std::string> repo_relative_path(const std::filesystem::path& root, const std::string& path);
// Every path in order; the first failure is the answer.
Result<std::vector<std::string>> repo_relative_paths(const std::filesystem::path& root,
                                                     const std::vector<std::string>& paths);

}  // namespace tavro::git
