/*
 * Connects the plugins to the router at start-up. The build's release settings supply the
 * updater's endpoint and key, and each command's name, handler and argument description move to
 * the router, whose handlers then share ownership of the plugins.
 */
#include "shell/plugins/registration.hpp"

#include "config/app_config.hpp"

namespace tavro::shell::plugins {

PluginOptions default_plugin_options() {
    PluginOptions options;
    const auto& release = config::release_settings();
    options.updater.endpoint = release.update_endpoint;
    options.updater.pubkey = release.update_pubkey;
    return options;
}

std::shared_ptr<Plugins> register_plugins(Router& router, EventBus& bus, PluginOptions options) {
    auto plugins = Plugins::create(&bus, std::move(options));
    for (auto& cmd : plugins->commands()) {
        router.add_plugin_command(std::move(cmd.name), {std::move(cmd.handler), cmd.describe});
    }
    return plugins;
}

}  // namespace tavro::shell::plugins
