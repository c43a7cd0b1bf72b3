// Commands of the agent integration: chat turns, sign-in, plugins, connectors, skills, hooks.
#include "lib/app.hpp"
#include "lib/commands/register.hpp"
#include "modules/agent/hooks.hpp"
#include "modules/claude/chat.hpp"
#include "modules/claude/login.hpp"
#include "modules/plugins/connectors.hpp"
#include "modules/plugins/plugins.hpp"
#include "modules/skills/skills.hpp"

namespace tavro {

namespace {

// The window whose page made the call ("" for a call without a page).
std::string caller_window(const Args& call) {
    const auto& conn = call.connection();
    return conn ? conn->label() : std::string();
}

// A turn runs in a workspace folder: it needs the agent's state and the workspace registry.
// It belongs to the window that started it.
Result<Json> chat_send(App& app, claude::ChatSendCall a, const Args& call) {
    return claude::claude_chat_send(app.claude, app.registry, a, caller_window(call));
}

Result<Json> chat_list(App& app, NoArgs, const Args& call) {
    return claude::claude_chat_list(app.claude, caller_window(call));
}

}  // namespace

void register_agent_commands(Dispatcher& d) {
    d.add("claude_chat_send", Mode::Async, chat_send);
    // Both cancels only ask the program to stop: the turn's or sign-in's own task ends it.
    d.add("claude_chat_cancel", Mode::Sync, &App::claude, claude::claude_chat_cancel);
    d.add("claude_chat_permission", Mode::Sync, &App::claude, claude::claude_chat_permission);
    // A page that was loaded again finds what its window left running.
    d.add("claude_chat_list", Mode::Sync, chat_list);
    d.add("claude_login", Mode::Async, &App::claude, claude::claude_login);
    d.add("claude_login_cancel", Mode::Sync, &App::claude, claude::claude_login_cancel);
    d.add("claude_login_submit_code", Mode::Async, &App::claude, claude::claude_login_submit_code);
    d.add("claude_logout", Mode::Async, claude::claude_logout);
    d.add("claude_code_detect", Mode::Async, claude::claude_code_detect);

    d.add("claude_plugins_list", Mode::Async, plugins::claude_plugins_list);
    d.add("claude_plugin_set_enabled", Mode::Async, plugins::claude_plugin_set_enabled);
    d.add("claude_marketplaces_list", Mode::Async, plugins::claude_marketplaces_list);
    d.add("claude_marketplace_add", Mode::Async, plugins::claude_marketplace_add);
    d.add("claude_marketplace_remove", Mode::Async, plugins::claude_marketplace_remove);
    d.add("claude_mcp_add", Mode::Async, [](App& app, plugins::McpAddArgs a) -> Result<Json> {
        return plugins::claude_mcp_add(app.registry, app.trust, a);
    });

    d.add("skills_list", Mode::Sync, skills::skills_list);
    d.add("skills_read", Mode::Sync, skills::skills_read);

    d.add("agent_enable_hooks", Mode::Sync, agent::agent_enable_hooks);
    d.add("agent_disable_hooks", Mode::Sync, agent::agent_disable_hooks);
    d.add("agent_hooks_status", Mode::Sync, agent::agent_hooks_status);
    d.add("agent_hooks_settings_file", Mode::Sync, agent::agent_hooks_settings_file);
}

}  // namespace tavro
