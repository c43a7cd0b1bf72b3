#pragma once
// Desktop notifications. Through the app's GApplication when one is registered, else the
// notification service on the session bus (org.freedesktop.Notifications).
//
// Commands:
//   plugin:notification|is_permission_granted -> true
//   plugin:notification|request_permission -> "granted"
//   plugin:notification|permission_state -> "granted"
//   plugin:notification|notify {title, body?} or {options: {title, body?}} -> null
#include <string>

#include "base/result.hpp"
#include "shell/plugins/plugin_common.hpp"

namespace tavro::shell::plugins {

Status send_notification(const std::string& title, const std::string& body);

void add_notification_commands(PluginCommands& out);

}  // namespace tavro::shell::plugins
