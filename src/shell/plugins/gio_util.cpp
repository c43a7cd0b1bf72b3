#include "shell/plugins/gio_util.hpp"

#include <mutex>

namespace tavro::shell::plugins {

std::string take_gerror(GError* err) {
    if (!err) return "unknown error";
    std::string s = err->message ? err->message : "unknown error";
    g_error_free(err);
    return s;
}

GDBusConnection* session_bus(std::string& error) {
    static std::mutex mu;
    static GDBusConnection* conn = nullptr;
    std::lock_guard lock(mu);
    if (conn && g_dbus_connection_is_closed(conn)) {
        g_object_unref(conn);
        conn = nullptr;
    }
    if (!conn) {
        GError* err = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err);
        if (!address) {
            error = "no session bus: " + take_gerror(err);
            return nullptr;
        }
        conn = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &err);
        g_free(address);
        if (!conn) {
            error = "no session bus: " + take_gerror(err);
            return nullptr;
        }
    }
    return G_DBUS_CONNECTION(g_object_ref(conn));
}

}  // namespace tavro::shell::plugins
