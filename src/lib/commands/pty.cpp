// Commands of the terminal sessions.
#include "lib/app.hpp"
#include "lib/commands/register.hpp"
#include "modules/pty/commands.hpp"

namespace tavro {

namespace {

struct PtySessionArgs {
    uint32_t id = 0;
    void fields(auto& f) { f("id", id); }
};

struct AckArgs {
    uint32_t id = 0;
    uint64_t bytes = 0;
    void fields(auto& f) { f("id", id), f("bytes", bytes); }
};

struct ResizeArgs {
    uint32_t id = 0;
    uint16_t cols = 0, rows = 0;
    void fields(auto& f) { f("id", id), f("cols", cols), f("rows", rows); }
};

}  // namespace

void register_pty_commands(Dispatcher& d) {
    d.add("pty_open", Mode::Async, [](App& app, pty::OpenArgs a) -> Result<Json> {
        return pty::pty_open(app.pty, app.registry, &app.events, std::move(a));
    });
    // The session id travels in the x-pty-id header, the input as the raw body.
    d.add("pty_write", Mode::Sync, [](App& app, const Args& a) -> Result<Json> {
        const Call& call = *a.call();
        return pty::pty_write(app.pty, pty::parse_pty_id_header(call.headers), call.payload);
    });
    d.add("pty_resize", Mode::Sync, [](App& app, ResizeArgs a) -> Result<Json> {
        return pty::pty_resize(app.pty, a.id, a.cols, a.rows);
    });
    // Off the serial command thread: output must never wait behind a slow command.
    d.add("pty_ack", Mode::Async,
          [](App& app, AckArgs a) -> Result<Json> { return pty::pty_ack(app.pty, a.id, a.bytes); });
    d.add("pty_close", Mode::Sync,
          [](App& app, PtySessionArgs a) -> Result<Json> { return pty::pty_close(app.pty, a.id); });
    d.add("pty_close_all", Mode::Sync,
          [](App& app, NoArgs) -> Result<Json> { return pty::pty_close_all(app.pty); });
    d.add("pty_has_foreground_job", Mode::Sync, [](App& app, PtySessionArgs a) -> Result<Json> {
        return pty::pty_has_foreground_job(app.pty, a.id);
    });
    d.add("pty_has_foreground_process", Mode::Sync, [](App& app, PtySessionArgs a) -> Result<Json> {
        return pty::pty_has_foreground_process(app.pty, a.id);
    });
}

}  // namespace tavro
