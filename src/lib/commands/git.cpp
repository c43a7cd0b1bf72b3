// Source-control commands: every one runs git on the blocking pool.
#include <fmt/format.h>

#include "lib/app.hpp"
#include "lib/commands/register.hpp"
#include "modules/git/commands.hpp"

namespace tavro {
namespace {

// `entries` of git_discard: [{path, untracked}], other fields ignored.
Result<std::vector<git::DiscardEntry>> discard_entries(const Args& a) {
    TAVRO_TRY(v, a.value("entries"));
    auto invalid = [&](const std::string& detail) {
        return fail(
            fmt::format("invalid args `entries` for command `{}`: {}", a.call().name, detail));
    };
    auto type_error = [&](const Json& got, const char* expected) {
        return invalid(
            fmt::format("invalid type: {}, expected {}", describe_json_value(got), expected));
    };
    if (!v.is_array()) return type_error(v, "a sequence");
    std::vector<git::DiscardEntry> entries;
    entries.reserve(v.size());
    for (const auto& e : v) {
        if (!e.is_object()) return type_error(e, "struct DiscardEntry");
        auto path = e.find("path");
        if (path == e.end()) return invalid("missing field `path`");
        if (!path->is_string()) return type_error(*path, "a string");
        auto untracked = e.find("untracked");
        if (untracked == e.end()) return invalid("missing field `untracked`");
        if (!untracked->is_boolean()) return type_error(*untracked, "a boolean");
        entries.push_back({path->get<std::string>(), untracked->get<bool>()});
    }
    return entries;
}

// The commands that take only the repository.
using RepoOnly = Result<Json> (*)(workspace::WorkspaceRegistry&, const std::string&,
                                  const workspace::WorkspaceEnv&);

void add_repo_only(Dispatcher& d, const char* name, RepoOnly body) {
    d.add(name, Mode::Async, [body](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(repo_root, a.str("repoRoot"));
        TAVRO_TRY(env, a.workspace());
        return body(app.registry, repo_root, env);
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

    d.add("git_resolve_repo", Mode::Async, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(cwd, a.str("cwd"));
        TAVRO_TRY(env, a.workspace());
        return git::git_resolve_repo(app.registry, cwd, env);
    });
    d.add("git_panel_snapshot", Mode::Async, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(cwd, a.str("cwd"));
        TAVRO_TRY(env, a.workspace());
        return git::git_panel_snapshot(app.registry, cwd, env);
    });
    d.add("git_diff", Mode::Async, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(repo_root, a.str("repoRoot"));
        TAVRO_TRY(path, a.opt_str("path"));
        TAVRO_TRY(staged, a.boolean("staged"));
        TAVRO_TRY(env, a.workspace());
        return git::git_diff(app.registry, repo_root, path, staged, env);
    });
    d.add("git_diff_content", Mode::Async, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(repo_root, a.str("repoRoot"));
        TAVRO_TRY(path, a.str("path"));
        TAVRO_TRY(staged, a.boolean("staged"));
        TAVRO_TRY(original_path, a.opt_str("originalPath"));
        TAVRO_TRY(env, a.workspace());
        return git::git_diff_content(app.registry, repo_root, path, staged, original_path, env);
    });
    d.add("git_show_image_base64", Mode::Async, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(repo_root, a.str("repoRoot"));
        TAVRO_TRY(spec, a.str("spec"));
        TAVRO_TRY(env, a.workspace());
        return git::git_show_image_base64(app.registry, repo_root, spec, env);
    });
    d.add("git_log", Mode::Async, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(repo_root, a.str("repoRoot"));
        TAVRO_TRY(limit, a.opt_u32("limit"));
        TAVRO_TRY(before_sha, a.opt_str("beforeSha"));
        TAVRO_TRY(env, a.workspace());
        return git::git_log(app.registry, repo_root, limit, before_sha, env);
    });
    d.add("git_show_commit", Mode::Async, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(repo_root, a.str("repoRoot"));
        TAVRO_TRY(sha, a.str("sha"));
        TAVRO_TRY(env, a.workspace());
        return git::git_show_commit(app.registry, repo_root, sha, env);
    });
    d.add("git_commit_files", Mode::Async, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(repo_root, a.str("repoRoot"));
        TAVRO_TRY(sha, a.str("sha"));
        TAVRO_TRY(env, a.workspace());
        return git::git_commit_files(app.registry, repo_root, sha, env);
    });
    d.add("git_commit_file_diff", Mode::Async, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(repo_root, a.str("repoRoot"));
        TAVRO_TRY(sha, a.str("sha"));
        TAVRO_TRY(path, a.str("path"));
        TAVRO_TRY(original_path, a.opt_str("originalPath"));
        TAVRO_TRY(env, a.workspace());
        return git::git_commit_file_diff(app.registry, repo_root, sha, path, original_path, env);
    });
    d.add("git_stage", Mode::Async, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(repo_root, a.str("repoRoot"));
        TAVRO_TRY(paths, a.str_list("paths"));
        TAVRO_TRY(env, a.workspace());
        return git::git_stage(app.registry, repo_root, paths, env);
    });
    d.add("git_unstage", Mode::Async, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(repo_root, a.str("repoRoot"));
        TAVRO_TRY(paths, a.str_list("paths"));
        TAVRO_TRY(env, a.workspace());
        return git::git_unstage(app.registry, repo_root, paths, env);
    });
    d.add("git_discard", Mode::Async, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(repo_root, a.str("repoRoot"));
        TAVRO_TRY(entries, discard_entries(a));
        TAVRO_TRY(env, a.workspace());
        return git::git_discard(app.registry, repo_root, entries, env);
    });
    d.add("git_commit", Mode::Async, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(repo_root, a.str("repoRoot"));
        TAVRO_TRY(message, a.str("message"));
        TAVRO_TRY(env, a.workspace());
        return git::git_commit(app.registry, repo_root, message, env);
    });
    d.add("git_resolve_conflict", Mode::Async, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(repo_root, a.str("repoRoot"));
        TAVRO_TRY(path, a.str("path"));
        TAVRO_TRY(content, a.str("content"));
        TAVRO_TRY(env, a.workspace());
        return git::git_resolve_conflict(app.registry, repo_root, path, content, env);
    });
    d.add("git_checkout_branch", Mode::Async, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(repo_root, a.str("repoRoot"));
        TAVRO_TRY(branch, a.str("branch"));
        TAVRO_TRY(env, a.workspace());
        return git::git_checkout_branch(app.registry, repo_root, branch, env);
    });
    d.add("git_remote_url", Mode::Async, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(repo_root, a.str("repoRoot"));
        TAVRO_TRY(name, a.opt_str("name"));
        TAVRO_TRY(env, a.workspace());
        return git::git_remote_url(app.registry, repo_root, name, env);
    });
}

}  // namespace tavro
