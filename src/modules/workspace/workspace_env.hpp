#pragma once
// Where a command's paths live: this machine, or a WSL distribution (reached through wsl.exe).
#include <filesystem>
#include <optional>
#include <string>

#include "base/args.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace tavro::workspace {

struct WorkspaceEnv {
    enum class Kind { Local, Wsl };
    Kind kind = Kind::Local;
    std::string distro;  // Wsl only

    static WorkspaceEnv local() { return {}; }
    static WorkspaceEnv wsl(std::string name) { return {Kind::Wsl, std::move(name)}; }
    bool is_wsl() const { return kind == Kind::Wsl; }
    bool operator==(const WorkspaceEnv&) const = default;
};

// Reads the JSON form of the `workspace` argument (absent/null is handled by the caller and
// means local). The error is the JSON reader's message, e.g. "missing field `kind`"; the
// command bridge wraps it as "invalid args `workspace` for command `...`: ...".
Result<WorkspaceEnv> workspace_env_from_json(const Json& value);
Json workspace_env_to_json(const WorkspaceEnv& env);

// Diagnostic form for log lines: Local, or Wsl { distro: "<name>" }.
std::string workspace_env_debug(const WorkspaceEnv& env);

// Refuses a WSL environment when no wsl.exe can be found, before any path is touched.
Status require_wsl_available(const WorkspaceEnv& env);

// A command's `workspace` argument: absent or null is local; a WSL one needs wsl.exe. The page's
// wrappers send the workspace in use when the caller names none.
Status read_arg(const Args& args, const char* key, WorkspaceEnv& out);
inline const char* ts_type(const WorkspaceEnv*) {
    return "WorkspaceEnv";
}
inline const char* ts_fallback(const WorkspaceEnv*) {
    return "currentWorkspaceEnv()";
}

// Maps a path of an environment to a host path (never fails; see wsl.hpp for the WSL forms).
std::filesystem::path to_host_path(const std::string& text, const WorkspaceEnv& env);

}  // namespace tavro::workspace
