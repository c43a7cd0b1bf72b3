// Commands of the terminal sessions.
#include "lib/app.hpp"
#include "lib/commands/register.hpp"
#include "modules/pty/commands.hpp"

namespace tavro {

void register_pty_commands(Dispatcher& d) {
    // Needs the sessions, the workspace's authorized folders and the event bus.
    d.add("pty_open", Mode::Async, [](App& app, pty::OpenArgs a) -> Result<Json> {
        return pty::pty_open(app.pty, app.registry, &app.events, std::move(a));
    });
    // On the terminal's own lane, in call order among themselves (a write, then a resize, then a
    // close): a keystroke never waits behind a slow synchronous command such as a large save.
    // The session id travels in the x-pty-id header, the input as the raw body.
    d.add("pty_write", Mode::Terminal, &App::pty, pty::pty_write);
    d.add("pty_resize", Mode::Terminal, &App::pty, pty::pty_resize);
    // Off the serial command thread: output must never wait behind a slow command.
    d.add("pty_ack", Mode::Async, &App::pty, pty::pty_ack);
    d.add("pty_close", Mode::Terminal, &App::pty, pty::pty_close);
    d.add("pty_close_all", Mode::Terminal, &App::pty, pty::pty_close_all);
    d.add("pty_has_foreground_job", Mode::Terminal, &App::pty, pty::pty_has_foreground_job);
    d.add("pty_has_foreground_process", Mode::Terminal, &App::pty, pty::pty_has_foreground_process);
}

}  // namespace tavro
