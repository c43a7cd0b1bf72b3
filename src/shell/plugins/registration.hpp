#pragma once
// Start-up's entry to the plugins: registers every plugin command on the router.
#include <memory>

#include "base/call.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/router.hpp"

namespace tavro::shell::plugins {

// The options start-up uses: the update feed from the build settings, default hooks.
PluginOptions default_plugin_options();

// Registers the app, path, process, updater, window-state, autostart, store, os,
// notification, log and opener commands. Keep the result: call flush_all() on it before the
// process ends.
std::shared_ptr<Plugins> register_plugins(Router& router, EventBus& bus,
                                          PluginOptions options = default_plugin_options());

}  // namespace tavro::shell::plugins
