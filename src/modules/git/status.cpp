// Working-tree status, repository resolution and the panel snapshot.
#include <algorithm>
#include <filesystem>

#include "base/files.hpp"
#include "base/runtime.hpp"
#include "base/text.hpp"
#include "modules/git/commands.hpp"
#include "modules/git/errors.hpp"
#include "modules/git/operations.hpp"

namespace tavro::git {

Result<RepoLocation> open_repo(WorkspaceRegistry& registry, const std::string& repo_root,
                               const WorkspaceEnv& env) {
    auto loc = TRY(authorize_repo_path(registry, repo_root, env));
    if (auto ok = git_available(loc.distro); !ok) return ok.take_error();
    return loc;
}

Result<RepoLocation> open_repo_for_change(WorkspaceRegistry& registry, const std::string& repo_root,
                                          const WorkspaceEnv& env) {
    auto loc = TRY(open_repo(registry, repo_root, env));
    // No top level (a bare repository, or no repository): git refuses a change on its own.
    auto top = TRY(git_stdout_opt_bytes(loc.target(), {"rev-parse", "--show-toplevel"}));
    if (!top) return loc;
    auto tree = TRY(locate(registry, *top, env));
    if (!registry.is_authorized(tree.canonical)) {
        return error::outside_workspace(workspace::display_path(tree.canonical));
    }
    return loc;
}

std::vector<std::string> with_paths(std::initializer_list<std::string> head,
                                    const std::vector<std::string>& paths) {
    std::vector<std::string> args(head);
    args.reserve(args.size() + 1 + paths.size());
    args.push_back("--");
    args.insert(args.end(), paths.begin(), paths.end());
    return args;
}

namespace {

// A merge that waits for its commit, with both sides named; nothing when none is in progress
// or its state cannot be read (the status reads on without it).
// `out` is the run of merge_probe_args().
std::vector<std::string> merge_probe_args() {
    return {"rev-parse", "--git-path", "MERGE_MSG", "-q", "--verify", "MERGE_HEAD^{commit}"};
}

std::optional<MergeState> read_merge_state(const RepoLocation& loc, const GitStatus& status,
                                           const Result<GitOutput>& out) {
    const auto target = loc.target();
    if (!out || out->timed_out || out->status != 0) return std::nullopt;
    const auto lines = split_lines(out->out);
    if (lines.size() < 2 || !is_hex_sha(lines[1])) return std::nullopt;

    MergeState merge;
    merge.theirs_commit = std::string(lines[1]);
    if (!status.detached) {
        merge.ours = status.branch;
    } else {
        merge.ours = status.head_oid.substr(0, 7);
    }
    // The message git prepared names the side as the user gave it to `git merge`.
    if (!loc.distro) {
        std::filesystem::path msg{std::string(lines[0])};
        if (msg.is_relative()) msg = loc.canonical / msg;
        if (auto text = read_regular_file(msg)) {
            if (auto name = merged_name_from_message(*text)) merge.theirs = std::move(*name);
        }
    }
    if (merge.theirs.empty()) {
        if (auto name = git_stdout_opt(
                target, {"name-rev", "--name-only", "--no-undefined", merge.theirs_commit});
            name && *name) {
            merge.theirs = shown_rev_name(**name);
        }
    }
    if (merge.theirs.empty()) merge.theirs = merge.theirs_commit.substr(0, 7);
    return merge;
}

}  // namespace

Result<GitStatus> read_git_status(const RepoLocation& loc) {
    const auto target = loc.target();
    const std::vector<std::string> args = {"status", "--porcelain=v2", "--branch", "-z",
                                           "--untracked-files=all"};
    // The listing is kept up to the cap, and the reply up to its budget; the entries past
    // either are only counted, so the panel can say how many it does not show.
    StatusEntryCounter counter;
    // The merge probe and the stash listing are gits of their own that need nothing of the
    // status: they run beside it, so the reply waits for the longest run, not for all three.
    std::optional<Result<GitOutput>> status_run, merge_run;
    std::optional<Result<std::vector<std::string>>> stash_run;
    parallel_for(3, [&](size_t part) {
        if (part == 0) {
            status_run.emplace(
                run_git(target, Access::Read, args, kDefaultTimeoutSecs, {},
                        [&counter](std::string_view bytes) { counter.feed(bytes); }));
        } else if (part == 1) {
            merge_run.emplace(run_git(target, Access::Read, merge_probe_args()));
        } else {
            stash_run.emplace(git_lines(target, {"stash", "list"}));
        }
    });
    auto out = TRY(std::move(*status_run));
    if (auto ok = classify_git_failure(out, "git status failed"); !ok) return ok.take_error();

    GitStatus status;
    status.repo_root = loc.run_dir;
    status.truncated = out.out_truncated;
    parse_porcelain_v2(out.out, status, !out.out_truncated, kStatusReplyBudget);
    status.listed = std::max<uint64_t>(counter.entries(), status.changed.size());
    status.merge = read_merge_state(loc, status, *merge_run);

    // A stash that cannot be listed only shows as none.
    if (const auto& stashes = *stash_run) {
        for (const auto& line : *stashes) {
            if (!text::trim(line).empty()) ++status.stash_count;
        }
    }
    return status;
}

Result<Json> git_status(WorkspaceRegistry& reg, const RepoArgs& a) {
    auto loc = TRY(open_repo(reg, a));
    auto status = TRY(read_git_status(loc));
    return status_json(status);
}

namespace {

// The repository around a working directory: its top level as an authorized location, or
// nothing when the directory is not inside a repository.
Result<RepoLocation> open_working_folder(WorkspaceRegistry& reg, const std::string& cwd,
                                         const WorkspaceEnv& env) {
    auto dir = TRY(authorize_repo_path(reg, cwd, env));
    if (auto ok = git_available(dir.distro); !ok) return ok.take_error();
    return dir;
}

// The repository of an authorized working folder (open_working_folder).
Result<std::optional<RepoLocation>> repository_of(WorkspaceRegistry& reg, const RepoLocation& dir,
                                                  const WorkspaceEnv& env) {
    auto top = TRY(git_stdout_opt_bytes(dir.target(), {"rev-parse", "--show-toplevel"}));
    if (!top) return std::optional<RepoLocation>();
    auto repo = TRY(locate(reg, *top, env));
    // A repository above an authorized folder becomes usable by every other command. A work
    // tree that the repository's own configuration (core.worktree) puts elsewhere does not
    // hold the folder: it is no reason to authorize anything, and git run there finds no
    // repository, so the folder is in none (an unauthorized one is named in the refusal).
    if (!lies_under(repo.canonical, dir.canonical)) {
        if (!reg.is_authorized(repo.canonical)) {
            return error::outside_workspace(workspace::display_path(repo.canonical));
        }
        return std::optional<RepoLocation>();
    }
    (void)reg.authorize_path(repo.canonical);
    return std::optional<RepoLocation>(std::move(repo));
}

Json repo_info_json(const std::string& root, const std::string& branch,
                    const std::optional<std::string>& upstream, bool detached) {
    Json j = Json::object();
    j["repoRoot"] = root;
    j["branch"] = branch;
    j["upstream"] = upstream ? Json(*upstream) : Json(nullptr);
    j["isDetached"] = detached;
    return j;
}

}  // namespace

Result<Json> git_resolve_repo(WorkspaceRegistry& reg, const CwdArgs& a) {
    const auto dir = TRY(open_working_folder(reg, a.cwd, a.workspace));
    auto repo = TRY(repository_of(reg, dir, a.workspace));
    if (!repo) return Json(nullptr);
    const auto target = repo->target();

    std::optional<std::string> branch;
    auto lines = TRY(git_lines(target, {"rev-parse", "--abbrev-ref", "HEAD"}));
    if (!lines.empty()) {
        branch = lines.front();
    } else {
        // No commit yet: the name HEAD points at.
        auto symbolic = TRY(git_stdout_opt(target, {"symbolic-ref", "--short", "HEAD"}));
        branch = std::move(symbolic);
    }
    if (!branch) return error::command_failed("failed to resolve HEAD");
    auto upstream =
        TRY(git_stdout_opt(target, {"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{u}"}));
    return repo_info_json(repo->run_dir, *branch, upstream, *branch == "HEAD");
}

Result<Json> git_panel_snapshot(WorkspaceRegistry& reg, const CwdArgs& a) {
    const auto dir = TRY(open_working_folder(reg, a.cwd, a.workspace));
    // git status names paths from the top level wherever in the work tree it runs, so it starts
    // in the working folder beside the query for the top level instead of after it. Its answer
    // is used once that query has found the repository; the folder is then in its work tree.
    std::optional<Result<std::optional<RepoLocation>>> found;
    std::optional<Result<GitStatus>> early;
    parallel_for(2, [&](size_t part) {
        if (part == 0) {
            found.emplace(repository_of(reg, dir, a.workspace));
        } else {
            early.emplace(read_git_status(dir));
        }
    });
    auto repo = TRY(std::move(*found));
    Json j = Json::object();
    if (!repo) {
        j["repo"] = nullptr;
        j["status"] = nullptr;
        return j;
    }
    // A status that failed in the working folder is asked again where the command says.
    auto status = *early ? std::move(**early) : TRY(read_git_status(*repo));
    status.repo_root = repo->run_dir;
    j["repo"] = repo_info_json(repo->run_dir, status.branch, status.upstream, status.detached);
    j["status"] = status_json(status);
    return j;
}

Result<Json> git_watch_folders(WorkspaceRegistry& reg, const RepoArgs& a) {
    namespace fs = std::filesystem;
    auto loc = TRY(open_repo(reg, a));
    Json folders = Json::array();
    if (loc.distro) return folders;  // the file watcher follows this machine's folders only

    auto out = TRY(run_git(loc.target(), Access::Read,
                           {"rev-parse", "--absolute-git-dir", "--git-common-dir"}));
    if (out.timed_out) return error::timed_out("git command");
    const auto lines = split_lines(out.out);
    if (out.status != 0 || lines.size() < 2) return folders;
    const fs::path git_dir(lines[0]);
    fs::path common(lines[1]);
    if (common.is_relative()) common = loc.canonical / common;

    std::vector<fs::path> found;
    auto add = [&](const fs::path& p) {
        std::error_code ec;
        fs::path c = fs::canonical(p, ec);
        if (ec || !fs::is_directory(c, ec)) return;
        if (std::find(found.begin(), found.end(), c) == found.end()) found.push_back(std::move(c));
    };
    // HEAD, the index and per-worktree states; HEAD's log moves with every commit, also on a
    // branch whose name holds '/'.
    add(git_dir);
    add(git_dir / "logs");
    // Branches, packed refs, the stash and the remote-tracking branches of each remote.
    add(common);
    add(common / "refs");
    add(common / "refs" / "heads");
    add(common / "refs" / "remotes");
    std::error_code ec;
    for (fs::directory_iterator it(common / "refs" / "remotes", ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) add(it->path());
    }
    // A linked worktree's folders lie in the main repository, which may not be authorized.
    for (const auto& dir : {git_dir, common}) {
        fs::path c = fs::canonical(dir, ec);
        if (!ec && !reg.is_authorized(c)) (void)reg.authorize_path(c);
    }
    for (const auto& f : found) folders.push_back(workspace::display_path(f));
    return folders;
}

}  // namespace tavro::git
