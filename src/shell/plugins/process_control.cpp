/*
 * Ends or restarts the process for a page, saving state first. Both commands run through hooks,
 * whose unset members are filled with defaults when the commands are added. A restart flushes,
 * runs before_restart, then execs over the current process, so code after the exec runs only on
 * failure and undoes the signal and descriptor changes.
 */
#include "shell/plugins/process_control.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "base/errors.hpp"
#include "base/files.hpp"
#include "base/logging.hpp"
#include "platform/process.hpp"
#include "shell/plugins/autostart.hpp"

namespace tavro::shell::plugins {
namespace fs = std::filesystem;

Result<std::vector<std::string>> current_argv() {
    auto read = read_file("/proc/self/cmdline", SIZE_MAX);
    if (!read)
        return fail(
            fmt::format("failed to read the program's arguments: {}", os_error_text(read.error)));
    const std::string& all = read.bytes;
    std::vector<std::string> argv;
    // Each argument ends in NUL, so "app\0\0x\0" gives "app", "" and "x": empty arguments are
    // kept, and the final NUL adds none.
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        argv.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    if (argv.empty()) return fail("failed to read the program's arguments");
    return argv;
}

Status restart_in_place() {
    auto argv = TRY(current_argv());
    // This link still reaches the running program when its path is gone or not executable.
    std::string program = "/proc/self/exe";
    if (auto exe = current_executable(); exe && ::access(exe->c_str(), X_OK) == 0) {
        program = exe->string();
    }
    std::vector<char*> cargv;
    // These point into the strings of `argv`, which must stay unchanged until execv.
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);

    // The new program starts as a fresh process would: no blocked signals, SIGPIPE default.
    sigset_t all, old;
    sigemptyset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    struct sigaction dfl {
    }, old_pipe{};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, &old_pipe);
    // exec discards unwritten stdio buffers.
    std::fflush(nullptr);
    // The new program raises the limit itself, from the one the app was started with.
    platform::restore_descriptor_limit();

    ::execv(program.c_str(), cargv.data());

    // Saved first, since the restoring calls below may change errno.
    const int err = errno;
    platform::raise_descriptor_limit();
    sigaction(SIGPIPE, &old_pipe, nullptr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return fail(fmt::format("failed to restart {}: {}", program, os_error_text(err)));
}

namespace {

struct ExitArgs {
    std::optional<int32_t> code;
    void fields(auto& f) { f("code", code); }
};

}  // namespace

void add_process_commands(PluginCommands& out, ProcessHooks hooks, std::function<void()> flush) {
    if (!hooks.exit) {
        hooks.exit = [flush](int code) {
            if (flush) flush();
            platform::kill_all_children();
            // _exit neither flushes stdio nor runs exit handlers, so the streams are flushed by
            // hand.
            std::fflush(nullptr);
            ::_exit(code);
        };
    } else if (flush) {
        // The capture copies the old hook before the assignment; calling hooks.exit from inside
        // would recurse.
        hooks.exit = [flush, exit = hooks.exit](int code) {
            flush();
            exit(code);
        };
    }
    if (!hooks.before_restart) hooks.before_restart = [] { platform::kill_all_children(); };
    if (!hooks.restart) hooks.restart = [] { return restart_in_place(); };

    out.push_back({command_name("process", "exit"), with_args([hooks](ExitArgs a) -> Result<Json> {
                       hooks.exit(a.code.value_or(0));
                       return Json();
                   })});
    out.push_back({command_name("process", "restart"), [hooks, flush](const Call&) -> Result<Json> {
                       log::get("tavro_lib::shell::process")->info("restarting on request");
                       if (flush) flush();
                       hooks.before_restart();
                       auto failed = hooks.restart();
                       // Reached only when the restart failed; the page gets the error, though
                       // before_restart has already run.
                       return failed.take_error();
                   }});
}

}  // namespace tavro::shell::plugins
