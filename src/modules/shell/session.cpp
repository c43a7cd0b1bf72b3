// Shell sessions.
#include "modules/shell/session.hpp"

#include <unistd.h>

#include <bit>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "base/text.hpp"
#include "modules/pty/shells.hpp"
#include "modules/shell/run_command.hpp"
#include "modules/workspace/wsl.hpp"
#include "platform/folders.hpp"

namespace tavro::shell_cmd {

namespace {

// Enough of the stream's end to hold the trailer's line whatever the output before it.
constexpr size_t kTailKeep = 64 * 1024;

// A clock set before 1970 would give a negative count; it becomes 0 so that it doesn't wrap to a
// huge unsigned value.
uint64_t unix_nanos() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    return ns > 0 ? static_cast<uint64_t>(ns) : 0;
}

// The newest bytes of a stream and how long it was.
struct StreamTail {
    uint64_t total = 0;
    std::string bytes;
    void add(std::string_view block) {
        total += block.size();
        bytes.append(block);
        // Trimming waits until the buffer passes 128 KiB and then cuts it to the newest 64 KiB, so
        // the erase doesn't run on every block. `total` still counts every byte seen, which gives
        // the place of the tail in the whole stream.
        if (bytes.size() > 2 * kTailKeep) bytes.erase(0, bytes.size() - kTailKeep);
    }
};

// Bytes that are not UTF-8 are replaced, since a command may print anything and JSON strings must
// be text. A timed-out run has a null exit code, and one truncated flag covers both streams.
Json run_reply(std::string out, const platform::RunOutput& done, const std::string& cwd_after) {
    Json j = Json::object();
    j["stdout"] = text::utf8_lossy(out);
    j["stderr"] = text::utf8_lossy(done.err);
    j["exit_code"] = done.timed_out ? Json(nullptr) : Json(done.status.shell_code());
    j["timed_out"] = done.timed_out;
    j["truncated"] = done.out_truncated || done.err_truncated;
    j["cwd_after"] = cwd_after;
    return j;
}

}  // namespace

// The counter is printed in full beside the mixed value, so two markers of one process differ even
// when the clock returns the same time twice. Process id and time set different processes apart.
std::string make_session_marker() {
    static std::atomic<uint64_t> counter{0};
    const uint64_t count = counter.fetch_add(1);
    const uint64_t mixed =
        (static_cast<uint64_t>(getpid()) << 31) ^ std::rotl(count, 17) ^ unix_nanos();
    return fmt::format("__TAVRO_CWD_{:016x}_{:016x}__", mixed, count);
}

// Appends a trailer to the command that saves its exit code, prints the marker followed by the
// current folder, and exits with the saved code. The code has to be saved first, because printing
// the marker sets a new status. The leading newline puts the marker at the start of a line even
// when the output ends without one.
std::string session_script(const std::string& command, const std::string& marker,
                           const workspace::WorkspaceEnv& env,
                           const std::filesystem::path& local_shell) {
    // The script of a WSL session runs inside the distribution, so the local shell says nothing
    // about its syntax.
    const auto kind = env.is_wsl() ? pty::ShellKind::Other : pty::shell_kind(local_shell);
    // The newline keeps the trailer out of a trailing comment: with `make # all` it would
    // otherwise be commented out too.
    std::string script = command + "\n";
    switch (kind) {
        case pty::ShellKind::PowerShell:
            script +=
                "$__tavro_rc = if ($null -ne $LASTEXITCODE) { $LASTEXITCODE } elseif ($?) { 0 } "
                "else { 1 }\n";
            script += "\"`n" + marker + "$($PWD.Path)\"\n";
            break;
        case pty::ShellKind::Fish:
            // (pwd) rather than "$(pwd)": the quoted form needs fish 3.4.
            script += "set __tavro_rc $status\n";
            script += "printf '\\n%s%s\\n' '" + marker + "' (pwd)\n";
            break;
        default:
            script += "__tavro_rc=$?\n";
            script += "printf '\\n%s%s\\n' '" + marker + "' \"$(pwd)\"\n";
            break;
    }
    script += "exit $__tavro_rc\n";
    return script;
}

