#pragma once
// One command line run through the user's shell with no terminal: both streams captured up to
// a cap, a time limit after which the whole process group ends. The editor's formatters use it.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/args.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "modules/workspace/registry.hpp"
#include "modules/workspace/workspace_env.hpp"
#include "platform/process.hpp"

namespace tavro::command_runs {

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
// `positional` (not for PowerShell) become the text's $1, $2, ... ($0 is "tavro"; fish's $argv).
Result<ShellCommand> build_shell_command(const std::string& command,
                                         const workspace::WorkspaceEnv& env,
                                         const std::optional<std::string>& cwd,
                                         const std::filesystem::path& local_shell,
                                         const std::vector<std::string>& positional = {});

// True when the host path (as to_host_path gives it) is a directory; a WSL environment's
// Windows-style texts are never looked up relative to the current directory.
bool is_host_dir(const std::filesystem::path& host, const workspace::WorkspaceEnv& env);

// null → 30 s; 0 → 1 s; otherwise at most 300 s.
int effective_timeout_secs(std::optional<uint64_t> timeout_secs);

// The answer of a run whose caller went away (the page closed) or whose app is stopping.
inline constexpr const char* kRunCancelled = "shell run cancelled: nobody waits for it any more";

// What a run's caller adds: whether it still wants the answer (asked a few times a second; on
// false everything the run started ends), and a look at all of standard output as it comes.
struct RunControl {
    std::function<bool()> wanted;
    std::function<void(std::string_view)> on_out;
};

// How the command is started through `local_shell` (or wsl.exe): no input, both streams piped,
// and everything it starts ends with it. Errors: a rejected distribution; no wsl.exe.
Result<platform::SpawnOptions> shell_spawn_options(const std::string& command,
                                                   const workspace::WorkspaceEnv& env,
                                                   const std::optional<std::string>& cwd,
                                                   const std::filesystem::path& local_shell,
                                                   const std::vector<std::string>& positional = {});

// Runs the command through `local_shell` (or wsl.exe) to its end or its time limit; the bytes
// as read. On time-out or cancel the whole process group ends, and so does whatever the
// command left running once it exits. Errors: the command could not start; kRunCancelled.
Result<platform::RunOutput> run_shell_raw(const std::string& command,
                                          const std::optional<std::string>& cwd,
                                          const workspace::WorkspaceEnv& env, int timeout_secs,
                                          const std::filesystem::path& local_shell,
                                          const RunControl& control = {},
                                          const std::vector<std::string>& positional = {});

// The same through the default shell, both streams decoded.
Result<ShellRunResult> run_captured_command(const std::string& command,
                                            const std::optional<std::string>& cwd,
                                            const workspace::WorkspaceEnv& env, int timeout_secs,
                                            const RunControl& control = {});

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
Result<Json> shell_run_command(workspace::WorkspaceRegistry& registry, const RunCommandArgs& a,
                               const std::function<bool()>& wanted = {});

}  // namespace tavro::command_runs
