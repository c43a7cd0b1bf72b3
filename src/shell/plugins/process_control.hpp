#pragma once
// Ending and restarting the app on a page's request.
//
// Commands:
//   plugin:process|exit {code?} -> never answers; the app ends with `code` (default 0)
//   plugin:process|restart {} -> never answers on success: stores are flushed, children
//       ended, and the program is started again in place with the same arguments
#include <functional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "shell/plugins/plugin_common.hpp"

namespace tavro::shell::plugins {

struct ProcessHooks {
    // The app's orderly exit with a code. Default: flush the stores, end every child, flush
    // the C streams (the log file among them) and leave at once.
    std::function<void(int code)> exit;
    // Runs after the stores are flushed and just before the program replaces itself.
    // Default: end every child process.
    std::function<void()> before_restart;
    // Replaces the program with a new start of itself; returns only when that failed.
    // Default: restart_in_place().
    std::function<Status()> restart;
};

// The arguments this process was started with (argv[0] included).
Result<std::vector<std::string>> current_argv();

// Replaces the process with a fresh start of the same program and arguments. Returns only
// when that fails.
Status restart_in_place();

// `flush` saves what must survive (the stores); it runs before exit and restart.
void add_process_commands(PluginCommands& out, ProcessHooks hooks, std::function<void()> flush);

}  // namespace tavro::shell::plugins