Result<Json> open_shell_session(ShellState& state, workspace::WorkspaceRegistry& registry,
                                const SessionOpenArgs& a) {
    const std::optional<std::string> cwd = a.cwd;
    const auto& env = a.workspace;
    // The folder is authorized before anything is created, so a refused one leaves no session
    // behind.
    auto authorized = registry.authorize_cwd(cwd, env);
    if (!authorized) return fail(authorized.error());

    // The session starts where the check looked: a cwd of blanks only is no cwd.
    std::string dir;
    if (cwd && !text::trim(*cwd).empty()) {
        dir = std::string(text::trim(*cwd));
    } else if (env.is_wsl()) {
        // An unknown WSL home fails the call, while an unknown local home falls back to "/".
        auto home = workspace::wsl_home_dir(env.distro);
        if (!home) return fail(home.error());
        dir = std::move(*home);
    } else {
        const auto home = platform::home_dir();
        dir = home ? workspace::display_path(*home) : "/";
    }

    auto session = std::make_shared<ShellSession>();
    session->workspace = env;
    session->set_cwd(std::move(dir));
    {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
        session->started_at_ms = ms > 0 ? static_cast<uint64_t>(ms) : 0;
    }
    session->marker = make_session_marker();
    const uint32_t id = state.take_session_id();
    // The session is filled in completely before it is inserted, because from here on other calls
    // can find it by its id.
    state.insert_session(id, std::move(session));
    return Json(id);
}

namespace {

// Runs one command in the session's folder, then moves the session to the folder the command ended
// in. The caller has already authorized a.cwd; the folder reported by the shell is checked here.
Result<Json> run_in_session(ShellSession& session, workspace::WorkspaceRegistry& registry,
                            const SessionRunArgs& a, const workspace::WorkspaceEnv& env,
                            int timeout_secs, const std::function<bool()>& wanted) {
    const std::string command(text::trim(a.command));
    if (command.empty()) return fail("empty command");

    // The first run may name the starting folder; later ones keep where the runs went. The
    // folder taken is the one the check authorized (trimmed).
    if (session.fresh.load() && a.cwd) {
        const std::string first(text::trim(*a.cwd));
        // A first folder that is blank or doesn't exist is passed over without an error, and the
        // run uses the folder set at opening.
        if (!first.empty() && is_host_dir(workspace::to_host_path(first, env), env)) {
            session.set_cwd(first);
        }
    }
    const std::string run_dir = session.cwd();

    // The same shell value goes to the script builder and the runner: the trailer's syntax depends
    // on it, so the two must agree.
    const auto shell = pty::default_shell();
    const std::string script = session_script(command, session.marker, env, shell);
    StreamTail tail;
    // The trailer comes last, so a truncated capture can lack it; the tail keeps the stream's end
    // for cut_marker. The callback refers to `tail`, which must outlive the run.
    RunControl control{wanted, [&tail](std::string_view block) { tail.add(block); }};
    auto done = run_shell_raw(script, run_dir, env, timeout_secs, shell, control);
    if (!done) return fail(done.error());
    // Cleared only once a run has come back, so after a failed start the next call may still name
    // the starting folder.
    session.fresh.store(false);

    auto cut = cut_marker(done->out, done->out_truncated, tail.bytes, tail.total, session.marker);
    // The shell reports where it ended up; the session follows only into an authorized folder.
    if (cut.reported) {
        auto allowed = registry.authorize_cwd(*cut.reported, session.workspace);
        // On refusal the session stays put: after `cd` into a folder outside the authorized ones,
        // cwd_after shows the old folder and the next run starts there.
        if (allowed && *allowed) session.set_cwd(*cut.reported);
    }
    return run_reply(std::move(cut.stdout_bytes), *done,
                     workspace::normalize_display_path(session.cwd()));
}

}  // namespace

Result<Json> shell_session_run(ShellState& state, workspace::WorkspaceRegistry& registry,
                               const SessionRunArgs& a, const std::function<bool()>& wanted) {
    auto session = state.find_session(a.id);
    if (!session) return fail("no shell session");
    const workspace::WorkspaceEnv env = a.workspace.value_or(session->workspace);
    const std::optional<std::string> cwd = a.cwd;
    // Checked on every run, although only a fresh session uses the folder: a later run with a
    // refused cwd fails too.
    auto authorized = registry.authorize_cwd(cwd, env);
    if (!authorized) return fail(authorized.error());
    return run_in_session(*session, registry, a, env, effective_timeout_secs(a.timeout_secs),
                          wanted);
}

Result<Json> shell_session_close(ShellState& state, const SessionCloseArgs& a) {
    // Nothing checks that the id was known; the reply is null either way.
    state.remove_session(a.id);
    return Json(nullptr);
}

}  // namespace tavro::shell_cmd
