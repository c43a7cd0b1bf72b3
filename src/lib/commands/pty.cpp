// Commands of the terminal sessions.
#include "lib/app.hpp"
#include "lib/commands/register.hpp"
#include "modules/pty/commands.hpp"

namespace tavro {

void register_pty_commands(Dispatcher& d) {
    d.add("pty_open", Mode::Async, [](App& app, const Args& a) -> Result<Json> {
        pty::OpenArgs open;
        TAVRO_TRY(cols, a.u16("cols"));
        TAVRO_TRY(rows, a.u16("rows"));
        TAVRO_TRY(cwd, a.opt_str("cwd"));
        TAVRO_TRY(env, a.workspace());
        TAVRO_TRY(blocks, a.opt_bool("blocks"));
        TAVRO_TRY(shell, a.opt_str("shell"));
        TAVRO_TRY(on_data, a.channel("onData"));
        TAVRO_TRY(on_exit, a.channel("onExit"));
        open.cols = cols;
        open.rows = rows;
        open.cwd = std::move(cwd);
        open.workspace = std::move(env);
        open.blocks = blocks.value_or(false);
        open.shell = std::move(shell);
        open.on_data = std::move(on_data);
        open.on_exit = std::move(on_exit);
        return pty::pty_open(app.pty, app.registry, &app.events, std::move(open));
    });
    d.add("pty_write", Mode::Sync, [](App& app, const Args& a) -> Result<Json> {
        const auto& call = a.call();
        return pty::pty_write(app.pty, parse_pty_id_header(call.headers), call.payload);
    });
    d.add("pty_resize", Mode::Sync, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(id, a.u32("id"));
        TAVRO_TRY(cols, a.u16("cols"));
        TAVRO_TRY(rows, a.u16("rows"));
        return pty::pty_resize(app.pty, id, cols, rows);
    });
    d.add("pty_close", Mode::Sync, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(id, a.u32("id"));
        return pty::pty_close(app.pty, id);
    });
    d.add("pty_close_all", Mode::Sync,
          [](App& app, const Args&) -> Result<Json> { return pty::pty_close_all(app.pty); });
    d.add("pty_has_foreground_job", Mode::Sync, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(id, a.u32("id"));
        return pty::pty_has_foreground_job(app.pty, id);
    });
    d.add("pty_has_foreground_process", Mode::Sync, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(id, a.u32("id"));
        return pty::pty_has_foreground_process(app.pty, id);
    });
}

}  // namespace tavro
