// Commands of the language-server sessions.
#include "lib/app.hpp"
#include "lib/commands/register.hpp"
#include "modules/lsp/commands.hpp"

namespace tavro {

namespace {

struct SendArgs {
    uint32_t id = 0;
    ContentText message;  // written to the server as it is
    void fields(auto& f) { f("id", id), f("message", message); }
};

struct LspKillArgs {
    uint32_t id = 0;
    void fields(auto& f) { f("id", id); }
};

struct DetectArgs {
    std::string command;
    std::optional<std::string> root;
    void fields(auto& f) { f("command", command), f("root", root); }
};

struct RootArgs {
    std::string path;
    std::vector<std::string> markers;
    void fields(auto& f) { f("path", path), f("markers", markers); }
};

}  // namespace

void register_lsp_commands(Dispatcher& d) {
    d.add("lsp_spawn", Mode::Async, [](App& app, lsp::SpawnArgs a) -> Result<Json> {
        return lsp::lsp_spawn(app.lsp, app.registry, std::move(a));
    });
    d.add("lsp_send", Mode::Async, [](App& app, SendArgs a) -> Result<Json> {
        return lsp::lsp_send(app.lsp, a.id, a.message.text);
    });
    d.add("lsp_kill", Mode::Sync,
          [](App& app, LspKillArgs a) -> Result<Json> { return lsp::lsp_kill(app.lsp, a.id); });
    d.add("lsp_detect", Mode::Async, [](App& app, DetectArgs a) -> Result<Json> {
        return lsp::lsp_detect(app.registry, a.command, a.root);
    });
    d.add("lsp_resolve_root", Mode::Async, [](App&, RootArgs a) -> Result<Json> {
        return lsp::lsp_resolve_root(a.path, a.markers);
    });
    d.add("lsp_host_pid", Mode::Sync,
          [](App&, NoArgs) -> Result<Json> { return lsp::lsp_host_pid(); });
}

}  // namespace tavro
