#pragma once
// The language-server commands: start, send, kill, detect, project root, host process id.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/args.hpp"
#include "base/call.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "modules/lsp/session.hpp"
#include "modules/workspace/registry.hpp"
#include "modules/workspace/trust.hpp"
#include "modules/workspace/workspace_env.hpp"

namespace tavro::lsp {

// The commands' arguments, as the page sends them. What lsp_spawn reads, in its reading order.
struct SpawnArgs {
    std::string command;
    std::vector<std::string> args;
    std::optional<std::map<std::string, std::string>> env;
    std::optional<Path> root;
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

struct SendArgs {
    uint32_t id = 0;
    ContentText message;  // written to the server as it is
    void fields(auto& f) { f("id", id), f("message", message); }
};

struct KillArgs {
    uint32_t id = 0;
    void fields(auto& f) { f("id", id); }
};

struct DetectArgs {
    std::string command;
    std::optional<Path> root;
    void fields(auto& f) { f("command", command), f("root", root); }
};

struct RootArgs {
    Path path;
    std::vector<std::string> markers;
    void fields(auto& f) { f("path", path), f("markers", markers); }
};

// Replies with the session id.
Result<Json> lsp_spawn(LspState& state, workspace::WorkspaceRegistry& registry,
                       const workspace::FolderTrust& trust, SpawnArgs args);
Result<Json> lsp_send(LspState& state, const SendArgs& a);
Result<Json> lsp_kill(LspState& state, const KillArgs& a);
// The program's full path or null; with a root, the project's node_modules/.bin counts too
// once the user trusted the folder.
Result<Json> lsp_detect(workspace::WorkspaceRegistry& registry, const workspace::FolderTrust& trust,
                        const DetectArgs& a);
Result<Json> lsp_resolve_root(const RootArgs& a);
Result<Json> lsp_host_pid(const NoArgs&);

}  // namespace tavro::lsp
