// One-shot shell commands.
#include "lib/app.hpp"
#include "lib/commands/register.hpp"
#include "modules/shell/run_command.hpp"

namespace tavro {

namespace {

struct RunCommandArgs {
    std::string command;
    std::optional<std::string> cwd;
    std::optional<uint64_t> timeout_secs;
    workspace::WorkspaceEnv workspace;
    void fields(auto& f) {
        f("command", command), f("cwd", cwd), f("timeoutSecs", timeout_secs),
            f("workspace", workspace);
    }
};

}  // namespace

void register_shell_commands(Dispatcher& d) {
    d.add("shell_run_command", Mode::Async, [](App& app, RunCommandArgs a) -> Result<Json> {
        return shell_cmd::shell_run_command(app.registry, a.command, a.cwd, a.timeout_secs,
                                            a.workspace);
    });
}

}  // namespace tavro
