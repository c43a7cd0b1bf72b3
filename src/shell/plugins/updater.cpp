#include "shell/plugins/updater.hpp"

namespace tavro::shell::plugins {

Result<Json> updater_check(const UpdaterSettings& settings) {
    if (settings.endpoint.empty()) return fail(kNoUpdateSource);
    return fail(kNoInPlaceUpdate);
}

void add_updater_commands(PluginCommands& out, UpdaterSettings settings) {
    out.push_back({command_name("updater", "check"),
                   [settings](const Call&) { return updater_check(settings); }});
    for (const char* name : {"download", "install", "download_and_install"}) {
        out.push_back({command_name("updater", name),
                       [](const Call&) -> Result<Json> { return fail(kNoInPlaceUpdate); }});
    }
}

}  // namespace tavro::shell::plugins
