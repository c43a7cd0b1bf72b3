#pragma once
// Scopes of the user's service manager: where the desktop runs a systemd user instance, a
// command can start inside a transient scope (a cgroup) of its own, and every process in it,
// also one that left the command's session and dropped the job mark, ends with the scope.
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "platform/process.hpp"

namespace tavro::platform {

struct ScopeTools {
    std::filesystem::path systemd_run, systemctl;
};

// The tools when a user manager runs here and starts scopes (asked once, with a scope that
// runs `true`); nothing otherwise.
std::optional<ScopeTools> user_scope_tools();

// A unit name of this process that no other scope has: "tavro-<what>-<pid>-<n>-<random>.scope".
std::string new_scope_name(const std::string& what);

// Makes `command` start inside the new scope `unit`: systemd-run creates it around itself and
// then executes the command in place (same process, environment, folder and terminal).
void start_in_scope(SpawnOptions& command, const ScopeTools& tools, const std::string& unit);

// SIGKILL to every process of the scope; a scope that is gone already is no error.
Status kill_scope(const ScopeTools& tools, const std::string& unit);

}  // namespace tavro::platform
