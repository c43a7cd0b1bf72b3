// Commands of the language-server sessions.
#include "lib/app.hpp"
#include "lib/commands/register.hpp"
#include "modules/lsp/commands.hpp"

namespace tavro {

void register_lsp_commands(Dispatcher& d) {
    // Needs the sessions and the workspace's authorized folders.
    d.add("lsp_spawn", Mode::Async, [](App& app, lsp::SpawnArgs a) -> Result<Json> {
        // This handler works on three parts of App, and the member-pointer form of add hands over
        // just one, hence the lambda.
        return lsp::lsp_spawn(app.lsp, app.registry, app.trust, std::move(a));
    });
    d.add("lsp_send", Mode::Async, &App::lsp, lsp::lsp_send);
    // Runs on the serial command thread, so a kill needs no free pool thread while spawns or sends
    // occupy the pool.
    d.add("lsp_kill", Mode::Sync, &App::lsp, lsp::lsp_kill);
    d.add("lsp_detect", Mode::Async, [](App& app, lsp::DetectArgs a) -> Result<Json> {
        return lsp::lsp_detect(app.registry, app.trust, a);
    });
    d.add("lsp_resolve_root", Mode::Async, lsp::lsp_resolve_root);
    d.add("lsp_host_pid", Mode::Sync, lsp::lsp_host_pid);
}

}  // namespace tavro
