/*
 * Runs commands in scopes of the systemd user manager, so that all processes of a command can be
 * killed by unit name. A probe decides once per process whether scopes work, by sending a trivial
 * command down the same path as real ones. The caller makes a unit name, has the command rewritten
 * to start under it, and needs that same name again to kill the scope.
 */
#include "platform/user_scope.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>

#include <fmt/format.h>

#include "base/logging.hpp"
#include "base/text.hpp"

namespace tavro::platform {

namespace {

std::optional<ScopeTools> probe_scope_tools() {
    // A running user manager listens on its private socket there.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || *runtime != '/') return std::nullopt;
    struct stat st {};
    if (::stat((std::string(runtime) + "/systemd/private").c_str(), &st) != 0 ||
        !S_ISSOCK(st.st_mode))
        return std::nullopt;
    auto run_tool = find_program("systemd-run");
    auto ctl_tool = find_program("systemctl");
    // Both tools are required: one starts scopes, the other kills them.
    if (!run_tool || !ctl_tool) return std::nullopt;
    ScopeTools tools{*run_tool, *ctl_tool};
    // A manager that cannot be reached, or refuses scopes, fails this at once.
    SpawnOptions probe;
    probe.program = "/bin/true";
    probe.args = {"/bin/true"};
    start_in_scope(probe, tools, new_scope_name("probe"));
    RunOptions limits;
    limits.timeout = std::chrono::seconds(10);
    auto out = run(std::move(probe), std::move(limits));
    auto log = log::get("tavro_lib::platform::scope");
    if (!out || !out->status.success()) {
        log->info("no scopes of a user service manager: {}",
                  out ? std::string(text::trim(out->err)) : out.error());
        return std::nullopt;
    }
    log->info("terminals run in scopes of the user service manager");
    return tools;
}

}  // namespace

std::optional<ScopeTools> user_scope_tools() {
    static std::once_flag once;
    static std::optional<ScopeTools> tools;
    // A failed probe is remembered as well, and callers arriving during the first one wait for it,
    // which its time limit keeps to about ten seconds.
    std::call_once(once, [] { tools = probe_scope_tools(); });
    return tools;
}

std::string new_scope_name(const std::string& what) {
    static std::atomic<uint64_t> seq{0};
    static const uint32_t salt = std::random_device{}();
    // The counter separates names within one process, and the random salt separates processes that
    // get the same pid: "tavro-probe-4242-1-0badcafe.scope", for instance.
    return fmt::format("tavro-{}-{}-{}-{:08x}.scope", what, getpid(), seq.fetch_add(1) + 1, salt);
}

void start_in_scope(SpawnOptions& command, const ScopeTools& tools, const std::string& unit) {
    std::vector<std::string> args = {"systemd-run", "--user",         "--scope", "--quiet",
                                     "--collect",   "--unit=" + unit, "--"};
    // The program's path takes the place of argv[0], which is skipped below, so a custom argv[0]
    // is lost. It must be read before command.program is overwritten. The probe ends up as
    // "systemd-run --user ... -- /bin/true".
    args.push_back(command.program.string());
    if (command.args.size() > 1)
        args.insert(args.end(), command.args.begin() + 1, command.args.end());
    command.program = tools.systemd_run;
    command.args = std::move(args);
}

Status kill_scope(const ScopeTools& tools, const std::string& unit) {
    SpawnOptions kill;
    kill.program = tools.systemctl;
    kill.args = {"systemctl", "--user", "kill", "--signal=SIGKILL", "--", unit};
    RunOptions limits;
    limits.timeout = std::chrono::seconds(10);
    // A systemctl that cannot be run at all returns its error from here.
    auto out = TRY(run(std::move(kill), std::move(limits)));
    // An empty scope has ended and been unloaded already: nothing is left to end.
    if (out.status.success() || out.err.find("not loaded") != std::string::npos) return {};
    return fail(fmt::format("systemctl kill {}: {}", unit, text::trim(out.err)));
}

}  // namespace tavro::platform
