// Shell sessions.
#include "modules/command_runs/session.hpp"

#include <unistd.h>

#include <bit>
#include <chrono>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "base/text.hpp"
#include "modules/command_runs/run_command.hpp"
#include "modules/pty/shells.hpp"
#include "modules/workspace/wsl.hpp"
#include "platform/folders.hpp"

namespace tavro::command_runs {

namespace {

// Enough of the stream's end to hold the trailer's line whatever the output before it.
constexpr size_t kTailKeep = 64 * 1024;

uint64_t unix_nanos() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    // A clock set before 1970 gives 0 here; cast directly, the negative count would become a huge
    // unsigned number.
    return ns > 0 ? static_cast<uint64_t>(ns) : 0;
}

// The newest bytes of a stream and how long it was.
struct StreamTail {
    // Counts erased bytes too, so total minus bytes.size() is the stream offset of the first byte
    // still held.
    uint64_t total = 0;
    std::string bytes;
    void add(std::string_view block) {
        total += block.size();
        bytes.append(block);
        // Trims only past 128 KiB and then down to 64 KiB, so that small blocks do not each move
        // the whole buffer. With 100 KiB held, a block of 40 KiB makes 140 and the oldest 76 are
        // erased. The last 64 KiB of the stream, or all of a shorter one, are therefore held after
        // each call.
        if (bytes.size() > 2 * kTailKeep) bytes.erase(0, bytes.size() - kTailKeep);
    }
};

// `out` is standard output with the trailer already cut away; done.out still has the marker line
// in it and must not be used for the reply.
Json run_reply(std::string out, const platform::RunOutput& done, const std::string& cwd_after,
               const std::vector<std::string>& notes) {
    Json j = Json::object();
    j["stdout"] = text::utf8_lossy(out);
    j["stderr"] = text::utf8_lossy(done.err);
    j["exit_code"] = done.timed_out ? Json(nullptr) : Json(done.status.shell_code());
    j["timed_out"] = done.timed_out;
    j["truncated"] = done.out_truncated || done.err_truncated;
    j["cwd_after"] = cwd_after;
    // What the caller would not guess: where the run went and what ran it.
    if (!notes.empty()) {
        std::string note;
        // The space goes before each note but the first: "A." and "B." become "A. B.".
        for (const auto& n : notes) note += (note.empty() ? "" : " ") + n;
        j["note"] = note;
    }
    return j;
}

// The folder a local session falls back to when its own is gone: the home folder.
std::optional<std::string> session_home() {
    const auto home = platform::home_dir();
    return home ? std::optional<std::string>(workspace::display_path(*home)) : std::nullopt;
}

}  // namespace

// The raw counter fills the second half, so two markers made by one process differ even if their
// mixed halves were equal. The counter is atomic, so sessions may be opened from several threads
// at once.
std::string make_session_marker() {
    static std::atomic<uint64_t> counter{0};
    const uint64_t count = counter.fetch_add(1);
    // The shift and the rotation move the small, slowly changing numbers away from the low bits:
    // count 1 becomes 131072 before it is mixed in. The clock sets apart two processes that were
    // given the same id.
    const uint64_t mixed =
        (static_cast<uint64_t>(getpid()) << 31) ^ std::rotl(count, 17) ^ unix_nanos();
    return fmt::format("__TAVRO_CWD_{:016x}_{:016x}__", mixed, count);
}

