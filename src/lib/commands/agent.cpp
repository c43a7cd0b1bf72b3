// Commands of the agent integration: chat turns, sign-in, plugins, connectors, skills, hooks.
#include <functional>

#include <fmt/format.h>

#include "lib/app.hpp"
#include "lib/commands/register.hpp"
#include "modules/agent/hooks.hpp"
#include "modules/claude/chat.hpp"
#include "modules/claude/login.hpp"
#include "modules/plugins/connectors.hpp"
#include "modules/plugins/plugins.hpp"
#include "modules/skills/skills.hpp"
#include "platform/folders.hpp"

namespace tavro {

namespace plugins {

const char* ts_type(const McpAddInput*) {
    return "McpAddInput";
}

// The `input` object of claude_mcp_add, read with the bridge's wording for its fields.
Status read_arg(const Args& a, const char* key, McpAddInput& out) {
    const Json raw = TRY(a.value(key));
    if (!raw.is_object()) return a.type_error(key, raw, "struct McpAddInput");
    const auto text = [&](const char* field, bool required,
                          std::optional<std::string>& slot) -> Status {
        auto it = raw.find(field);
        if (it == raw.end() || (!required && it->is_null())) {
            if (required) return a.invalid(key, fmt::format("missing field `{}`", field));
            return {};
        }
        slot = TRY(a.string_of(key, *it));
        return {};
    };
    std::optional<std::string> name, kind, value, scope;
    const std::pair<const char*, std::optional<std::string>*> required[] = {
        {"name", &name}, {"kind", &kind}, {"value", &value}, {"scope", &scope}};
    for (auto [field, slot] : required) TRY(text(field, true, *slot));
    TRY(text("cwd", false, out.cwd));
    TRY(text("transport", false, out.transport));
    out.name = *name;
    out.kind = *kind;
    out.value = *value;
    out.scope = *scope;
    return {};
}

}  // namespace plugins

namespace {

// Events go out as the reader produces them. When channels carry credit, the sink waits in
// send() for room, which stops the reader and so the program (see docs/architecture.md).
claude::ChatEventSink channel_sink(Channel channel) {
    return [channel = std::move(channel)](const Json& event) { return channel.send(event); };
}

// A turn or sign-in whose page has gone ends: nobody would see what it produces.
std::function<bool()> page_open(Channel channel) {
    return [channel = std::move(channel)] { return channel.connected(); };
}

struct ChatSend : claude::ChatSendArgs {
    Channel on_event;
    void fields(auto& f) { ChatSendArgs::fields(f), f("onEvent", on_event); }
};

struct ChatCancelArgs {
    std::string id;
    void fields(auto& f) { f("id", id); }
};

struct EventArgs {
    Channel on_event;
    void fields(auto& f) { f("onEvent", on_event); }
};

struct CodeArgs {
    std::string code;
    void fields(auto& f) { f("code", code); }
};

struct PluginEnabledArgs {
    std::string plugin;
    bool enabled = false;
    void fields(auto& f) { f("plugin", plugin), f("enabled", enabled); }
};

struct SourceArgs {
    std::string source;
    void fields(auto& f) { f("source", source); }
};

struct NameArgs {
    std::string name;
    void fields(auto& f) { f("name", name); }
};

struct McpAddArgs {
    plugins::McpAddInput input;
    void fields(auto& f) { f("input", input); }
};

struct SkillReadArgs {
    std::string path;
    void fields(auto& f) { f("path", path); }
};

struct AgentArgs {
    std::string agent;
    void fields(auto& f) { f("agent", agent); }
};

}  // namespace

void register_agent_commands(Dispatcher& d) {
    d.add("claude_chat_send", Mode::Async, [](App& app, ChatSend a) -> Result<Json> {
        return claude::claude_chat_send(app.claude, app.registry, a, channel_sink(a.on_event),
                                        page_open(a.on_event));
    });
    // Both cancels only ask the program to stop: the turn's or sign-in's own task ends it.
    d.add("claude_chat_cancel", Mode::Sync, [](App& app, ChatCancelArgs a) -> Result<Json> {
        return claude::claude_chat_cancel(app.claude, a.id);
    });
    d.add("claude_login", Mode::Async, [](App& app, EventArgs a) -> Result<Json> {
        return claude::claude_login(app.claude, channel_sink(a.on_event), page_open(a.on_event));
    });
    d.add("claude_login_cancel", Mode::Sync,
          [](App& app, NoArgs) -> Result<Json> { return claude::claude_login_cancel(app.claude); });
    d.add("claude_login_submit_code", Mode::Async, [](App& app, CodeArgs a) -> Result<Json> {
        return claude::claude_login_submit_code(app.claude, a.code);
    });
    d.add("claude_logout", Mode::Async,
          [](App&, NoArgs) -> Result<Json> { return claude::claude_logout(); });
    d.add("claude_code_detect", Mode::Async,
          [](App&, NoArgs) -> Result<Json> { return claude::claude_code_detect(); });

    d.add("claude_plugins_list", Mode::Async,
          [](App&, NoArgs) -> Result<Json> { return plugins::claude_plugins_list(); });
    d.add("claude_plugin_set_enabled", Mode::Async, [](App&, PluginEnabledArgs a) -> Result<Json> {
        return plugins::claude_plugin_set_enabled(a.plugin, a.enabled);
    });
    d.add("claude_marketplaces_list", Mode::Async,
          [](App&, NoArgs) -> Result<Json> { return plugins::claude_marketplaces_list(); });
    d.add("claude_marketplace_add", Mode::Async, [](App&, SourceArgs a) -> Result<Json> {
        return plugins::claude_marketplace_add(a.source);
    });
    d.add("claude_marketplace_remove", Mode::Async, [](App&, NameArgs a) -> Result<Json> {
        return plugins::claude_marketplace_remove(a.name);
    });
    d.add("claude_mcp_add", Mode::Async, [](App& app, McpAddArgs a) -> Result<Json> {
        return plugins::claude_mcp_add(app.registry, a.input);
    });

    d.add("skills_list", Mode::Sync,
          [](App&, NoArgs) -> Result<Json> { return skills::skills_list(platform::home_dir()); });
    d.add("skills_read", Mode::Sync, [](App&, SkillReadArgs a) -> Result<Json> {
        return skills::skills_read(platform::home_dir(), a.path);
    });

    d.add("agent_enable_hooks", Mode::Sync, [](App&, AgentArgs a) -> Result<Json> {
        return agent::agent_enable_hooks(agent::current_host(), a.agent);
    });
    d.add("agent_disable_hooks", Mode::Sync, [](App&, AgentArgs a) -> Result<Json> {
        return agent::agent_disable_hooks(agent::current_host(), a.agent);
    });
    d.add("agent_hooks_status", Mode::Sync, [](App&, AgentArgs a) -> Result<Json> {
        return agent::agent_hooks_status(agent::current_host(), a.agent);
    });
}

}  // namespace tavro
