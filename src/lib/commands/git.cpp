// Source-control commands: every one runs git on the blocking pool.
#include "lib/app.hpp"
#include "lib/commands/register.hpp"
#include "modules/git/commands.hpp"

namespace tavro {

// Handlers are given the application's workspace registry through the member pointer, not the
// whole `App`. `App` declares the registry before the dispatcher, so it is built first and
// destroyed last; swapping them would let calls still on the pool use a registry that is gone.
// Async mode keeps a slow git run off the serial command thread, where keystrokes would wait for
// it.
void register_git_commands(Dispatcher& d) {
    d.add("git_status", Mode::Async, &App::registry, git::git_status);
    d.add("git_list_branches", Mode::Async, &App::registry, git::git_list_branches);
    d.add("git_stash_push", Mode::Async, &App::registry, git::git_stash_push);
    d.add("git_stash_pop", Mode::Async, &App::registry, git::git_stash_pop);
    d.add("git_fetch", Mode::Async, &App::registry, git::git_fetch);
    d.add("git_pull_ff_only", Mode::Async, &App::registry, git::git_pull_ff_only);
    d.add("git_push", Mode::Async, &App::registry, git::git_push);
    d.add("git_merge_abort", Mode::Async, &App::registry, git::git_merge_abort);
    d.add("git_merge_continue", Mode::Async, &App::registry, git::git_merge_continue);
    d.add("git_resolve_repo", Mode::Async, &App::registry, git::git_resolve_repo);
    d.add("git_panel_snapshot", Mode::Async, &App::registry, git::git_panel_snapshot);
    d.add("git_watch_folders", Mode::Async, &App::registry, git::git_watch_folders);
    d.add("git_diff", Mode::Async, &App::registry, git::git_diff);
    // The name is also the source of the page's generated wrapper when the handler declares its
    // arguments: `git_diff_content` becomes `gitDiffContent`, so renaming it here changes the
    // page's call too.
    d.add("git_diff_content", Mode::Async, &App::registry, git::git_diff_content);
    d.add("git_show_image_base64", Mode::Async, &App::registry, git::git_show_image_base64);
    d.add("git_log", Mode::Async, &App::registry, git::git_log);
    d.add("git_show_commit", Mode::Async, &App::registry, git::git_show_commit);
    d.add("git_commit_files", Mode::Async, &App::registry, git::git_commit_files);
    d.add("git_commit_file_diff", Mode::Async, &App::registry, git::git_commit_file_diff);
    // Nothing in this table orders async calls among themselves, so a page that stages and then
    // commits should wait for the first answer.
    d.add("git_stage", Mode::Async, &App::registry, git::git_stage);
    d.add("git_unstage", Mode::Async, &App::registry, git::git_unstage);
    d.add("git_discard", Mode::Async, &App::registry, git::git_discard);
    d.add("git_commit", Mode::Async, &App::registry, git::git_commit);
    d.add("git_resolve_conflict", Mode::Async, &App::registry, git::git_resolve_conflict);
    d.add("git_checkout_branch", Mode::Async, &App::registry, git::git_checkout_branch);
    d.add("git_remote_url", Mode::Async, &App::registry, git::git_remote_url);
}

}  // namespace tavro
