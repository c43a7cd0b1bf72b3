#pragma once
// Self-update. On Linux the app is installed from a distribution package, so there is no
// in-place install; the pages offer the package instead. The update feed is a build setting
// and empty by default: then every check says that no update source is configured.
//
// Commands:
//   plugin:updater|check                  {} -> error kNoUpdateSource when the feed is empty,
//                                               else error kNoInPlaceUpdate
//   plugin:updater|download, install, download_and_install -> error kNoInPlaceUpdate
// Nothing here opens a network connection.
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"
#include "shell/plugins/plugin_common.hpp"

namespace tavro::shell::plugins {

inline constexpr const char* kNoUpdateSource = "No update source is configured for this build";
inline constexpr const char* kNoInPlaceUpdate =
    "Updates are not installed in place on Linux: install the new package with the system's "
    "package manager";

struct UpdaterSettings {
    std::string endpoint;  // the update feed's address; empty when the build names none
    std::string pubkey;
};

Result<Json> updater_check(const UpdaterSettings& settings);

void add_updater_commands(PluginCommands& out, UpdaterSettings settings);

}  // namespace tavro::shell::plugins
