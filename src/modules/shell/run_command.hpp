#pragma once
// One command line run through the user's shell with no terminal: both streams captured up to
// a cap, a time limit after which the whole process group ends. The editor's formatters use it.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/args.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "modules/workspace/registry.hpp"
#include "modules/workspace/workspace_env.hpp"

namespace tavro::shell_cmd {

inline constexpr size_t kCaptureCap = 256 * 1024;
inline constexpr int kDefaultTimeoutSecs = 30;
inline constexpr int kMaxTimeoutSecs = 300;

struct ShellRunResult {
    std::string stdout_text;
    std::string stderr_text;
    std::optional<int> exit_code;  // absent when the run timed out
    bool timed_out = false;
    bool truncated = false;
};

// {"stdout","stderr","exit_code","timed_out","truncated"} in this order.
Json to_json(const ShellRunResult& r);

struct ShellCommand {
    std::string program;  // a path, or a name looked up on PATH ("wsl.exe")
    std::vector<std::string> args;
};

// The program and arguments for a command text. Local: the given shell with "-c" (PowerShell
// with "-NoProfile", "-Command"); WSL: wsl.exe -d <distro> [--cd <cwd>] --exec sh -lc <text>.
Result<ShellCommand> build_shell_command(const std::string& command,
                                         const workspace::WorkspaceEnv& env,
                                         const std::optional<std::string>& cwd,
                                         const std::filesystem::path& local_shell);

// null → 30 s; 0 → 1 s; otherwise at most 300 s.
int effective_timeout_secs(std::optional<uint64_t> timeout_secs);

// Runs the command to its end or its time limit. Errors: the command could not start.
Result<ShellRunResult> run_captured_command(const std::string& command,
                                            const std::optional<std::string>& cwd,
                                            const workspace::WorkspaceEnv& env, int timeout_secs);

struct RunCommandArgs {
    std::string command;
    std::optional<Path> cwd;
    std::optional<uint64_t> timeout_secs;
    workspace::WorkspaceEnv workspace;
    void fields(auto& f) {
        f("command", command), f("cwd", cwd), f("timeoutSecs", timeout_secs),
            f("workspace", workspace);
    }
};

// The command: trims and checks the command, authorizes the cwd, runs.
Result<Json> shell_run_command(workspace::WorkspaceRegistry& registry, const RunCommandArgs& a);

}  // namespace tavro::shell_cmd
