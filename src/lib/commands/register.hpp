#pragma once
// One registration function per module; register_commands calls them all.
#include "lib/dispatcher.hpp"

namespace tavro {

void register_workspace_commands(Dispatcher& d);
void register_fs_commands(Dispatcher& d);
void register_window_commands(Dispatcher& d);
void register_pty_shell_commands(Dispatcher& d);
void register_pty_commands(Dispatcher& d);
void register_git_commands(Dispatcher& d);
void register_lsp_commands(Dispatcher& d);
void register_net_commands(Dispatcher& d);
void register_secrets_commands(Dispatcher& d);
void register_agent_commands(Dispatcher& d);
void register_shell_commands(Dispatcher& d);
void register_history_commands(Dispatcher& d);
void register_search_commands(Dispatcher& d);
void register_stt_commands(Dispatcher& d);
// Only for the window smoke run (start-up adds them when TAVRO_SMOKE_DIR is set).
void register_smoke_commands(Dispatcher& d);

}  // namespace tavro
