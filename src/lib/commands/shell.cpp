// One-shot shell commands, shell sessions and background jobs.
#include "lib/app.hpp"
#include "lib/commands/caller.hpp"
#include "lib/commands/register.hpp"
#include "modules/shell/background.hpp"
#include "modules/shell/run_command.hpp"
#include "modules/shell/session.hpp"

namespace tavro {

namespace {

// A run ends, with everything it started, once its page is gone or the app stops.
std::function<bool()> run_wanted(App& app, const Args& call) {
    return [present = caller_present(call), &state = app.shell] {
        return !state.stopping() && present();
    };
}

Result<Json> run_command(App& app, shell_cmd::RunCommandArgs a, const Args& call) {
    return shell_cmd::shell_run_command(app.registry, a, run_wanted(app, call));
}

Result<Json> session_open(App& app, shell_cmd::SessionOpenArgs a, const Args&) {
    return shell_cmd::open_shell_session(app.shell, app.registry, a);
}

Result<Json> session_run(App& app, shell_cmd::SessionRunArgs a, const Args& call) {
    return shell_cmd::shell_session_run(app.shell, app.registry, a, run_wanted(app, call));
}

Result<Json> bg_spawn(App& app, shell_cmd::BgSpawnArgs a, const Args&) {
    return shell_cmd::spawn_background_job(app.shell, app.registry, a);
}

}  // namespace

void register_shell_commands(Dispatcher& d) {
    d.add("shell_run_command", Mode::Async, run_command);
    d.add("shell_session_open", Mode::Sync, session_open);
    d.add("shell_session_run", Mode::Async, session_run);
    d.add("shell_session_close", Mode::Sync, &App::shell, shell_cmd::shell_session_close);
    d.add("shell_bg_spawn", Mode::Sync, bg_spawn);
    d.add("shell_bg_logs", Mode::Sync, &App::shell, shell_cmd::shell_bg_logs);
    d.add("shell_bg_kill", Mode::Sync, &App::shell, shell_cmd::shell_bg_kill);
    d.add("shell_bg_list", Mode::Sync, &App::shell, shell_cmd::shell_bg_list);
    d.add("shell_bg_remove", Mode::Sync, &App::shell, shell_cmd::shell_bg_remove);
}

}  // namespace tavro
