#pragma once
// Start at sign-in through an XDG autostart entry:
// $XDG_CONFIG_HOME/autostart/app.tavro.desktop.desktop, which runs this executable (its
// absolute path, no arguments).
//
// Commands:
//   plugin:autostart|is_enabled -> bool    the entry exists and is not Hidden=true
//   plugin:autostart|enable -> null        writes the entry (atomically)
//   plugin:autostart|disable -> null       removes it; nothing to remove is fine
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "shell/plugins/plugin_common.hpp"

namespace tavro::shell::plugins {

std::filesystem::path autostart_entry_path();

// One argument of an Exec line: quoted when it holds a reserved character, then escaped as
// a desktop-entry string value ('%' is doubled for the field codes).
std::string desktop_exec_argument(std::string_view arg);

// The entry's text for an executable. Fails for a path that a desktop entry cannot hold
// (relative, or not UTF-8).
Result<std::string> autostart_entry_content(const std::filesystem::path& executable);

// The running executable (/proc/self/exe); after the file was replaced by an upgrade, the
// path it was started from.
Result<std::filesystem::path> current_executable();

Result<bool> autostart_is_enabled();
Status autostart_enable(const std::filesystem::path& executable);
Status autostart_disable();

void add_autostart_commands(PluginCommands& out);

}  // namespace tavro::shell::plugins
