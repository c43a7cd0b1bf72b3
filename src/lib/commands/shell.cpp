// One-shot shell commands, shell sessions and background jobs.
#include "lib/app.hpp"
#include "lib/commands/caller.hpp"
#include "lib/commands/register.hpp"
#include "modules/command_runs/background.hpp"
#include "modules/command_runs/run_command.hpp"
#include "modules/command_runs/session.hpp"

namespace tavro {

namespace {

// A run ends, with everything it started, once its page is gone or the app stops.
std::function<bool()> run_wanted(App& app, const Args& call) {
    // The caller check is held by value, but the shell state by reference: the predicate must not
    // outlive the App. Both are asked anew at every call, so a run already under way notices a
    // change.
    return [present = caller_present(call), &state = app.shell] {
        return !state.stopping() && present();
    };
}

Result<Json> run_command(App& app, command_runs::RunCommandArgs a, const Args& call) {
    return command_runs::shell_run_command(app.registry, a, run_wanted(app, call));
}

// The unnamed Args parameter is needed: add accepts a plain function taking App& only in the
// three-parameter form.
Result<Json> session_open(App& app, command_runs::SessionOpenArgs a, const Args&) {
    return command_runs::open_shell_session(app.shell, app.registry, a);
}

Result<Json> session_run(App& app, command_runs::SessionRunArgs a, const Args& call) {
    return command_runs::shell_session_run(app.shell, app.registry, a, run_wanted(app, call));
}

// Takes no run_wanted, unlike the two runs above: a background job is not tied here to the page
// that asked for it.
Result<Json> bg_spawn(App& app, command_runs::BgSpawnArgs a, const Args&) {
    return command_runs::spawn_background_job(app.shell, app.registry, a);
}

}  // namespace

void register_shell_commands(Dispatcher& d) {
    d.add("shell_run_command", Mode::Async, run_command);
    // Open and close keep their call order on the serial thread, while a session's runs go to the
    // pool, where a long command delays no other serial command.
    d.add("shell_session_open", Mode::Sync, session_open);
    d.add("shell_session_run", Mode::Async, session_run);
    d.add("shell_session_close", Mode::Sync, &App::shell, command_runs::shell_session_close);
    // Spawn shares the serial thread with the other job commands, so a list sent after a spawn
    // starts once the spawn has returned.
    d.add("shell_bg_spawn", Mode::Sync, bg_spawn);
    d.add("shell_bg_logs", Mode::Sync, &App::shell, command_runs::shell_bg_logs);
    d.add("shell_bg_kill", Mode::Sync, &App::shell, command_runs::shell_bg_kill);
    d.add("shell_bg_list", Mode::Sync, &App::shell, command_runs::shell_bg_list);
    d.add("shell_bg_remove", Mode::Sync, &App::shell, command_runs::shell_bg_remove);
}

}  // namespace tavro
