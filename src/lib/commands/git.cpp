// Source-control commands: every one runs git on the blocking pool.
#include "lib/app.hpp"
#include "lib/commands/register.hpp"
#include "modules/git/commands.hpp"

namespace tavro {

namespace git {

// `entries` of git_discard: [{path, untracked}], other fields ignored.
Status read_arg(const Args& a, const char* key, std::vector<DiscardEntry>& out) {
    const Json v = TRY(a.value(key));
    if (!v.is_array()) return a.type_error(key, v, "a sequence");
    out.clear();
    out.reserve(v.size());
    for (const auto& e : v) {
        if (!e.is_object()) return a.type_error(key, e, "struct DiscardEntry");
        auto path = e.find("path");
        if (path == e.end()) return a.invalid(key, "missing field `path`");
        auto text = TRY(a.string_of(key, *path));
        auto untracked = e.find("untracked");
        if (untracked == e.end()) return a.invalid(key, "missing field `untracked`");
        if (!untracked->is_boolean()) return a.type_error(key, *untracked, "a boolean");
        out.push_back({std::move(text), untracked->get<bool>()});
    }
    return {};
}

}  // namespace git

namespace {

using workspace::WorkspaceEnv;

struct RepoArgs {
    std::string repo_root;
    WorkspaceEnv workspace;
    void fields(auto& f) { f("repoRoot", repo_root), f("workspace", workspace); }
};

struct CwdArgs {
    std::string cwd;
    WorkspaceEnv workspace;
    void fields(auto& f) { f("cwd", cwd), f("workspace", workspace); }
};

struct DiffArgs {
    std::string repo_root;
    std::optional<std::string> path;
    bool staged = false;
    WorkspaceEnv workspace;
    void fields(auto& f) {
        f("repoRoot", repo_root), f("path", path), f("staged", staged), f("workspace", workspace);
    }
};

struct DiffContentArgs {
    std::string repo_root, path;
    bool staged = false;
    std::optional<std::string> original_path;
    WorkspaceEnv workspace;
    void fields(auto& f) {
        f("repoRoot", repo_root), f("path", path), f("staged", staged),
            f("originalPath", original_path), f("workspace", workspace);
    }
};

struct ShowImageArgs {
    std::string repo_root, spec;
    WorkspaceEnv workspace;
    void fields(auto& f) { f("repoRoot", repo_root), f("spec", spec), f("workspace", workspace); }
};

struct LogArgs {
    std::string repo_root;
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
    std::string repo_root, sha;
    WorkspaceEnv workspace;
    void fields(auto& f) { f("repoRoot", repo_root), f("sha", sha), f("workspace", workspace); }
};

struct CommitFileDiffArgs {
    std::string repo_root, sha, path;
    std::optional<std::string> original_path;
    WorkspaceEnv workspace;
    void fields(auto& f) {
        f("repoRoot", repo_root), f("sha", sha), f("path", path), f("originalPath", original_path),
            f("workspace", workspace);
    }
};

struct PathsArgs {
    std::string repo_root;
    std::vector<std::string> paths;
    WorkspaceEnv workspace;
    void fields(auto& f) { f("repoRoot", repo_root), f("paths", paths), f("workspace", workspace); }
};

struct DiscardArgs {
    std::string repo_root;
    std::vector<git::DiscardEntry> entries;
    WorkspaceEnv workspace;
    void fields(auto& f) {
        f("repoRoot", repo_root), f("entries", entries), f("workspace", workspace);
    }
};

struct MessageArgs {
    std::string repo_root, message;
    WorkspaceEnv workspace;
    void fields(auto& f) {
        f("repoRoot", repo_root), f("message", message), f("workspace", workspace);
    }
};

struct ResolveConflictArgs {
    std::string repo_root, path;
    ContentText content;
    WorkspaceEnv workspace;
    void fields(auto& f) {
        f("repoRoot", repo_root), f("path", path), f("content", content), f("workspace", workspace);
    }
};

struct BranchArgs {
    std::string repo_root, branch;
    WorkspaceEnv workspace;
    void fields(auto& f) {
        f("repoRoot", repo_root), f("branch", branch), f("workspace", workspace);
    }
};

struct RemoteArgs {
    std::string repo_root;
    std::optional<std::string> name;
    WorkspaceEnv workspace;
    void fields(auto& f) { f("repoRoot", repo_root), f("name", name), f("workspace", workspace); }
};

// The commands that take only the repository.
using RepoOnly = Result<Json> (*)(workspace::WorkspaceRegistry&, const std::string&,
                                  const WorkspaceEnv&);

void add_repo_only(Dispatcher& d, const char* name, RepoOnly body) {
    d.add(name, Mode::Async, [body](App& app, RepoArgs a) -> Result<Json> {
        return body(app.registry, a.repo_root, a.workspace);
    });
}

}  // namespace

void register_git_commands(Dispatcher& d) {
    add_repo_only(d, "git_status", git::git_status);
    add_repo_only(d, "git_list_branches", git::git_list_branches);
    add_repo_only(d, "git_stash_push", git::git_stash_push);
    add_repo_only(d, "git_stash_pop", git::git_stash_pop);
    add_repo_only(d, "git_fetch", git::git_fetch);
    add_repo_only(d, "git_pull_ff_only", git::git_pull_ff_only);
    add_repo_only(d, "git_push", git::git_push);
    add_repo_only(d, "git_merge_abort", git::git_merge_abort);
    add_repo_only(d, "git_merge_continue", git::git_merge_continue);

    d.add("git_resolve_repo", Mode::Async, [](App& app, CwdArgs a) -> Result<Json> {
        return git::git_resolve_repo(app.registry, a.cwd, a.workspace);
    });
    d.add("git_panel_snapshot", Mode::Async, [](App& app, CwdArgs a) -> Result<Json> {
        return git::git_panel_snapshot(app.registry, a.cwd, a.workspace);
    });
    d.add("git_watch_folders", Mode::Async, [](App& app, RepoArgs a) -> Result<Json> {
        return git::git_watch_folders(app.registry, a.repo_root, a.workspace);
    });
    d.add("git_diff", Mode::Async, [](App& app, DiffArgs a) -> Result<Json> {
        return git::git_diff(app.registry, a.repo_root, a.path, a.staged, a.workspace);
    });
    d.add("git_diff_content", Mode::Async, [](App& app, DiffContentArgs a) -> Result<Json> {
        return git::git_diff_content(app.registry, a.repo_root, a.path, a.staged, a.original_path,
                                     a.workspace);
    });
    d.add("git_show_image_base64", Mode::Async, [](App& app, ShowImageArgs a) -> Result<Json> {
        return git::git_show_image_base64(app.registry, a.repo_root, a.spec, a.workspace);
    });
    d.add("git_log", Mode::Async, [](App& app, LogArgs a) -> Result<Json> {
        return git::git_log(app.registry, a.repo_root, a.limit, a.from_sha, a.skip, a.workspace);
    });
    d.add("git_show_commit", Mode::Async, [](App& app, CommitArgs a) -> Result<Json> {
        return git::git_show_commit(app.registry, a.repo_root, a.sha, a.workspace);
    });
    d.add("git_commit_files", Mode::Async, [](App& app, CommitArgs a) -> Result<Json> {
        return git::git_commit_files(app.registry, a.repo_root, a.sha, a.workspace);
    });
    d.add("git_commit_file_diff", Mode::Async, [](App& app, CommitFileDiffArgs a) -> Result<Json> {
        return git::git_commit_file_diff(app.registry, a.repo_root, a.sha, a.path, a.original_path,
                                         a.workspace);
    });
    d.add("git_stage", Mode::Async, [](App& app, PathsArgs a) -> Result<Json> {
        return git::git_stage(app.registry, a.repo_root, a.paths, a.workspace);
    });
    d.add("git_unstage", Mode::Async, [](App& app, PathsArgs a) -> Result<Json> {
        return git::git_unstage(app.registry, a.repo_root, a.paths, a.workspace);
    });
    d.add("git_discard", Mode::Async, [](App& app, DiscardArgs a) -> Result<Json> {
        return git::git_discard(app.registry, a.repo_root, a.entries, a.workspace);
    });
    d.add("git_commit", Mode::Async, [](App& app, MessageArgs a) -> Result<Json> {
        return git::git_commit(app.registry, a.repo_root, a.message, a.workspace);
    });
    d.add("git_resolve_conflict", Mode::Async, [](App& app, ResolveConflictArgs a) -> Result<Json> {
        return git::git_resolve_conflict(app.registry, a.repo_root, a.path, a.content.text,
                                         a.workspace);
    });
    d.add("git_checkout_branch", Mode::Async, [](App& app, BranchArgs a) -> Result<Json> {
        return git::git_checkout_branch(app.registry, a.repo_root, a.branch, a.workspace);
    });
    d.add("git_remote_url", Mode::Async, [](App& app, RemoteArgs a) -> Result<Json> {
        return git::git_remote_url(app.registry, a.repo_root, a.name, a.workspace);
    });
}

}  // namespace tavro
