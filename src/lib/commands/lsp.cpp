// Commands of the language-server sessions.
#include "lib/app.hpp"
#include "lib/commands/register.hpp"
#include "modules/lsp/commands.hpp"

namespace tavro {

void register_lsp_commands(Dispatcher& d) {
    d.add("lsp_spawn", Mode::Async, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(command, a.str("command"));
        TAVRO_TRY(args, a.str_list("args"));
        TAVRO_TRY(env, a.opt_map("env"));
        TAVRO_TRY(root, a.opt_str("root"));
        TAVRO_TRY(max_rss_mb, a.opt_n("maxRssMb"));
        TAVRO_TRY(workspace, a.workspace());
        TAVRO_TRY(on_message, a.channel("onMessage"));
        TAVRO_TRY(on_exit, a.channel("onExit"));
        lsp::SpawnArgs s;
        s.command = std::move(command);
        s.args = std::move(args);
        s.env = std::move(env);
        s.root = std::move(root);
        s.max_rss_mb = max_rss_mb;
        s.workspace = std::move(workspace);
        s.on_message = std::move(on_message);
        s.on_exit = std::move(on_exit);
        return lsp::lsp_spawn(app.lsp, app.registry, std::move(s));
    });
    d.add("lsp_send", Mode::Async, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(id, a.u32("id"));
        TAVRO_TRY(message, a.str("message"));
        return lsp::lsp_send(app.lsp, id, message);
    });
    d.add("lsp_kill", Mode::Sync, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(id, a.u32("id"));
        return lsp::lsp_kill(app.lsp, id);
    });
    d.add("lsp_detect", Mode::Async, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(command, a.str("command"));
        TAVRO_TRY(root, a.opt_str("root"));
        return lsp::lsp_detect(app.registry, command, root);
    });
    d.add("lsp_resolve_root", Mode::Async, [](App&, const Args& a) -> Result<Json> {
        TAVRO_TRY(path, a.str("path"));
        TAVRO_TRY(markers, a.str_list("markers"));
        return lsp::lsp_resolve_root(path, markers);
    });
    d.add("lsp_host_pid", Mode::Sync,
          [](App&, const Args&) -> Result<Json> { return lsp::lsp_host_pid(); });
}

}  // namespace tavro
