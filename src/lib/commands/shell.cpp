// One-shot shell commands.
#include "lib/app.hpp"
#include "lib/commands/register.hpp"
#include "modules/shell/run_command.hpp"

namespace tavro {

void register_shell_commands(Dispatcher& d) {
    d.add("shell_run_command", Mode::Async, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(command, a.str("command"));
        TAVRO_TRY(cwd, a.opt_str("cwd"));
        TAVRO_TRY(timeout_secs, a.opt_n("timeoutSecs"));
        TAVRO_TRY(workspace, a.workspace());
        return shell_cmd::shell_run_command(app.registry, command, cwd, timeout_secs, workspace);
    });
}

}  // namespace tavro
