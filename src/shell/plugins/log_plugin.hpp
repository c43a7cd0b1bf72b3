#pragma once
// Log records from the pages, written under the target "webview".
//
// Command:
//   plugin:log|log {level, message, location?, file?, line?} -> null
//     level: 1 trace, 2 debug, 3 info, 4 warn, 5 error, or the name ("warning" too).
//     trace and debug records are dropped.
#include <optional>
#include <string>

#include <spdlog/common.h>

#include "base/json.hpp"
#include "base/result.hpp"
#include "shell/plugins/plugin_common.hpp"

namespace tavro::shell::plugins {

Result<spdlog::level::level_enum> parse_log_level(const Json& level);

// The line written for a page's record: control characters are escaped, so one record is
// always one line.
std::string page_log_line(const std::string& message, const std::optional<std::string>& location);

void add_log_commands(PluginCommands& out);

}  // namespace tavro::shell::plugins
