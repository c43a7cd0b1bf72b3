#pragma once
// A private session bus (its own dbus-daemon, its socket in a temp folder) for the tests of what
// the app says to the desktop over D-Bus, and what the stand-in services there need of it.
#include <gio/gio.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "test_util.hpp"

namespace tavro::test {

class PrivateBus {
  public:
    // `address()` stays empty when no daemon could be started.
    explicit PrivateBus(const std::filesystem::path& dir) {
        const auto config = dir / "bus.conf";
        write_file(
            config,
            R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" +
                (dir / "bus").string() +
                R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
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

}  // namespace tavro::test
