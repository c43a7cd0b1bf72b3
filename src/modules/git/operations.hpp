#pragma once
// Pieces shared by the command bodies: the frame every command starts with, the reading of a
// status, and the two sides of a file (a blob of git, or the working-tree file).
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "modules/git/parser.hpp"
#include "modules/git/repo.hpp"
#include "modules/workspace/registry.hpp"

namespace tavro::git {

// Global options in front of the subcommand.
// Paths from the page are names, never patterns: "app/[id]/page.tsx" must not match
// "app/i/page.tsx".
inline constexpr const char* kLiteralPathspecs = "--literal-pathspecs";

// The start of every command that takes `repoRoot`: the folder authorized, git usable.
Result<RepoLocation> open_repo(workspace::WorkspaceRegistry& registry, const std::string& repo_root,
                               const workspace::WorkspaceEnv& env);
// The same for a command's arguments: their `repo_root` in their `workspace`.
template <class A>
Result<RepoLocation> open_repo(workspace::WorkspaceRegistry& registry, const A& a) {
    return open_repo(registry, a.repo_root, a.workspace);
}

// The start of a command that changes files or the repository: open_repo, and the work tree
// git will act on must lie in the workspace too. A repository's own configuration
// (core.worktree) can put its work tree anywhere, so the folder alone proves nothing.
Result<RepoLocation> open_repo_for_change(workspace::WorkspaceRegistry& registry,
                                          const std::string& repo_root,
                                          const workspace::WorkspaceEnv& env);
template <class A>
Result<RepoLocation> open_repo_for_change(workspace::WorkspaceRegistry& registry, const A& a) {
    return open_repo_for_change(registry, a.repo_root, a.workspace);
}

// Argument list: `head`, then "--", then `paths`.
std::vector<std::string> with_paths(std::initializer_list<std::string> head,
                                    const std::vector<std::string>& paths);

// What a status reply's entries may take, at most: the panel refreshes after every command a
// terminal runs, and 30,000 untracked files would otherwise make a reply of 6 MB and more. The
// entries past it are counted, not listed (`truncated`, `totalChanges`).
inline constexpr size_t kStatusReplyBudget = 1024 * 1024;

// Branch header, entries (up to kStatusReplyBudget), truncation and stash count of the
// repository at `loc`.
Result<GitStatus> read_git_status(const RepoLocation& loc);

struct BlobText {
    enum class Kind { Missing, Binary, Text };
    Kind kind = Kind::Missing;
    std::string text;
};

inline constexpr size_t kWorktreeFileLimit = 2 * 1024 * 1024;
inline constexpr size_t kBinaryProbe = 8192;

// A NUL in the first 8 KiB makes it binary; otherwise text, invalid UTF-8 replaced.
BlobText decode_blob_text(std::string_view bytes);
// `git show <rev>:<path>` (a read: no textconv); an object name git cannot resolve is Missing.
Result<BlobText> git_show_blob(const RepoLocation& loc, const std::string& spec);
// A working-tree file (never through a link), at most 2 MiB.
Result<BlobText> read_worktree_file(const std::filesystem::path& path);

struct Patch {
    std::string text;
    bool truncated = false;
};
// The patch git printed, as text.
Patch patch_of(const GitOutput& out);
// {diffText, truncated}
Json patch_json(Patch patch);
// `git diff` for one path (checked to stay in the repository) or for the whole repository.
Result<Patch> git_diff_patch(const RepoLocation& loc, const std::optional<std::string>& path,
                             bool staged);

// {originalContent, modifiedContent, isBinary, fallbackPatch, truncated}
Json diff_content_json(const BlobText& original, const BlobText& modified, const Patch& patch);

}  // namespace tavro::git
