#pragma once
// The application's identity for the pages.
//
// Commands:
//   plugin:app|name -> "tavro"            plugin:app|version -> "0.9.0"
//   plugin:app|identifier -> "app.tavro.desktop"
//   plugin:app|shell_version -> the window shell's version (the app's own)
//   plugin:app|bundle_type -> null        (not known for a Linux build)
//   plugin:app|supports_multiple_windows -> true
//   plugin:app|register_listener, plugin:app|remove_listener -> null (no app-level events here)
#include <string>

#include "config/app_config.hpp"
#include "shell/plugins/plugin_common.hpp"

namespace tavro::shell::plugins {

inline const std::string kAppName{config::kProductName};
inline const std::string kAppVersion{config::kVersion};

void add_app_commands(PluginCommands& out);

}  // namespace tavro::shell::plugins
