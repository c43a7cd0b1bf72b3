#pragma once
// The git commands: each body runs on the blocking pool and answers JSON or the error text.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "modules/workspace/registry.hpp"
#include "modules/workspace/workspace_env.hpp"

namespace tavro::git {

using workspace::WorkspaceEnv;
using workspace::WorkspaceRegistry;

// Status and repository.
Result<Json> git_status(WorkspaceRegistry& reg, const std::string& repo_root,
                        const WorkspaceEnv& env);
Result<Json> git_resolve_repo(WorkspaceRegistry& reg, const std::string& cwd,
                              const WorkspaceEnv& env);
Result<Json> git_panel_snapshot(WorkspaceRegistry& reg, const std::string& cwd,
                                const WorkspaceEnv& env);
// The folders whose changes mean the repository's state moved (index, HEAD, branches,
// remote-tracking branches, stash): its git folder and common folder, the parts of them that
// hold these, each authorized so that the file watcher takes them. Empty outside this machine.
Result<Json> git_watch_folders(WorkspaceRegistry& reg, const std::string& repo_root,
                               const WorkspaceEnv& env);

// Diffs of the working tree and the index.
Result<Json> git_diff(WorkspaceRegistry& reg, const std::string& repo_root,
                      const std::optional<std::string>& path, bool staged, const WorkspaceEnv& env);
Result<Json> git_diff_content(WorkspaceRegistry& reg, const std::string& repo_root,
                              const std::string& path, bool staged,
                              const std::optional<std::string>& original_path,
                              const WorkspaceEnv& env);
Result<Json> git_show_image_base64(WorkspaceRegistry& reg, const std::string& repo_root,
                                   const std::string& spec, const WorkspaceEnv& env);

// History.
// A page of the walk from `from_sha` (HEAD when absent) past its first `skip` commits.
Result<Json> git_log(WorkspaceRegistry& reg, const std::string& repo_root,
                     std::optional<uint64_t> limit, const std::optional<std::string>& from_sha,
                     std::optional<uint64_t> skip, const WorkspaceEnv& env);
Result<Json> git_show_commit(WorkspaceRegistry& reg, const std::string& repo_root,
                             const std::string& sha, const WorkspaceEnv& env);
Result<Json> git_commit_files(WorkspaceRegistry& reg, const std::string& repo_root,
                              const std::string& sha, const WorkspaceEnv& env);
Result<Json> git_commit_file_diff(WorkspaceRegistry& reg, const std::string& repo_root,
                                  const std::string& sha, const std::string& path,
                                  const std::optional<std::string>& original_path,
                                  const WorkspaceEnv& env);

// Index and working tree.
struct DiscardEntry {
    std::string path;
    bool untracked = false;
};
Result<Json> git_stage(WorkspaceRegistry& reg, const std::string& repo_root,
                       const std::vector<std::string>& paths, const WorkspaceEnv& env);
Result<Json> git_unstage(WorkspaceRegistry& reg, const std::string& repo_root,
                         const std::vector<std::string>& paths, const WorkspaceEnv& env);
Result<Json> git_discard(WorkspaceRegistry& reg, const std::string& repo_root,
                         const std::vector<DiscardEntry>& entries, const WorkspaceEnv& env);
Result<Json> git_commit(WorkspaceRegistry& reg, const std::string& repo_root,
                        const std::string& message, const WorkspaceEnv& env);
// A merge that stopped for conflicts: given up (files back as before it), or committed with the
// message git prepared once every conflict is resolved.
Result<Json> git_merge_abort(WorkspaceRegistry& reg, const std::string& repo_root,
                             const WorkspaceEnv& env);
Result<Json> git_merge_continue(WorkspaceRegistry& reg, const std::string& repo_root,
                                const WorkspaceEnv& env);
Result<Json> git_resolve_conflict(WorkspaceRegistry& reg, const std::string& repo_root,
                                  const std::string& path, const std::string& content,
                                  const WorkspaceEnv& env);

// Branches, stash and remotes.
Result<Json> git_list_branches(WorkspaceRegistry& reg, const std::string& repo_root,
                               const WorkspaceEnv& env);
Result<Json> git_checkout_branch(WorkspaceRegistry& reg, const std::string& repo_root,
                                 const std::string& branch, const WorkspaceEnv& env);
Result<Json> git_stash_push(WorkspaceRegistry& reg, const std::string& repo_root,
                            const WorkspaceEnv& env);
Result<Json> git_stash_pop(WorkspaceRegistry& reg, const std::string& repo_root,
                           const WorkspaceEnv& env);
Result<Json> git_remote_url(WorkspaceRegistry& reg, const std::string& repo_root,
                            const std::optional<std::string>& name, const WorkspaceEnv& env);
Result<Json> git_fetch(WorkspaceRegistry& reg, const std::string& repo_root,
                       const WorkspaceEnv& env);
Result<Json> git_pull_ff_only(WorkspaceRegistry& reg, const std::string& repo_root,
                              const WorkspaceEnv& env);
Result<Json> git_push(WorkspaceRegistry& reg, const std::string& repo_root,
                      const WorkspaceEnv& env);

// Helpers with rules of their own.
bool is_unborn_head_error(std::string_view stderr_bytes);
bool is_safe_remote_name(std::string_view name);
// "origin/feature/x" → {"origin", "feature/x"}; no '/' → {null, whole}.
Json split_upstream(std::string_view upstream);
// The media type of an image named "<rev>:<path>", by its extension; nothing for other files.
std::optional<std::string> image_media_type(std::string_view spec);
// Page size of the log: absent 30, 0 becomes 1, at most 200.
uint32_t log_page_size(std::optional<uint64_t> limit);

}  // namespace tavro::git
