#include "lib/run.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/logging.hpp"
#include "base/runtime.hpp"
#include "base/text.hpp"
#include "config/app_config.hpp"
#include "config/asset_table.hpp"
#include "lib/app.hpp"
#include "lib/commands/register.hpp"
#include "lib/commands/window.hpp"
#include "lib/launch_dir.hpp"
#include "lib/notify.hpp"
#include "lib/startup_context.hpp"
#include "lib/startup_options.hpp"
#include "modules/claude/turn_files.hpp"
#include "modules/pty/commands.hpp"
#include "modules/workspace/registry.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "platform/process_memory.hpp"
#include "platform/user_scope.hpp"
#include "shell/clipboard.hpp"
#include "shell/graphics.hpp"
#include "shell/headless_window.hpp"
#include "shell/local_files.hpp"
#include "shell/loopback.hpp"
#include "shell/plugins/event.hpp"
#include "shell/plugins/registration.hpp"
#include "shell/plugins/store.hpp"
#include "shell/router.hpp"
#include "shell/window_shell.hpp"
#include "shell/window_smoke.hpp"

namespace tavro {
namespace {

[[noreturn]] void startup_failure(const std::string& message) {
    std::fprintf(stderr, "tavro: %s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(101);
}

// The first roots: the working directory, the profile folder, the launch directory.
void authorize_startup_roots(App& app, const std::optional<std::string>& launch_dir) {
    (void)app.registry.register_root(workspace::resolve_working_dir());
    if (auto home = platform::home_dir()) (void)app.registry.register_root(*home);
    if (launch_dir) {
        std::error_code ec;
        auto canonical = std::filesystem::canonical(*launch_dir, ec);
        if (!ec) app.registry.registry_insert(canonical);
    }
}

// The page address with its token, for tests: readable by this user only (an older file's mode
// is not kept), replaced through a fresh file no one else can have made or linked beforehand, in
// a folder only this user (or the sticky bit) keeps others out of.
void write_url_file(const std::string& path, const std::string& url) {
    const auto folder = std::filesystem::path(path).parent_path();
    struct stat st {};
    if (stat(folder.empty() ? "." : folder.c_str(), &st) != 0 ||
        (st.st_uid != geteuid() && st.st_uid != 0) ||
        ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX))) {
        startup_failure("cannot write " + path + ": others may write to its folder");
    }
    AtomicWriteOptions options;
    options.temp_prefix = std::filesystem::path(path).filename().string() + ".";
    options.mode = 0600;
    const auto failed = write_file_atomic(path, url + "\n", options);
    if (!failed) return;
    if (failed->step == AtomicWriteError::Step::CreateTemp) {
        startup_failure("cannot write " + path + ": " + std::strerror(failed->error));
    }
    startup_failure("cannot write " + path);
}

// Many page connections, terminals and language servers: the hard limit, not the default 1024.
void raise_descriptor_limit() {
    platform::raise_descriptor_limit();  // children get the limit the app started with
}

// A folder of this user's alone: made 0700, or narrowed to it when it was wider.
void make_private_dir(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    struct stat st {};
    if (lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
        (st.st_mode & 077) != 0) {
        (void)chmod(dir.c_str(), st.st_mode & 0700);
    }
}

void make_private_file(const std::filesystem::path& file) {
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct stat st {};
    if (fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) (void)fchmod(fd, st.st_mode & 0700);
    close(fd);
}

// One instance per data folder: two would overwrite each other's settings and spaces. The lock
// is on the folder itself, which the app's own file commands cannot replace as they could a lock
// file inside it; it lives as long as the process. A second start changes nothing and says why.
void lock_data_folder(const std::filesystem::path& data, bool headless) {
    make_private_dir(data);
    int fd = open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        startup_failure("cannot open " + data.string() + ": " + std::strerror(errno));
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return;  // kept open until exit
    const std::string message =
        errno == EWOULDBLOCK
            ? "Tavro is already running with the data folder " + data.string() +
                  ". Close it first, or start this one with another data folder (XDG_DATA_HOME)."
            : "cannot lock " + data.string() + ": " + std::strerror(errno);
    if (!headless) shell::show_startup_error(message);
    startup_failure(message);
}

// Test-only: shorter time limits for loopback connections ("<head ms>,<body ms>").
void read_loopback_timeouts(shell::LoopbackOptions& options) {
    const char* v = std::getenv("TAVRO_LOOPBACK_TIMEOUTS_MS");
    if (!v || !*v) return;
    unsigned long head = 0, body = 0;
    if (std::sscanf(v, "%lu,%lu", &head, &body) == 2 && head > 0 && body > 0) {
        options.header_timeout = std::chrono::milliseconds(head);
        options.idle_timeout = std::chrono::milliseconds(body);
    }
}

bool env_flag(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && std::string_view(v) != "0";
}

// How long the stop may take once the event loop or the wait for a signal has ended.
constexpr std::chrono::milliseconds kQuitGrace{1500};

// Headless: the loopback transport serves the pages until SIGINT or SIGTERM.
void wait_for_stop_signal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    int sig = 0;
    sigwait(&set, &sig);
}

// What the stored settings say the first terminal wants: whether it opens in block view, or
// nothing when it runs a shell of the user's choosing (a shell started ahead would only end).
std::optional<bool> first_terminal_blocks() {
    bool blocks = true;  // the settings' default
    const Json prefs = shell::plugins::stored_page_settings();
    if (auto it = prefs.find("terminalEnhanced"); it != prefs.end() && it->is_boolean())
        blocks = it->get<bool>();
    if (auto it = prefs.find("terminalShell");
        it != prefs.end() && it->is_string() &&
        !text::trim(it->get_ref<const std::string&>()).empty())
        return std::nullopt;
    return blocks;
}

}  // namespace

