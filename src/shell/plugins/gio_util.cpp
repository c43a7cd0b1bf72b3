/*
 * Wraps GLib and GIO calls that need care with ownership: error texts, launch contexts and one
 * cached session bus connection that callers share under a mutex.
 */
#include "shell/plugins/gio_util.hpp"

#include <mutex>
#include <string>

#include "platform/process.hpp"

namespace tavro::shell::plugins {

// Consumes err: the text is copied before the free, so the caller must not use or free err
// afterwards.
std::string take_gerror(GError* err) {
    if (!err) return "unknown error";
    std::string s = err->message ? err->message : "unknown error";
    g_error_free(err);
    return s;
}

GAppLaunchContext* child_launch_context() {
    // The variables are unset in the context only; the app's own environment stays as it is.
    GAppLaunchContext* context = g_app_launch_context_new();
    for (const auto& name : platform::private_environment_names())
        g_app_launch_context_unsetenv(context, name.c_str());
    return context;
}

GDBusConnection* session_bus(std::string& error) {
    static std::mutex mu;
    static GDBusConnection* conn = nullptr;
    static std::string conn_address;
    std::lock_guard lock(mu);
    GError* err = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!address) {
        error = "no session bus: " + take_gerror(err);
        return nullptr;
    }
    // A closed connection, or one to a bus the environment no longer names, is replaced.
    if (conn && (g_dbus_connection_is_closed(conn) || conn_address != address)) {
        // Only the cache's reference is dropped; callers still holding the old connection keep it
        // alive.
        g_object_unref(conn);
        conn = nullptr;
    }
    if (!conn) {
        conn = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &err);
        if (!conn) {
            g_free(address);
            error = "no session bus: " + take_gerror(err);
            return nullptr;
        }
        conn_address = address;
    }
    g_free(address);
    // The cache keeps its own reference, so the caller must unref the one it gets.
    return G_DBUS_CONNECTION(g_object_ref(conn));
}

}  // namespace tavro::shell::plugins
