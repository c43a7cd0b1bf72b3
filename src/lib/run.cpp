#include "lib/run.hpp"

#include <cstdlib>
#include <string>
#include <vector>

#include "lib/launch_dir.hpp"
#include "lib/logging.hpp"
#include "lib/notify.hpp"
#include "modules/workspace/registry.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"

namespace tavro {

[[noreturn]] void run(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    handle_notify_verb(args);

    // Start-up.
    platform::ignore_sigpipe();
    const auto launch_dir = scan_launch_dir(args);
    workspace::init_start_dir(launch_dir);
    log::init_outputs(platform::log_dir() / "tavro.log");

    workspace::WorkspaceRegistry registry;
    (void)registry.register_root(workspace::resolve_working_dir());
    if (auto home = platform::home_dir()) (void)registry.register_root(*home);
    if (launch_dir) {
        std::error_code ec;
        auto canonical = std::filesystem::canonical(*launch_dir, ec);
        if (!ec) registry.registry_insert(canonical);
    }
    LaunchDir launch_state(launch_dir);

    auto logger = log::get("tavro_lib");
    logger->info("Tavro {} started; launch directory: {}", TAVRO_VERSION,
                 launch_dir.value_or("(none)"));
    logger->warn("no window shell is available in this build yet");
    platform::kill_all_children();
    std::exit(0);
}

}  // namespace tavro