[[noreturn]] void run(int argc, char** argv) {
    platform::limit_allocator_heaps();
    std::vector<std::string> args(argv, argv + argc);
    // The app's own child that finds out which GL renderer this machine has (shell/graphics.hpp).
    if (args.size() == 2 && args[1] == shell::kGraphicsProbeArg) shell::run_graphics_probe();
    handle_notify_verb(args);

    StartupOptions options;
    auto bad = parse_startup_options(args, options);
    // Answered before anything starts: no display, no log file, no folders.
    if (options.help || options.version) {
        const std::string program =
            args.empty() ? "tavro" : std::filesystem::path(args[0]).filename().string();
        const std::string text = options.help ? usage_text(program) : version_text();
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        std::_Exit(0);
    }
    if (bad) startup_failure(*bad);

    // Signals that end a headless instance are taken by sigwait, in every thread.
    if (options.headless) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
    }
    platform::ignore_sigpipe();

    raise_descriptor_limit();
    lock_data_folder(platform::data_dir(), options.headless);
    make_private_dir(platform::log_dir());
    make_private_dir(platform::cache_dir());
    make_private_file(platform::log_dir() / "tavro.log");

    const auto launch_dir = scan_launch_dir(args);
    workspace::init_start_dir(launch_dir);
    log::init_outputs(platform::log_dir() / "tavro.log");

    // The web view's compositing is chosen before its first window: found out beside start-up.
    if (!options.headless) shell::start_graphics_choice("/proc/self/exe");

    int code = 0;
    {
        App app(launch_dir);
        authorize_startup_roots(app, launch_dir);
        // The terminal bench measures the product's own page: what it needs to know comes from
        // the native side's counters and the page's console, on standard output.
        const bool bench_stats = env_flag("TAVRO_BENCH_STATS");
        app.pty.set_output_stats(bench_stats);
        // Whether terminals can run in scopes of a user service manager takes a trial run of
        // systemd-run: found out now, beside start-up, not when the first terminal opens.
        app.dispatcher.blocking().post([] { (void)platform::user_scope_tools(); });
        // Chat turns of an instance that crashed left their folders (and terminal snapshots).
        claude::sweep_turn_files(platform::temp_dir());
        // The pages may show files under the roots the workspace registry authorizes.
        shell::set_local_file_gate([&registry = app.registry](const std::filesystem::path& p) {
            return registry.is_authorized(p);
        });
        // The application context, built on its own thread while the main thread waits: the
        // router judges the pages' plugin calls by its permission table, and the main window is
        // made as it configures it.
        auto context = build_context_on_thread(
            [] { return config::generate_context(config::embedded_assets()); });
        if (!context) startup_failure(context.error());
        shell::Router router(app.dispatcher.sink(), std::move(context->permissions));
        shell::plugins::register_event_plugin(router, app.events);
        auto plugin_options = shell::plugins::default_plugin_options();
        plugin_options.window_state = shell::window_state_hooks();
        plugin_options.notification = shell::notification_hooks();
        plugin_options.tray = shell::tray_hooks();
        plugin_options.image_read_gate = [&registry =
                                              app.registry](const std::filesystem::path& p) {
            return registry.is_authorized(p);
        };
        auto plugins = shell::plugins::register_plugins(router, app.events, plugin_options);

        if (options.headless) {
            shell::register_headless_window(router);
            shell::register_headless_clipboard(router);
        }

        std::unique_ptr<shell::LoopbackServer> loopback;
        if (options.loopback_port) {
            shell::LoopbackOptions loopback_options;
            read_loopback_timeouts(loopback_options);
            auto started = shell::LoopbackServer::start(router, app.events, *options.loopback_port,
                                                        loopback_options);
            if (!started) startup_failure("loopback transport: " + started.error());
            loopback = std::move(*started);
            log::get("tavro_lib")->info("loopback transport on 127.0.0.1:{}", loopback->port());
            if (options.loopback_url_file)
                write_url_file(*options.loopback_url_file, loopback->page_url());
        }

        if (options.headless) {
            wait_for_stop_signal();
        } else {
            // The first terminal's shell starts while the window and its page load; the page's
            // first terminal takes it (the folder the page starts in: the launch directory, else
            // the working directory).
            app.dispatcher.blocking().post([&app, dir = launch_dir] {
                const auto blocks = first_terminal_blocks();
                if (!blocks) return;
                const auto cwd =
                    dir ? *dir : workspace::display_path(workspace::resolve_working_dir());
                pty::prestart_terminal(app.pty, app.registry, &app.events, cwd, *blocks);
            });
            shell::WindowShellOptions window_options;
            for (const auto& window : context->config.windows) {
                if (window.label == "main") window_options.main_window = window;
            }
            // A window smoke run's tooling (TAVRO_SMOKE_DIR) and its streaming command.
            window_options.smoke_tools = shell::SmokeTools::from_env();
            if (window_options.smoke_tools) register_smoke_commands(app.dispatcher);
            window_options.publish_settings_opener = set_settings_window_opener;
            window_options.page_console_to_stdout = bench_stats;
            window_options.menus = plugins->menus();
            set_unsaved_work_sink(shell::set_unsaved_work);
            code = shell::run_window_shell(router, app.events, std::move(window_options));
            set_unsaved_work_sink(nullptr);
        }
        // Work still running is told to stop; whatever does not listen cannot hold the exit
        // past the grace period (a SIGTERM ends the app within two seconds).
        begin_quit();
        exit_after(kQuitGrace, code);
        (void)plugins->flush_all();
        lsp::shutdown_all_sessions(app.lsp);
        platform::kill_all_children();
        loopback.reset();
        shell::set_local_file_gate({});
    }
    std::fflush(stdout);
    std::_Exit(code);
}

}  // namespace tavro
