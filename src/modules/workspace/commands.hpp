#pragma once
// Command handlers of the workspace module; the dispatcher reads their arguments.
#include <string>

#include "base/args.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "modules/workspace/registry.hpp"
#include "modules/workspace/workspace_env.hpp"

namespace tavro::workspace {

// The commands' arguments, as the page sends them.
struct AuthorizeArgs {
    Path path;
    WorkspaceEnv workspace;
    void fields(auto& f) { f("path", path), f("workspace", workspace); }
};

struct DistroArgs {
    std::string distro;
    void fields(auto& f) { f("distro", distro); }
};

Result<Json> workspace_authorize(WorkspaceRegistry& registry, const AuthorizeArgs& a);
Result<Json> workspace_current_dir(WorkspaceRegistry& registry);
Result<Json> wsl_list_distros();
Result<Json> wsl_default_distro();
Result<Json> wsl_home(const DistroArgs& a);

}  // namespace tavro::workspace
