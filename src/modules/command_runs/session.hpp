#pragma once
// Shell sessions: a working directory that carries over from one run to the next. No shell
// stays alive between runs; each run starts a fresh one in the session's directory, and a
// trailer after the command prints a marker line with the shell's final directory, which the
// session moves to when the registry authorizes it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/args.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "modules/command_runs/marker.hpp"
#include "modules/command_runs/shell_state.hpp"
#include "modules/workspace/registry.hpp"
#include "modules/workspace/workspace_env.hpp"

namespace tavro::command_runs {

struct SessionOpenArgs {
    std::optional<Path> cwd;
    workspace::WorkspaceEnv workspace;
    void fields(auto& f) { f("cwd", cwd), f("workspace", workspace); }
};

struct SessionRunArgs {
    uint32_t id = 0;
    std::string command;
    std::optional<Path> cwd;
    std::optional<uint64_t> timeout_secs;
    // Absent: the session's own workspace.
    std::optional<workspace::WorkspaceEnv> workspace;
    void fields(auto& f) {
        f("id", id), f("command", command), f("cwd", cwd), f("timeoutSecs", timeout_secs),
            f("workspace", workspace);
    }
};

struct SessionCloseArgs {
    uint32_t id = 0;
    void fields(auto& f) { f("id", id); }
};

// A fresh marker: "__TAVRO_CWD_", 16 hex digits of a value mixed from the process id, a
// counter and the clock, "_", 16 hex digits of the counter, "__" (47 characters).
std::string make_session_marker();

// What a session run starts: a script that runs the command and then the trailer, which prints
// a line feed, the marker, the shell's working directory and a line feed, and exits with the
// command's status. The script is written for the shell that runs it: POSIX sh (bash, zsh, dash,
// sh, and inside WSL), fish, PowerShell. For sh and fish the command reaches the script as its
// first argument and is evaluated there, so nothing of it (an unfinished here-document, an open
// quote) can take the trailer in; PowerShell gets it inline.
struct SessionScript {
    std::string script;
    std::vector<std::string> positional;
};
SessionScript session_script(const std::string& command, const std::string& marker,
                             const workspace::WorkspaceEnv& env,
                             const std::filesystem::path& local_shell);

// The shell a local session runs under: the user's shell when the trailer speaks its language
// (POSIX sh and its kin, fish, PowerShell), else /bin/sh. The second member is the shell passed
// over (empty when none was).
std::pair<std::filesystem::path, std::string> session_shell(
    const std::filesystem::path& user_shell);

// The new session's id, or an error text.
Result<Json> open_shell_session(ShellState& state, workspace::WorkspaceRegistry& registry,
                                const SessionOpenArgs& a);
// The run's ShellRunResult with "cwd_after" at the end, or an error text. `wanted` turns false
// when nobody waits for the answer any more: the run then ends with everything it started.
Result<Json> shell_session_run(ShellState& state, workspace::WorkspaceRegistry& registry,
                               const SessionRunArgs& a, const std::function<bool()>& wanted = {});
// Null, also for an unknown id. A run in progress finishes on its own.
Result<Json> shell_session_close(ShellState& state, const SessionCloseArgs& a);

}  // namespace tavro::command_runs
