// Commands of the agent integration: chat turns, sign-in, plugins, connectors, skills, hooks.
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

namespace {

// Events go out as the reader produces them. When channels carry credit, the sink waits in
// send() for room, which stops the reader and so the program (see docs/architecture.md).
claude::ChatEventSink channel_sink(shell::Channel channel) {
    return [channel = std::move(channel)](const Json& event) { return channel.send(event); };
}

// The `input` object of claude_mcp_add, read with the bridge's wording for its fields.
Result<plugins::McpAddInput> read_mcp_input(const Args& a) {
    TAVRO_TRY(raw, a.value("input"));
    const auto invalid = [&](const std::string& detail) {
        return fail(fmt::format("invalid args `input` for command `{}`: {}", a.call().name, detail));
    };
    if (!raw.is_object()) {
        return invalid(fmt::format("invalid type: {}, expected struct McpAddInput",
                                   describe_json_value(raw)));
    }
    plugins::McpAddInput in;
    const auto text = [&](const char* key, bool required, std::optional<std::string>& out) -> Status {
        auto it = raw.find(key);
        if (it == raw.end() || (!required && it->is_null())) {
            if (required) return invalid(fmt::format("missing field `{}`", key));
            return {};
        }
        if (!it->is_string()) {
            return invalid(fmt::format("invalid type: {}, expected a string", describe_json_value(*it)));
        }
        out = it->get<std::string>();
        return {};
    };
    std::optional<std::string> name, kind, value, scope;
    const std::pair<const char*, std::optional<std::string>*> required[] = {
        {"name", &name}, {"kind", &kind}, {"value", &value}, {"scope", &scope}};
    for (auto [key, slot] : required) {
        if (auto ok = text(key, true, *slot); !ok) return ok.take_error();
    }
    if (auto ok = text("cwd", false, in.cwd); !ok) return ok.take_error();
    if (auto ok = text("transport", false, in.transport); !ok) return ok.take_error();
    in.name = *name;
    in.kind = *kind;
    in.value = *value;
    in.scope = *scope;
    return in;
}

}  // namespace

void register_agent_commands(Dispatcher& d) {
    d.add("claude_chat_send", Mode::Async, [](App& app, const Args& a) -> Result<Json> {
        claude::ChatSendArgs args;
        TAVRO_TRY(id, a.str("id"));
        TAVRO_TRY(prompt, a.str("prompt"));
        TAVRO_TRY(cwd, a.opt_str("cwd"));
        TAVRO_TRY(resume, a.opt_str("resume"));
        TAVRO_TRY(model, a.opt_str("model"));
        TAVRO_TRY(append_system, a.opt_str("appendSystem"));
        TAVRO_TRY(snapshot, a.opt_str("terminalSnapshot"));
        TAVRO_TRY(on_event, a.channel("onEvent"));
        args.id = std::move(id);
        args.prompt = std::move(prompt);
        args.cwd = std::move(cwd);
        args.resume = std::move(resume);
        args.model = std::move(model);
        args.append_system = std::move(append_system);
        args.terminal_snapshot = std::move(snapshot);
        return claude::claude_chat_send(app.claude, app.registry, args, channel_sink(on_event));
    });
    d.add("claude_chat_cancel", Mode::Sync, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(id, a.str("id"));
        return claude::claude_chat_cancel(app.claude, id);
    });
    d.add("claude_login", Mode::Async, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(on_event, a.channel("onEvent"));
        return claude::claude_login(app.claude, channel_sink(on_event));
    });
    d.add("claude_login_submit_code", Mode::Async, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(code, a.str("code"));
        return claude::claude_login_submit_code(app.claude, code);
    });
    d.add("claude_logout", Mode::Async,
          [](App&, const Args&) -> Result<Json> { return claude::claude_logout(); });
    d.add("claude_code_detect", Mode::Async,
          [](App&, const Args&) -> Result<Json> { return claude::claude_code_detect(); });

    d.add("claude_plugins_list", Mode::Async,
          [](App&, const Args&) -> Result<Json> { return plugins::claude_plugins_list(); });
    d.add("claude_plugin_set_enabled", Mode::Async, [](App&, const Args& a) -> Result<Json> {
        TAVRO_TRY(plugin, a.str("plugin"));
        TAVRO_TRY(enabled, a.boolean("enabled"));
        return plugins::claude_plugin_set_enabled(plugin, enabled);
    });
    d.add("claude_marketplaces_list", Mode::Async,
          [](App&, const Args&) -> Result<Json> { return plugins::claude_marketplaces_list(); });
    d.add("claude_marketplace_add", Mode::Async, [](App&, const Args& a) -> Result<Json> {
        TAVRO_TRY(source, a.str("source"));
        return plugins::claude_marketplace_add(source);
    });
    d.add("claude_marketplace_remove", Mode::Async, [](App&, const Args& a) -> Result<Json> {
        TAVRO_TRY(name, a.str("name"));
        return plugins::claude_marketplace_remove(name);
    });
    d.add("claude_mcp_add", Mode::Async, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(input, read_mcp_input(a));
        return plugins::claude_mcp_add(app.registry, input);
    });

    d.add("skills_list", Mode::Sync, [](App&, const Args&) -> Result<Json> {
        return skills::skills_list(platform::home_dir());
    });
    d.add("skills_read", Mode::Sync, [](App&, const Args& a) -> Result<Json> {
        TAVRO_TRY(path, a.str("path"));
        return skills::skills_read(platform::home_dir(), path);
    });

    d.add("agent_enable_hooks", Mode::Sync, [](App&, const Args& a) -> Result<Json> {
        TAVRO_TRY(agent, a.str("agent"));
        return agent::agent_enable_hooks(agent::current_host(), agent);
    });
    d.add("agent_disable_hooks", Mode::Sync, [](App&, const Args& a) -> Result<Json> {
        TAVRO_TRY(agent, a.str("agent"));
        return agent::agent_disable_hooks(agent::current_host(), agent);
    });
    d.add("agent_hooks_status", Mode::Sync, [](App&, const Args& a) -> Result<Json> {
        TAVRO_TRY(agent, a.str("agent"));
        return agent::agent_hooks_status(agent::current_host(), agent);
    });
}

}  // namespace tavro
