// One-shot shell commands.
#include "lib/app.hpp"
#include "lib/commands/register.hpp"
#include "modules/shell/run_command.hpp"

namespace tavro {

void register_shell_commands(Dispatcher& d) {
    d.add("shell_run_command", Mode::Async, &App::registry, shell_cmd::shell_run_command);
}

}  // namespace tavro
