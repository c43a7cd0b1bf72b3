#pragma once
// The language-server commands: start, send, kill, detect, project root, host process id.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/call.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "modules/lsp/session.hpp"
#include "modules/workspace/registry.hpp"
#include "modules/workspace/workspace_env.hpp"

namespace tavro::lsp {

// What lsp_spawn reads, in its reading order.
struct SpawnArgs {
    std::string command;
    std::vector<std::string> args;
    std::optional<std::map<std::string, std::string>> env;
    std::optional<std::string> root;
    std::optional<uint64_t> max_rss_mb;
    workspace::WorkspaceEnv workspace;
    Channel on_message;
    Channel on_exit;
    void fields(auto& f) {
        f("command", command), f("args", args), f("env", env), f("root", root),
            f("maxRssMb", max_rss_mb), f("workspace", workspace), f("onMessage", on_message),
            f("onExit", on_exit);
    }
};

// Replies with the session id.
Result<Json> lsp_spawn(LspState& state, workspace::WorkspaceRegistry& registry, SpawnArgs args);
Result<Json> lsp_send(LspState& state, uint32_t id, const std::string& message);
Result<Json> lsp_kill(LspState& state, uint32_t id);
// The program's full path or null; with a root, the project's node_modules/.bin counts too.
Result<Json> lsp_detect(workspace::WorkspaceRegistry& registry, const std::string& command,
                        const std::optional<std::string>& root);
Result<Json> lsp_resolve_root(const std::string& path, const std::vector<std::string>& markers);
Result<Json> lsp_host_pid();

}  // namespace tavro::lsp
