#include "modules/workspace/commands.hpp"

#include <algorithm>

#include "modules/workspace/workspace_env.hpp"
#include "modules/workspace/wsl.hpp"

namespace tavro::workspace {

// ---- workspace roots: workspace_authorize, workspace_current_dir ----------------------------

Result<Json> workspace_authorize(WorkspaceRegistry& registry, const AuthorizeArgs& a) {
    if (auto available = require_wsl_available(a.workspace); !available) {
        return available.take_error();
    }
    // The path is taken as given (untrimmed); a file is accepted and becomes a root.
    const auto host = to_host_path(a.path, a.workspace);
    auto canonical = canonicalize_host(host, a.workspace);
    if (!canonical) return canonical.take_error();
    registry.registry_insert(*canonical);
    return Json(display_path(*canonical));
}

Result<Json> workspace_current_dir(WorkspaceRegistry& registry) {
    auto canonical = registry.authorize_path(resolve_working_dir());
    if (!canonical) return canonical.take_error();
    return Json(display_path(*canonical));
}

// ---- end of workspace roots -----------------------------------------------------------------

// ---- WSL: wsl_list_distros, wsl_default_distro, wsl_home -----------------------------------

Result<Json> wsl_list_distros() {
    auto distros = list_wsl_distros();
    if (!distros) return distros.take_error();
    Json reply = Json::array();
    for (const auto& d : *distros) reply.push_back(wsl_distro_to_json(d));
    return reply;
}

Result<Json> wsl_default_distro() {
    auto distros = list_wsl_distros();
    if (!distros) return distros.take_error();
    if (distros->empty()) return Json(nullptr);
    const auto marked = std::find_if(distros->begin(), distros->end(),
                                     [](const WslDistro& d) { return d.is_default; });
    return Json(marked != distros->end() ? marked->name : distros->front().name);
}

Result<Json> wsl_home(const DistroArgs& a) {
    auto home = wsl_home_dir(a.distro);
    if (!home) return home.take_error();
    return Json(*home);
}

// ---- end of WSL -----------------------------------------------------------------------------

}  // namespace tavro::workspace
