// Commands of the application core: launch directory, workspace roots, WSL.
#include "lib/app.hpp"
#include "lib/commands/register.hpp"
#include "modules/workspace/commands.hpp"

namespace tavro {

namespace {

struct AuthorizeArgs {
    std::string path;
    workspace::WorkspaceEnv workspace;
    void fields(auto& f) { f("path", path), f("workspace", workspace); }
};

struct DistroArgs {
    std::string distro;
    void fields(auto& f) { f("distro", distro); }
};

}  // namespace

void register_workspace_commands(Dispatcher& d) {
    d.add("get_launch_dir", Mode::Sync, &App::launch_dir, get_launch_dir);
    d.add("workspace_authorize", Mode::Async, [](App& app, AuthorizeArgs a) -> Result<Json> {
        return workspace::workspace_authorize(app.registry, a.path, a.workspace);
    });
    d.add("workspace_current_dir", Mode::Async, [](App& app, NoArgs) -> Result<Json> {
        return workspace::workspace_current_dir(app.registry);
    });
    d.add("wsl_default_distro", Mode::Async,
          [](App&, NoArgs) -> Result<Json> { return workspace::wsl_default_distro(); });
    d.add("wsl_home", Mode::Sync,
          [](App&, DistroArgs a) -> Result<Json> { return workspace::wsl_home(a.distro); });
    d.add("wsl_list_distros", Mode::Async,
          [](App&, NoArgs) -> Result<Json> { return workspace::wsl_list_distros(); });
}

}  // namespace tavro
