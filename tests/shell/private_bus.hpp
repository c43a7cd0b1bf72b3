#pragma once
// A private session bus (its own dbus-daemon, its socket in a temp folder) for the tests of what
// the app says to the desktop over D-Bus, and what the stand-in services there need of it.
#include <gio/gio.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "test_util.hpp"

namespace tavro::test {

class PrivateBus {
  public:
    // `address()` stays empty when no daemon could be started.
    explicit PrivateBus(const std::filesystem::path& dir) {
        const auto config = dir / "bus.conf";
        std::string text =
            read_file(std::filesystem::path(TAVRO_FIXTURES) / "dbus" / "session-bus.conf");
        const std::string listen = "@LISTEN@";
        text.replace(text.find(listen), listen.size(), "unix:path=" + (dir / "bus").string());
        write_file(config, text);
        tavro::platform::SpawnOptions o;
        o.program = "/usr/bin/dbus-daemon";
        o.args = {"dbus-daemon", "--config-file=" + config.string(), "--nofork",
                  "--print-address=1"};
        o.err = tavro::platform::Stdio::Null;
        auto child = tavro::platform::spawn(o);
        if (!child.ok()) return;
        daemon_ = std::move(*child);
        for (char c; read(daemon_.stdout_pipe().get(), &c, 1) == 1 && c != '\n';) address_ += c;
    }
    ~PrivateBus() { daemon_.kill(); }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return address_; }

  private:
    tavro::platform::Child daemon_;
    std::string address_;
};

// A new connection to the bus at `address`, or null (the test fails with the reason).
inline GDBusConnection* connect_bus(const std::string& address) {
    GError* error = nullptr;
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (error) {
        ADD_FAILURE() << "cannot connect to " << address << ": " << error->message;
        g_error_free(error);
    }
    return c;
}

// Takes the well-known `name` for `conn` (replacing an owner); false when the bus refuses.
inline bool own_name(GDBusConnection* conn, const char* name) {
    GVariant* r = g_dbus_connection_call_sync(
        conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", name, 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (r) g_variant_unref(r);
    return r != nullptr;
}

// A stand-in service on the bus at `address`: a thread with a GLib loop of its own and one
// connection, on which `setup` registers the service's objects and takes its names (false: the
// service is not ready). Method calls are answered on that thread.
class BusService {
  public:
    using Setup = std::function<bool(GDBusConnection*)>;
    BusService(std::string address, Setup setup) : address_(std::move(address)) {
        if (address_.empty()) return;
        thread_ = std::thread([this, setup = std::move(setup)] { serve(setup); });
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, std::chrono::seconds(20), [&] { return started_; });
    }
    ~BusService() {
        if (loop_) g_main_loop_quit(loop_);
        if (thread_.joinable()) thread_.join();
    }
    BusService(const BusService&) = delete;
    BusService& operator=(const BusService&) = delete;

    bool ready() const { return ready_; }
    GDBusConnection* connection() const { return conn_; }

  private:
    void serve(const Setup& setup) {
        GMainContext* ctx = g_main_context_new();
        g_main_context_push_thread_default(ctx);
        loop_ = g_main_loop_new(ctx, FALSE);
        conn_ = connect_bus(address_);
        const bool ok = conn_ && setup(conn_);
        {
            std::lock_guard lock(mu_);
            ready_ = ok;
            started_ = true;
        }
        cv_.notify_all();
        g_main_loop_run(loop_);
        if (conn_) {
            g_dbus_connection_close_sync(conn_, nullptr, nullptr);
            g_object_unref(conn_);
        }
        g_main_context_pop_thread_default(ctx);
        g_main_loop_unref(loop_);
        g_main_context_unref(ctx);
    }

    std::string address_;
    std::thread thread_;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* conn_ = nullptr;
    std::mutex mu_;
    std::condition_variable cv_;
    bool started_ = false, ready_ = false;
};

// What a notification service reads of a Notify call.
struct NotifyCall {
    std::string app, icon, summary, body, desktop_entry;
    std::vector<std::string> actions;
};

inline NotifyCall read_notify(GVariant* params) {
    const gchar *app, *icon, *summary, *body;
    guint32 replaces;
    GVariantIter* actions = nullptr;
    GVariant* hints = nullptr;
    gint32 timeout;
    g_variant_get(params, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions,
                  &hints, &timeout);
    NotifyCall n{app, icon, summary, body, "", {}};
    const gchar* entry = nullptr;
    if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) n.desktop_entry = entry;
    for (const gchar* a = nullptr; g_variant_iter_next(actions, "&s", &a);) {
        n.actions.emplace_back(a);
    }
    g_variant_iter_free(actions);
    g_variant_unref(hints);
    return n;
}

}  // namespace tavro::test
