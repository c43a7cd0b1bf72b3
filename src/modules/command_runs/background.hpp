#pragma once
// Background jobs: long-running commands (dev servers, watchers) started through the shell with
// no time limit, their output kept in a ring that callers poll by byte offset.
#include <cstdint>
#include <optional>
#include <string>

#include "base/args.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "modules/command_runs/shell_state.hpp"
#include "modules/workspace/registry.hpp"
#include "modules/workspace/workspace_env.hpp"

namespace tavro::command_runs {

inline constexpr size_t kJobReadSize = 8192;

struct BgSpawnArgs {
    std::string command;
    std::optional<Path> cwd;
    workspace::WorkspaceEnv workspace;
    void fields(auto& f) { f("command", command), f("cwd", cwd), f("workspace", workspace); }
};

struct BgLogsArgs {
    uint32_t handle = 0;
    std::optional<uint64_t> since_offset;
    void fields(auto& f) { f("handle", handle), f("sinceOffset", since_offset); }
};

struct BgHandleArgs {
    uint32_t handle = 0;
    void fields(auto& f) { f("handle", handle); }
};

// The job's handle, or an error text.
Result<Json> spawn_background_job(ShellState& state, workspace::WorkspaceRegistry& registry,
                                  const BgSpawnArgs& a);
// {"bytes","next_offset","dropped","exited","exit_code"}; "no background handle".
Result<Json> shell_bg_logs(ShellState& state, const BgLogsArgs& a);
// Ends the job's process group and what it started; null, also for an unknown handle.
Result<Json> shell_bg_kill(ShellState& state, const BgHandleArgs& a);
// [{"handle","command","cwd","started_at_ms","exited","exit_code"}...] by handle.
Result<Json> shell_bg_list(ShellState& state, const NoArgs& a);
// Forgets an ended job (null, also for an unknown handle); "job is still running" otherwise.
Result<Json> shell_bg_remove(ShellState& state, const BgHandleArgs& a);

}  // namespace tavro::command_runs
