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

void register_agent_commands(Dispatcher& d) {
    // A turn runs in a workspace folder: it needs the agent's state and the workspace registry.
    d.add("claude_chat_send", Mode::Async, [](App& app, claude::ChatSendCall a) -> Result<Json> {
        return claude::claude_chat_send(app.claude, app.registry, a);
    });
    // Both cancels only ask the program to stop: the turn's or sign-in's own task ends it.
    d.add("claude_chat_cancel", Mode::Sync, &App::claude, claude::claude_chat_cancel);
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
    d.add("claude_mcp_add", Mode::Async, &App::registry, plugins::claude_mcp_add);

    d.add("skills_list", Mode::Sync, skills::skills_list);
    d.add("skills_read", Mode::Sync, skills::skills_read);

    d.add("agent_enable_hooks", Mode::Sync, agent::agent_enable_hooks);
    d.add("agent_disable_hooks", Mode::Sync, agent::agent_disable_hooks);
    d.add("agent_hooks_status", Mode::Sync, agent::agent_hooks_status);
}

}  // namespace tavro
