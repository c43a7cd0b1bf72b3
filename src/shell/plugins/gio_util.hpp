#pragma once
// Small GLib/GIO helpers shared by the plugins that talk to the desktop.
#include <gio/gio.h>

#include <string>

namespace tavro::shell::plugins {

// How long a call to a desktop service over D-Bus may take, in milliseconds.
inline constexpr int kDbusTimeoutMs = 5000;

// The message of a GError (freed), or a generic text for none.
std::string take_gerror(GError* err);

// A new reference to our own connection to the session bus, or null with the reason in
// `error`. Not the process-wide shared connection: that one ends the process when the bus
// goes away.
GDBusConnection* session_bus(std::string& error);

// A context for starting the desktop's programs (a browser for a link) with the environment
// children get: without what the app set for its own processes. Free with g_object_unref.
GAppLaunchContext* child_launch_context();

}  // namespace tavro::shell::plugins
