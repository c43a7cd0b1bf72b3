#pragma once
// The git commands: each body runs on the blocking pool and answers JSON or the error text.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/args.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "modules/workspace/registry.hpp"
#include "modules/workspace/workspace_env.hpp"

namespace tavro::git {

using workspace::WorkspaceEnv;
using workspace::WorkspaceRegistry;

// The commands' arguments, as the page sends them.
struct RepoArgs {
    Path repo_root;
    WorkspaceEnv workspace;
    void fields(auto& f) { f("repoRoot", repo_root), f("workspace", workspace); }
};

struct CwdArgs {
    Path cwd;
    WorkspaceEnv workspace;
    void fields(auto& f) { f("cwd", cwd), f("workspace", workspace); }
};

struct DiffArgs {
    Path repo_root;
    std::optional<Path> path;
    bool staged = false;
    WorkspaceEnv workspace;
    void fields(auto& f) {
        f("repoRoot", repo_root), f("path", path), f("staged", staged), f("workspace", workspace);
    }
};

struct DiffContentArgs {
    Path repo_root, path;
    bool staged = false;
    std::optional<Path> original_path;
    WorkspaceEnv workspace;
    void fields(auto& f) {
        f("repoRoot", repo_root), f("path", path), f("staged", staged),
            f("originalPath", original_path), f("workspace", workspace);
    }
};

struct ShowImageArgs {
    Path repo_root;
    std::string spec;  // "<rev>:<path>"
    WorkspaceEnv workspace;
    void fields(auto& f) { f("repoRoot", repo_root), f("spec", spec), f("workspace", workspace); }
};

struct LogArgs {
    Path repo_root;
    std::optional<uint32_t> limit;
    std::optional<std::string> from_sha;
    std::optional<uint64_t> skip;
    WorkspaceEnv workspace;
    void fields(auto& f) {
        f("repoRoot", repo_root), f("limit", limit), f("fromSha", from_sha), f("skip", skip),
            f("workspace", workspace);
    }
};

struct CommitArgs {
    Path repo_root;
    std::string sha;
    WorkspaceEnv workspace;
    void fields(auto& f) { f("repoRoot", repo_root), f("sha", sha), f("workspace", workspace); }
};

struct CommitFileDiffArgs {
    Path repo_root;
    std::string sha;
    Path path;
    std::optional<Path> original_path;
    WorkspaceEnv workspace;
    void fields(auto& f) {
        f("repoRoot", repo_root), f("sha", sha), f("path", path), f("originalPath", original_path),
            f("workspace", workspace);
    }
};

struct PathsArgs {
    Path repo_root;
    std::vector<std::string> paths;
    WorkspaceEnv workspace;
    void fields(auto& f) { f("repoRoot", repo_root), f("paths", paths), f("workspace", workspace); }
};

struct DiscardEntry {
    Path path;
    bool untracked = false;
};
// [{path, untracked}], other fields ignored.
Status read_arg(const Args& a, const char* key, std::vector<DiscardEntry>& out);
inline const char* ts_type(const std::vector<DiscardEntry>*) {
    return "GitDiscardEntry[]";
}

struct DiscardArgs {
    Path repo_root;
    std::vector<DiscardEntry> entries;
    WorkspaceEnv workspace;
    void fields(auto& f) {
        f("repoRoot", repo_root), f("entries", entries), f("workspace", workspace);
    }
};

struct MessageArgs {
    Path repo_root;
    std::string message;
    WorkspaceEnv workspace;
    void fields(auto& f) {
        f("repoRoot", repo_root), f("message", message), f("workspace", workspace);
    }
};

struct ResolveConflictArgs {
    Path repo_root, path;
    ContentText content;
    WorkspaceEnv workspace;
    void fields(auto& f) {
        f("repoRoot", repo_root), f("path", path), f("content", content), f("workspace", workspace);
    }
};

struct BranchArgs {
    Path repo_root;
    std::string branch;
    WorkspaceEnv workspace;
    void fields(auto& f) {
        f("repoRoot", repo_root), f("branch", branch), f("workspace", workspace);
    }
};

struct RemoteArgs {
    Path repo_root;
    std::optional<std::string> name;
    WorkspaceEnv workspace;
    void fields(auto& f) { f("repoRoot", repo_root), f("name", name), f("workspace", workspace); }
};

// Status and repository.
Result<Json> git_status(WorkspaceRegistry& reg, const RepoArgs& a);
Result<Json> git_resolve_repo(WorkspaceRegistry& reg, const CwdArgs& a);
Result<Json> git_panel_snapshot(WorkspaceRegistry& reg, const CwdArgs& a);
// The folders whose changes mean the repository's state moved (index, HEAD, branches,
// remote-tracking branches, stash): its git folder and common folder, the parts of them that
// hold these, each authorized so that the file watcher takes them. Empty outside this machine.
Result<Json> git_watch_folders(WorkspaceRegistry& reg, const RepoArgs& a);

// Diffs of the working tree and the index.
Result<Json> git_diff(WorkspaceRegistry& reg, const DiffArgs& a);
Result<Json> git_diff_content(WorkspaceRegistry& reg, const DiffContentArgs& a);
Result<Json> git_show_image_base64(WorkspaceRegistry& reg, const ShowImageArgs& a);

// History.
// A page of the walk from `from_sha` (HEAD when absent) past its first `skip` commits.
Result<Json> git_log(WorkspaceRegistry& reg, const LogArgs& a);
Result<Json> git_show_commit(WorkspaceRegistry& reg, const CommitArgs& a);
Result<Json> git_commit_files(WorkspaceRegistry& reg, const CommitArgs& a);
Result<Json> git_commit_file_diff(WorkspaceRegistry& reg, const CommitFileDiffArgs& a);

// Index and working tree.
Result<Json> git_stage(WorkspaceRegistry& reg, const PathsArgs& a);
Result<Json> git_unstage(WorkspaceRegistry& reg, const PathsArgs& a);
Result<Json> git_discard(WorkspaceRegistry& reg, const DiscardArgs& a);
Result<Json> git_commit(WorkspaceRegistry& reg, const MessageArgs& a);
// A merge that stopped for conflicts: given up (files back as before it), or committed with the
// message git prepared once every conflict is resolved.
Result<Json> git_merge_abort(WorkspaceRegistry& reg, const RepoArgs& a);
Result<Json> git_merge_continue(WorkspaceRegistry& reg, const RepoArgs& a);
Result<Json> git_resolve_conflict(WorkspaceRegistry& reg, const ResolveConflictArgs& a);

// Branches, stash and remotes.
Result<Json> git_list_branches(WorkspaceRegistry& reg, const RepoArgs& a);
Result<Json> git_checkout_branch(WorkspaceRegistry& reg, const BranchArgs& a);
Result<Json> git_stash_push(WorkspaceRegistry& reg, const RepoArgs& a);
Result<Json> git_stash_pop(WorkspaceRegistry& reg, const RepoArgs& a);
Result<Json> git_remote_url(WorkspaceRegistry& reg, const RemoteArgs& a);
Result<Json> git_fetch(WorkspaceRegistry& reg, const RepoArgs& a);
Result<Json> git_pull_ff_only(WorkspaceRegistry& reg, const RepoArgs& a);
Result<Json> git_push(WorkspaceRegistry& reg, const RepoArgs& a);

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
