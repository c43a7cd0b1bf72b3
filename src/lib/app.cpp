#include "lib/app.hpp"

#include "lib/commands/register.hpp"
#include "platform/folders.hpp"

namespace tavro {

App::App(std::optional<std::string> dir)
    : trust(platform::data_dir() / workspace::kTrustFileName),
      launch_dir(std::move(dir)),
      dispatcher(*this) {
    trust.use_identities(&repo_identities);
    if (const auto home = platform::home_dir()) {
        std::error_code ec;
        const auto canonical = std::filesystem::canonical(*home, ec);
        trust.use_home(ec ? *home : canonical);
    }
    claude.trust = &trust;
    register_commands(dispatcher);
}

// Terminal threads broadcast on the event bus: they end before it goes. Model requests, shell
// runs and calls waiting on the credential store end before the dispatcher waits for its pool;
// background jobs end with their process groups.
App::~App() {
    fs_watch.shutdown();
    shell.shutdown();
    net_transfers.cancel_all();
    stt.closing.store(true);
    secrets.shutdown();
    pty.shutdown();
}

void register_commands(Dispatcher& d) {
    register_workspace_commands(d);
    register_fs_commands(d);
    register_window_commands(d);
    register_pty_shell_commands(d);
    register_pty_commands(d);
    register_git_commands(d);
    register_lsp_commands(d);
    register_net_commands(d);
    register_secrets_commands(d);
    register_agent_commands(d);
    register_shell_commands(d);
    register_history_commands(d);
    register_search_commands(d);
    register_stt_commands(d);
}

}  // namespace tavro
