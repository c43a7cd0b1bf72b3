// Commands of the application core: launch directory, workspace roots, WSL.
#include "lib/app.hpp"
#include "lib/commands/register.hpp"
#include "modules/workspace/commands.hpp"

namespace tavro {

void register_workspace_commands(Dispatcher& d) {
    d.add("get_launch_dir", Mode::Sync, &App::launch_dir, get_launch_dir);
    d.add("workspace_authorize", Mode::Async, &App::registry, workspace::workspace_authorize);
    d.add("workspace_current_dir", Mode::Async, [](App& app, NoArgs) -> Result<Json> {
        return workspace::workspace_current_dir(app.registry);
    });
    d.add("folder_trust_inspect", Mode::Async,
          [](App& app, workspace::TrustInspectArgs a) -> Result<Json> {
              return workspace::folder_trust_inspect(app.registry, app.trust, a);
          });
    // Async: an answer about a repository walks its history once, to tell it apart later.
    d.add("folder_trust_set", Mode::Async, &App::trust, workspace::folder_trust_set);
    d.add("folder_trust_list", Mode::Sync,
          [](App& app, NoArgs) -> Result<Json> { return workspace::folder_trust_list(app.trust); });
    d.add("wsl_default_distro", Mode::Async,
          [](App&, NoArgs) -> Result<Json> { return workspace::wsl_default_distro(); });
    d.add("wsl_home", Mode::Sync, workspace::wsl_home);
    d.add("wsl_list_distros", Mode::Async,
          [](App&, NoArgs) -> Result<Json> { return workspace::wsl_list_distros(); });
}

}  // namespace tavro