SessionScript session_script(const std::string& command, const std::string& marker,
                             const workspace::WorkspaceEnv& env,
                             const std::filesystem::path& local_shell) {
    // Inside WSL the run goes through sh whatever the local shell is, so the local shell must not
    // choose the trailer's language there.
    const auto kind = env.is_wsl() ? pty::ShellKind::Other : pty::shell_kind(local_shell);
    SessionScript out;
    std::string& script = out.script;
    switch (kind) {
        case pty::ShellKind::PowerShell:
            script = command + "\n";
            // The status is saved before the marker is printed, as printing would replace $?.
            // $LASTEXITCODE is null when no native program has set it, hence the fallback.
            script +=
                "$__tavro_rc = if ($null -ne $LASTEXITCODE) { $LASTEXITCODE } elseif ($?) { 0 } "
                "else { 1 }\n";
            script += "\"`n" + marker + "$($PWD.Path)\"\n";
            break;
        case pty::ShellKind::Fish:
            // The command is copied out of $argv and $argv is erased before eval, so the command
            // sees no arguments of its own.
            script = "set -l __tavro_cmd $argv[1]\nset -e argv\neval $__tavro_cmd\n";
            // (pwd) rather than "$(pwd)": the quoted form needs fish 3.4.
            script += "set __tavro_rc $status\n";
            script += "printf '\\n%s%s\\n' '" + marker + "' (pwd)\n";
            out.positional = {command};
            break;
        default:
            // eval runs the command in this same shell, which is what lets the trailer see its
            // `cd`. For `cd /tmp; false` the saved status is 1, the printed line is the marker
            // followed by /tmp, and the shell exits with 1. `set --` first clears $1, so the
            // command does not find its own text there. A command that calls `exit` itself ends
            // the shell before the trailer.
            script = "__tavro_cmd=$1\nset --\neval \"$__tavro_cmd\"\n";
            script += "__tavro_rc=$?\n";
            // The leading line feed puts the marker at the start of a line even when the command's
            // output ends without one.
            script += "printf '\\n%s%s\\n' '" + marker + "' \"$(pwd)\"\n";
            out.positional = {command};
            break;
    }
    script += "exit $__tavro_rc\n";
    return out;
}

std::pair<std::filesystem::path, std::string> session_shell(
    const std::filesystem::path& user_shell) {
    // sh and its kin read the POSIX trailer as bash and zsh do.
    static const std::set<std::string, std::less<>> kPosix = {
        "sh",   "dash",  "ash",   "ksh",  "ksh93", "mksh",   "lksh",
        "oksh", "loksh", "pdksh", "yash", "posh",  "busybox"};
    const std::string name = user_shell.filename().string();
    // The list adds shells that shell_kind may class as Other although they can run the POSIX
    // trailer. Only the file name is compared, so /usr/bin/ksh and /opt/bin/ksh are treated alike.
    if (pty::shell_kind(user_shell) != pty::ShellKind::Other || kPosix.contains(name)) {
        return {user_shell, ""};
    }
    return {"/bin/sh", name};
}

