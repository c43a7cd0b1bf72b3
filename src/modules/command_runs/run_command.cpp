// One-shot shell commands.
#include "modules/command_runs/run_command.hpp"

#include <sys/stat.h>

#include <utility>

#include "base/logging.hpp"
#include "base/text.hpp"
#include "modules/pty/shells.hpp"
#include "modules/workspace/process_helpers.hpp"
#include "modules/workspace/wsl.hpp"
#include "platform/process.hpp"
#include "platform/wsl.hpp"

namespace tavro::command_runs {

Json to_json(const ShellRunResult& r) {
    Json j = Json::object();
    j["stdout"] = r.stdout_text;
    j["stderr"] = r.stderr_text;
    // A run that timed out has no exit code; null keeps it apart from a real 0.
    j["exit_code"] = r.exit_code ? Json(*r.exit_code) : Json(nullptr);
    j["timed_out"] = r.timed_out;
    j["truncated"] = r.truncated;
    return j;
}

Result<ShellCommand> build_shell_command(const std::string& command,
                                         const workspace::WorkspaceEnv& env,
                                         const std::optional<std::string>& cwd,
                                         const std::filesystem::path& local_shell,
                                         const std::vector<std::string>& positional) {
    ShellCommand out;
    // After "-c <text>" sh takes the next argument as $0 and the ones after it as $1, $2, ...;
    // fish takes them all as $argv.
    const bool fish = !env.is_wsl() && pty::shell_kind(local_shell) == pty::ShellKind::Fish;
    // Adds the positional arguments after the command text. With {"-c", text} and one argument
    // "ls", sh gets -c text tavro ls, so $0 is "tavro" and $1 is "ls"; without the filler "ls"
    // would land in $0. Fish gets no filler, since it would become $argv[1] and shift the rest by
    // one. With no positional arguments the list stays as it was.
    auto with_positional = [&](std::vector<std::string> argv) {
        if (!positional.empty()) {
            if (!fish) argv.emplace_back("tavro");
            argv.insert(argv.end(), positional.begin(), positional.end());
        }
        return argv;
    };
    if (env.is_wsl()) {
        // The folder travels as an argument of wsl.exe because it belongs to the distribution, not
        // to the host; shell_spawn_options therefore sets no spawn.cwd for WSL.
        auto args =
            platform::wsl_exec_args(env.distro, cwd, with_positional({"sh", "-lc", command}));
        if (!args) return fail("unsafe WSL distro name: " + env.distro);
        out.program = platform::kWslProgram;
        out.args = std::move(*args);
        return out;
    }
    out.program = local_shell.string();
    // The positional arguments are dropped here, so a caller with PowerShell has to put everything
    // into the command text, as session_script does.
    if (pty::shell_kind(local_shell) == pty::ShellKind::PowerShell) {
        out.args = {"-NoProfile", "-Command", command};
    } else {
        out.args = with_positional({"-c", command});
    }
    return out;
}

// The NUL test has to come before stat: c_str() ends at the first NUL, so "/tmp\0x" would be
// looked up as "/tmp" and pass. stat follows symbolic links, so a link to a directory counts as
// one; a path that cannot be read counts as none.
bool is_host_dir(const std::filesystem::path& host, const workspace::WorkspaceEnv& env) {
    if (env.is_wsl() && !host.is_absolute()) return false;
    struct stat st {};
    return host.native().find('\0') == std::string::npos && ::stat(host.c_str(), &st) == 0 &&
           S_ISDIR(st.st_mode);
}

int effective_timeout_secs(std::optional<uint64_t> timeout_secs) {
    if (!timeout_secs) return kDefaultTimeoutSecs;
    if (*timeout_secs == 0) return 1;
    // The minimum is taken in 64 bits before the narrowing cast. 4294967297 becomes 300 this way;
    // cast first, it would wrap to 1.
    return static_cast<int>(std::min<uint64_t>(*timeout_secs, kMaxTimeoutSecs));
}

// Turns the program and arguments from build_shell_command into spawn options, which run_shell_raw
// then runs to the end.
Result<platform::SpawnOptions> shell_spawn_options(const std::string& command,
                                                   const workspace::WorkspaceEnv& env,
                                                   const std::optional<std::string>& cwd,
                                                   const std::filesystem::path& local_shell,
                                                   const std::vector<std::string>& positional) {
    auto built = build_shell_command(command, env, cwd, local_shell, positional);
    if (!built) return fail(built.error());
    platform::SpawnOptions spawn;
    if (env.is_wsl()) {
        // The WSL program is a bare name, so it is resolved here and a machine without it fails
        // before anything is spawned.
        auto program = platform::find_program(built->program);
        if (!program) return fail("No such file or directory (os error 2)");
        spawn.program = *program;
    } else {
        spawn.program = built->program;
        if (cwd) spawn.cwd = *cwd;
    }
    // The argument list begins with the program's own name as argv[0]. For WSL that is the name as
    // built, while spawn.program holds the path found for it.
    spawn.args.push_back(built->program);
    spawn.args.insert(spawn.args.end(), built->args.begin(), built->args.end());
    // With no input a command that reads standard input meets its end at once and does not sit
    // there until the time limit.
    spawn.in = platform::Stdio::Null;
    spawn.out = platform::Stdio::Pipe;
    spawn.err = platform::Stdio::Pipe;
    // Nothing the command starts outlives it: `cmd &` and a setsid'd child end with the shell
    // (or, for a background job, with the job's record).
    spawn.kill_on_close = true;
    return spawn;
}

// Only a failed start and a cancelled run come back as errors. A time-out is a normal result with
// timed_out set, so callers must look at that flag before they use the status.
Result<platform::RunOutput> run_shell_raw(const std::string& command,
                                          const std::optional<std::string>& cwd,
                                          const workspace::WorkspaceEnv& env, int timeout_secs,
                                          const std::filesystem::path& local_shell,
                                          const RunControl& control,
                                          const std::vector<std::string>& positional) {
    auto built = shell_spawn_options(command, env, cwd, local_shell, positional);
    if (!built) return fail(built.error());
    platform::SpawnOptions spawn = std::move(*built);

    platform::RunOptions run;
    run.timeout = std::chrono::seconds(timeout_secs);
    // The cap limits what the result keeps, not what on_out sees; run_in_session depends on this
    // to find its marker after long output.
    run.cap = kCaptureCap;
    run.on_out = control.on_out;
    run.wanted = control.wanted;
    auto done = platform::run(std::move(spawn), std::move(run));
    if (!done) {
        log::get("tavro_lib::modules::shell")
            ->warn("shell_run_command spawn failed: {}", done.error());
        return fail(done.error());
    }
    if (done->cancelled) return fail(kRunCancelled);
    return done;
}

Result<ShellRunResult> run_captured_command(const std::string& command,
                                            const std::optional<std::string>& cwd,
                                            const workspace::WorkspaceEnv& env, int timeout_secs,
                                            const RunControl& control) {
    auto done = run_shell_raw(command, cwd, env, timeout_secs, pty::default_shell(), control);
    if (!done) return fail(done.error());
    ShellRunResult r;
    r.stdout_text = text::utf8_lossy(done->out);
    r.stderr_text = text::utf8_lossy(done->err);
    r.timed_out = done->timed_out;
    // A run that timed out was ended from outside, so its status says nothing about the command
    // and the code stays absent.
    if (!r.timed_out) r.exit_code = done->status.shell_code();
    // One flag covers both streams: it is set when either was cut and does not tell which.
    r.truncated = done->out_truncated || done->err_truncated;
    return r;
}

Result<Json> shell_run_command(workspace::WorkspaceRegistry& registry, const RunCommandArgs& a,
                               const std::function<bool()>& wanted) {
    const std::optional<std::string> cwd = a.cwd;
    const auto& env = a.workspace;
    const std::string trimmed(text::trim(a.command));
    if (trimmed.empty()) return fail("empty command");
    if (auto wsl = workspace::require_wsl_available(env); !wsl) return fail(wsl.error());
    // The folder has to be authorized before anything starts; a refusal ends the call here with
    // the registry's error.
    auto authorized = registry.authorize_cwd(cwd, env);
    if (!authorized) return fail(authorized.error());
    // A cwd of blanks only counts as none, and the run gets the same trimmed text that is not
    // empty, or no folder at all.
    std::optional<std::string> run_cwd;
    if (cwd) {
        std::string t(text::trim(*cwd));
        if (!t.empty()) run_cwd = std::move(t);
    }
    auto result = run_captured_command(trimmed, run_cwd, env,
                                       effective_timeout_secs(a.timeout_secs), {wanted, {}});
    if (!result) return fail(result.error());
    return to_json(*result);
}

}  // namespace tavro::command_runs
