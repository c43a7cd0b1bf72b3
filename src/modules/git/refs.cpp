// Branches and worktrees, the stash, remotes.
#include "modules/git/commands.hpp"
#include "modules/git/errors.hpp"
#include "modules/git/operations.hpp"

namespace tavro::git {
namespace {

// One change the user asked for, judged under `label`; success answers null.
Result<Json> run_action(const RepoLocation& loc, const std::vector<std::string>& args,
                        const char* label, int timeout_secs = kDefaultTimeoutSecs) {
    // TRY passes on only what kept git from running; exit status and time-out are left to
    // classify_git_failure. Write access sends the arguments as given, so hooks and filters run.
    auto out = TRY(run_git(loc.target(), Access::Write, args, timeout_secs));
    if (auto ok = classify_git_failure(out, label); !ok) return ok.take_error();
    return Json(nullptr);
}

// A listing that fails only contributes nothing.
std::vector<std::string> lines_or_none(const RunTarget& target,
                                       const std::vector<std::string>& args) {
    auto lines = git_lines(target, args);
    return lines ? std::move(*lines) : std::vector<std::string>{};
}

}  // namespace

// Each listing is a separate read, and one that fails leaves its part empty, so the answer can be
// partial. Only a repository that cannot be opened makes the call fail.
Result<Json> git_list_branches(WorkspaceRegistry& reg, const RepoArgs& a) {
    auto loc = TRY(open_repo(reg, a));
    const auto target = loc.target();
    auto head = git_stdout_opt(target, {"rev-parse", "--abbrev-ref", "HEAD"});
    // With a detached HEAD, rev-parse prints the word "HEAD" instead of a branch name. A failed or
    // empty answer counts as not detached.
    const bool detached = head && *head && **head == "HEAD";

    // %00 puts a NUL between the short name and the HEAD mark, which is "*" for the current branch
    // and a space for the others.
    auto rows = local_branch_rows(
        lines_or_none(target, {"branch", "--format=%(refname:short)%00%(HEAD)"}), detached);
    auto trees = worktree_rows(lines_or_none(target, {"worktree", "list", "--porcelain"}));
    // `rows` must hold just the local branches when remote_rows reads it, so the other rows are
    // appended afterwards.
    auto remotes =
        remote_rows(lines_or_none(target, {"branch", "-r", "--format=%(refname:short)"}), rows);
    rows.insert(rows.end(), trees.begin(), trees.end());
    rows.insert(rows.end(), remotes.begin(), remotes.end());

    Json branches = Json::array();
    for (const auto& row : merge_branch_rows(std::move(rows))) {
        branches.push_back(branch_row_json(row));
    }
    Json j = Json::object();
    j["branches"] = std::move(branches);
    return j;
}

Result<Json> git_checkout_branch(WorkspaceRegistry& reg, const BranchArgs& a) {
    auto loc = TRY(open_repo_for_change(reg, a));
    // A name with a leading '-', such as "-f", would be taken by git as an option.
    if (a.branch.empty() || a.branch.starts_with('-')) return error::invalid_path(a.branch);
    // "--" after the name: a name that is no branch is an error, never a path whose
    // uncommitted changes git would overwrite.
    return run_action(loc, {"checkout", a.branch, "--"}, "git checkout failed");
}

Result<Json> git_stash_push(WorkspaceRegistry& reg, const RepoArgs& a) {
    auto loc = TRY(open_repo_for_change(reg, a));
    return run_action(loc, {"stash", "push", "--include-untracked"}, "git stash failed");
}

Result<Json> git_stash_pop(WorkspaceRegistry& reg, const RepoArgs& a) {
    auto loc = TRY(open_repo_for_change(reg, a));
    // When the stashed changes conflict, git exits with an error and keeps the stash entry, so the
    // caller sees a failure although files may have changed.
    return run_action(loc, {"stash", "pop"}, "git stash pop failed");
}

// The name becomes part of a configuration key. Slashes, spaces and non-ASCII bytes are refused,
// so a remote called "a/b" gets null from git_remote_url.
bool is_safe_remote_name(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

Result<Json> git_remote_url(WorkspaceRegistry& reg, const RemoteArgs& a) {
    const std::string remote = a.name.value_or("origin");
    auto loc = TRY(open_repo(reg, a));
    if (!is_safe_remote_name(remote)) return Json(nullptr);
    // For "origin" the key is "remote.origin.url". An unset key makes git exit with 1, which
    // git_stdout_opt turns into nothing and this function into null.
    auto url = TRY(git_stdout_opt(loc.target(), {"config", "--get", "remote." + remote + ".url"}));
    return url ? Json(*url) : Json(nullptr);
}

Result<Json> git_fetch(WorkspaceRegistry& reg, const RepoArgs& a) {
    auto loc = TRY(open_repo(reg, a));
    // --prune also deletes remote-tracking branches whose branch is gone from the remote.
    return run_action(loc, {"fetch", "--prune"}, "git fetch failed", kNetworkTimeoutSecs);
}

Result<Json> git_pull_ff_only(WorkspaceRegistry& reg, const RepoArgs& a) {
    auto loc = TRY(open_repo_for_change(reg, a));
    return run_action(loc, {"pull", "--ff-only"}, "git pull --ff-only failed", kNetworkTimeoutSecs);
}

Json split_upstream(std::string_view upstream) {
    Json j = Json::object();
    // The first slash divides: "origin/feature/x" gives remote "origin" and branch "feature/x". An
    // upstream without a slash, such as a local "main", has a null remote.
    const size_t slash = upstream.find('/');
    if (slash == std::string_view::npos) {
        j["remote"] = nullptr;
        j["branch"] = std::string(upstream);
    } else {
        j["remote"] = std::string(upstream.substr(0, slash));
        j["branch"] = std::string(upstream.substr(slash + 1));
    }
    return j;
}

Result<Json> git_push(WorkspaceRegistry& reg, const RepoArgs& a) {
    auto loc = TRY(open_repo(reg, a));
    // Read before pushing, so a branch without an upstream is refused before the network is used.
    // The name only fills the answer; the push itself gets no remote or branch and follows git's
    // configuration.
    auto upstream = TRY(git_stdout_opt(
        loc.target(), {"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{u}"}));
    if (!upstream) return error::no_upstream();
    auto pushed = TRY(run_action(loc, {"push"}, "git push failed", kNetworkTimeoutSecs));
    (void)pushed;
    Json j = split_upstream(*upstream);
    j["pushed"] = true;
    return j;
}

}  // namespace tavro::git
