#pragma once
// The application object: managed states in start-up order, the event bus and the dispatcher.
#include <memory>

#include "base/call.hpp"
#include "lib/dispatcher.hpp"
#include "lib/launch_dir.hpp"
#include "modules/claude/claude_state.hpp"
#include "modules/command_runs/shell_state.hpp"
#include "modules/fs/watch.hpp"
#include "modules/git/identity.hpp"
#include "modules/history/history.hpp"
#include "modules/lsp/session.hpp"
#include "modules/net/commands.hpp"
#include "modules/net/transfers.hpp"
#include "modules/pty/pty_state.hpp"
#include "modules/search/commands.hpp"
#include "modules/secrets/secrets.hpp"
#include "modules/stt/state.hpp"
#include "modules/workspace/registry.hpp"
#include "modules/workspace/trust.hpp"

namespace tavro {

struct App {
    explicit App(std::optional<std::string> launch_dir);
    ~App();

    // The managed states, made in this order at start (members are constructed in order).
    pty::PtyState pty;
    // Shell sessions and background jobs.
    command_runs::ShellState shell;
    secrets::SecretsState secrets;
    fs::FsWatchState fs_watch;
    history::HistoryState history;
    lsp::LspState lsp;
    claude::ClaudeState claude;
    // The recording and the speech models' downloads.
    stt::SttState stt;
    search::ContentSearchState content_search;
    workspace::WorkspaceRegistry registry;
    // The folders the user trusted (or not) to run what their own files name, and how the
    // repositories they hold are told apart.
    git::GitRepoIdentities repo_identities;
    workspace::FolderTrust trust;
    LaunchDir launch_dir;
    // Model requests in flight (cancel by the page, and at exit).
    net::Transfers net_transfers;
    // Limits and system parts of model requests; tests shorten the limits.
    net::NetConfig net_config;
    EventBus events;
    Dispatcher dispatcher;
};

// Fills the command table.
void register_commands(Dispatcher& dispatcher);

}  // namespace tavro
