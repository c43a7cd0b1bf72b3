/*
 * Adds commands whose answers are fixed at registration: one helper wraps each value in a handler
 * that ignores the call and returns a copy. Json() is null, which the listener commands return
 * too.
 */
#include "shell/plugins/app_info.hpp"

namespace tavro::shell::plugins {

void add_app_commands(PluginCommands& out) {
    auto constant = [&](const char* name, Json value) {
        out.push_back({command_name("app", name),
                       declared<NoArgs>([value](const Call&) -> Result<Json> { return value; })});
    };
    constant("name", kAppName);
    constant("version", kAppVersion);
    constant("identifier", std::string(config::kIdentifier));
    constant("shell_version", kAppVersion);
    constant("bundle_type", Json());
    constant("supports_multiple_windows", true);
    constant("register_listener", Json());
    constant("remove_listener", Json());
}

}  // namespace tavro::shell::plugins
