#pragma once
// Command handlers of the workspace module; the dispatcher reads their arguments.
#include <string>

#include "base/json.hpp"

#include "base/result.hpp"
#include "modules/workspace/registry.hpp"
#include "modules/workspace/workspace_env.hpp"

namespace tavro::workspace {

Result<Json> workspace_authorize(WorkspaceRegistry& registry, const std::string& path,
                                 const WorkspaceEnv& env);
Result<Json> workspace_current_dir(WorkspaceRegistry& registry);
Result<Json> wsl_list_distros();
Result<Json> wsl_default_distro();
Result<Json> wsl_home(const std::string& distro);

}  // namespace tavro::workspace
