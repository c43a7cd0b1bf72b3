#include "shell/plugins/updater.hpp"

namespace tavro::shell::plugins {

namespace {
// What the page passes to hear of a download's progress.
struct ProgressArgs {
    std::optional<Channel> on_event;
    void fields(auto& f) { f("onEvent", on_event); }
};
}  // namespace

Result<Json> updater_check(const UpdaterSettings& settings) {
    if (settings.endpoint.empty()) return fail(kNoUpdateSource);
    return fail(kNoInPlaceUpdate);
}

void add_updater_commands(PluginCommands& out, UpdaterSettings settings) {
    out.push_back({command_name("updater", "check"),
                   declared<NoArgs>([settings](const Call&) { return updater_check(settings); })});
    out.push_back({command_name("updater", "install"),
                   [](const Call&) -> Result<Json> { return fail(kNoInPlaceUpdate); }});
    for (const char* name : {"download", "download_and_install"}) {
        out.push_back(
            {command_name("updater", name), declared<ProgressArgs>([](const Call&) -> Result<Json> {
                 return fail(kNoInPlaceUpdate);
             })});
    }
}

}  // namespace tavro::shell::plugins