// Opening starts no shell for the session; it settles the folder and the marker and stores the
// record. The id is taken last, so a failed opening uses none up, and the session is complete
// before other threads can find it.
Result<Json> open_shell_session(ShellState& state, workspace::WorkspaceRegistry& registry,
                                const SessionOpenArgs& a) {
    const std::optional<std::string> cwd = a.cwd;
    const auto& env = a.workspace;
    auto authorized = registry.authorize_cwd(cwd, env);
    if (!authorized) return fail(authorized.error());

    // The session starts where the check looked: a cwd of blanks only is no cwd.
    std::string dir;
    if (cwd && !text::trim(*cwd).empty()) {
        dir = std::string(text::trim(*cwd));
    } else if (env.is_wsl()) {
        // The home folder of a distribution has to be asked for, and a failure ends the opening; a
        // local session without a home folder starts in "/" instead.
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
    state.insert_session(id, std::move(session));
    return Json(id);
}

namespace {

Result<Json> run_in_session(ShellSession& session, workspace::WorkspaceRegistry& registry,
                            const SessionRunArgs& a, const workspace::WorkspaceEnv& env,
                            int timeout_secs, const std::function<bool()>& wanted) {
    const std::string command(text::trim(a.command));
    if (command.empty()) return fail("empty command");

    // The first run may name the starting folder; later ones keep where the runs went. The
    // folder taken is the one the check authorized (trimmed).
    if (session.fresh.load() && a.cwd) {
        // a.cwd was already authorized by shell_session_run. If it is not a directory it is passed
        // over silently and the run uses the session's folder.
        const std::string first(text::trim(*a.cwd));
        if (!first.empty() && is_host_dir(workspace::to_host_path(first, env), env)) {
            session.set_cwd(first);
        }
    }
    std::vector<std::string> notes;
    std::string run_dir = session.cwd();
    // A folder deleted under the session would fail every run from now on, `cd ..` included.
    // (Inside WSL the folder is the distribution's, which the run itself finds or not.)
    if (!env.is_wsl() && !is_host_dir(workspace::to_host_path(run_dir, env), env)) {
        const auto home = session_home();
        // The home folder needs authorization like any other; without it the run fails and the
        // session keeps its old folder.
        if (!home || !registry.authorize_cwd(*home, env)) {
            return fail(fmt::format("the session's folder {} no longer exists",
                                    workspace::normalize_display_path(run_dir)));
        }
        notes.push_back(fmt::format(
            "The session's folder {} no longer exists; the command ran in the home folder {}.",
            workspace::normalize_display_path(run_dir), workspace::normalize_display_path(*home)));
        run_dir = *home;
        // The move is stored before the run, so it lasts even if the run then fails.
        session.set_cwd(run_dir);
    }

    auto [shell, passed_over] = session_shell(pty::default_shell());
    if (!passed_over.empty() && !env.is_wsl()) {
        notes.push_back(fmt::format(
            "The command ran under {} because the session cannot follow the folder of {}, the "
            "login shell.",
            shell.string(), passed_over));
    }
    const auto script = session_script(command, session.marker, env, shell);
    // The captured output stops at 256 KiB while the marker comes last: after 1 MiB of output only
    // the tail still holds it. The callback refers to this local, which is fine because
    // run_shell_raw returns only when the run is over.
    StreamTail tail;
    RunControl control{wanted, [&tail](std::string_view block) { tail.add(block); }};
    auto done =
        run_shell_raw(script.script, run_dir, env, timeout_secs, shell, control, script.positional);
    if (!done) return fail(done.error());
    // A run that could not start or was cancelled leaves the session fresh, so the next one may
    // still name the starting folder. A run that timed out does not.
    session.fresh.store(false);

    auto cut = cut_marker(done->out, done->out_truncated, tail.bytes, tail.total, session.marker);
    // The shell reports where it ended up; the session follows only into an authorized folder.
    if (cut.reported) {
        auto allowed = registry.authorize_cwd(*cut.reported, session.workspace);
        // Both an error and an empty answer leave the session where it was. The run still
        // succeeds, and cwd_after then shows the old folder.
        if (allowed && *allowed) session.set_cwd(*cut.reported);
    }
    return run_reply(std::move(cut.stdout_bytes), *done,
                     workspace::normalize_display_path(session.cwd()), notes);
}

}  // namespace

Result<Json> shell_session_run(ShellState& state, workspace::WorkspaceRegistry& registry,
                               const SessionRunArgs& a, const std::function<bool()>& wanted) {
    // The shared pointer keeps the session alive for the whole run, even if it is closed
    // meanwhile.
    auto session = state.find_session(a.id);
    if (!session) return fail("no shell session");
    const workspace::WorkspaceEnv env = a.workspace.value_or(session->workspace);
    const std::optional<std::string> cwd = a.cwd;
    auto authorized = registry.authorize_cwd(cwd, env);
    if (!authorized) return fail(authorized.error());
    return run_in_session(*session, registry, a, env, effective_timeout_secs(a.timeout_secs),
                          wanted);
}

Result<Json> shell_session_close(ShellState& state, const SessionCloseArgs& a) {
    state.remove_session(a.id);
    return Json(nullptr);
}

}  // namespace tavro::command_runs
