// Commands of the application core: launch directory, workspace roots, WSL.
#include "lib/app.hpp"
#include "lib/commands/register.hpp"
#include "modules/workspace/commands.hpp"

namespace tavro {

void register_workspace_commands(Dispatcher& d) {
    d.add("get_launch_dir", Mode::Sync,
          [](App& app, const Args&) -> Result<Json> { return get_launch_dir(app.launch_dir); });
    d.add("workspace_authorize", Mode::Async, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(path, a.str("path"));
        TAVRO_TRY(env, a.workspace());
        return workspace::workspace_authorize(app.registry, path, env);
    });
    d.add("workspace_current_dir", Mode::Async, [](App& app, const Args&) -> Result<Json> {
        return workspace::workspace_current_dir(app.registry);
    });
    d.add("wsl_default_distro", Mode::Async,
          [](App&, const Args&) -> Result<Json> { return workspace::wsl_default_distro(); });
    d.add("wsl_home", Mode::Sync, [](App&, const Args& a) -> Result<Json> {
        TAVRO_TRY(distro, a.str("distro"));
        return workspace::wsl_home(distro);
    });
    d.add("wsl_list_distros", Mode::Async,
          [](App&, const Args&) -> Result<Json> { return workspace::wsl_list_distros(); });
}

}  // namespace tavro
