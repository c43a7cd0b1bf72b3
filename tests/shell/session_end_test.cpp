// The session manager's client against a stand-in org.gnome.SessionManager on a private
// dbus-daemon (the real one needs a whole desktop session): it registers, holds the logout only
// while there is unsaved work, refuses a queried end of session with unsaved work and asks, and
// closes when the session stops.
#include "shell/session_end.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "private_bus.hpp"
#include "test_util.hpp"

using namespace std::chrono_literals;
using tavro::shell::SessionClient;
using tavro::shell::SessionHooks;
using namespace tavro::test;

namespace {

// RegisterClient hands out this path, the second object is registered at it and the signals are
// emitted from it, so the three have to agree.
constexpr const char* kClientPath = "/org/gnome/SessionManager/Client7";

// The manager's side, served on the test's own main context.
struct StandIn {
    std::vector<std::string> calls;  // "Inhibit <xid> <flags> <reason>", "Uninhibit 42", ...

    // One handler serves both registered objects and tells calls apart by method name alone; the
    // user data is the StandIn. Each branch answers the invocation once, because a call without a
    // reply would leave its caller waiting. It runs while the test iterates the main context, on
    // the test's own thread, so the list needs no lock.
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant* params, GDBusMethodInvocation* inv,
                        gpointer p) {
        auto* self = static_cast<StandIn*>(p);
        const std::string m = method;
        if (m == "RegisterClient") {
            const gchar *app = nullptr, *startup = nullptr;
            // The & in the format borrows the strings from the parameters, so they are copied into
            // the list before the handler returns.
            g_variant_get(params, "(&s&s)", &app, &startup);
            self->calls.push_back(std::string("RegisterClient ") + app);
            g_dbus_method_invocation_return_value(inv, g_variant_new("(o)", kClientPath));
        } else if (m == "Inhibit") {
            const gchar *app = nullptr, *reason = nullptr;
            guint32 xid = 0, flags = 0;
            g_variant_get(params, "(&su&su)", &app, &xid, &reason, &flags);
            self->calls.push_back("Inhibit " + std::to_string(xid) + " " + std::to_string(flags) +
                                  " " + reason);
            // The cookie of the hold. The client has to give the same number back, which is what
            // the later wait for "Uninhibit 42" proves.
            g_dbus_method_invocation_return_value(inv, g_variant_new("(u)", 42u));
        } else if (m == "Uninhibit") {
            guint32 cookie = 0;
            g_variant_get(params, "(u)", &cookie);
            self->calls.push_back("Uninhibit " + std::to_string(cookie));
            g_dbus_method_invocation_return_value(inv, nullptr);
        } else if (m == "EndSessionResponse") {
            gboolean ok = FALSE;
            const gchar* reason = nullptr;
            g_variant_get(params, "(b&s)", &ok, &reason);
            self->calls.push_back(std::string("EndSessionResponse ") + (ok ? "yes " : "no ") +
                                  reason);
            g_dbus_method_invocation_return_value(inv, nullptr);
        } else {
            // UnregisterClient ends up here: it has no out arguments, so an empty reply is enough,
            // and it is not recorded.
            g_dbus_method_invocation_return_value(inv, nullptr);
        }
    }
};

// Runs the main context until `done`, for at most a generous while.
bool spin_until(const std::function<bool()>& done) {
    // Manager and client are both served by this thread, so a wait that did not iterate the
    // context would block the answer it waits for. The iteration does not block either, so the
    // deadline is checked even when no event arrives.
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        g_main_context_iteration(nullptr, FALSE);
        usleep(1000);
    }
    return true;
}

// Matches a whole entry anywhere in the list. The list is never cleared, so each step must wait
// for a text that no earlier step has recorded.
bool has(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

}  // namespace

TEST(SessionEnd, HoldsTheLogoutOnlyWhileWorkIsUnsavedAndAsksAtTheEnd) {
    // Declared before the daemon and so destroyed after it: the daemon's config and socket lie in
    // this folder.
    TempDir tmp;
    PrivateBus daemon(tmp.path());
    const std::string address = daemon.address();
    ASSERT_FALSE(address.empty()) << "no dbus-daemon";

    // The manager: its object, its name, and the client object it hands out.
    StandIn manager;
    // The manager gets its own connection, apart from the client's below, so calls and signals
    // really pass through the daemon.
    GDBusConnection* server = connect_bus(address);
    ASSERT_NE(server, nullptr);
    // GDBus checks incoming calls against this description, so on_call can unpack the parameters
    // without checking their types. The signals are not listed, as emitting one does not consult
    // it.
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(R"(<node>
  <interface name="org.gnome.SessionManager">
    <method name="RegisterClient"><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="o" direction="out"/></method>
    <method name="UnregisterClient"><arg type="o" direction="in"/></method>
    <method name="Inhibit"><arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="u" direction="out"/></method>
    <method name="Uninhibit"><arg type="u" direction="in"/></method>
  </interface>
  <interface name="org.gnome.SessionManager.ClientPrivate">
    <method name="EndSessionResponse"><arg type="b" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)",
                                                       nullptr);
    ASSERT_NE(node, nullptr);
    static const GDBusInterfaceVTable vtable = {StandIn::on_call, nullptr, nullptr, {}};
    // The interfaces are indexed in the order of the XML: 0 is the manager, 1 the private client
    // interface. The registration keeps a bare pointer to the StandIn, which therefore has to
    // outlive its use by the connection.
    ASSERT_TRUE(g_dbus_connection_register_object(server, "/org/gnome/SessionManager",
                                                  node->interfaces[0], &vtable, &manager, nullptr,
                                                  nullptr));
    ASSERT_TRUE(g_dbus_connection_register_object(server, kClientPath, node->interfaces[1], &vtable,
                                                  &manager, nullptr, nullptr));
    // The name is taken last, so whoever finds the manager by name also finds its objects.
    ASSERT_TRUE(own_name(server, "org.gnome.SessionManager"));
    auto emit = [&](const char* signal, GVariant* params) {
        g_dbus_connection_emit_signal(server, nullptr, kClientPath,
                                      "org.gnome.SessionManager.ClientPrivate", signal, params,
                                      nullptr);
    };

    bool unsaved = false;
    int asked = 0, stopped = 0;
    GDBusConnection* bus = connect_bus(address);
    ASSERT_NE(bus, nullptr);
    {
        // The inner block destroys the client while the connection, the counters its hooks refer
        // to and the manager are still alive.
        SessionClient client("app.tavro.desktop", SessionHooks{.unsaved = [&] { return unsaved; },
                                                               .ask = [&] { ++asked; },
                                                               .stop = [&] { ++stopped; },
                                                               .toplevel = [] { return 4711u; }});
        client.start(bus);
        ASSERT_TRUE(spin_until([&] { return client.registered(); }));
        EXPECT_TRUE(has(manager.calls, "RegisterClient app.tavro.desktop"));

        // Nothing unsaved: the end of the session may go on, nobody is asked.
        emit("QueryEndSession", g_variant_new("(u)", 0u));
        // The trailing space is part of the entry: on_call appends the reason after "yes ", and
        // here the reason is empty.
        ASSERT_TRUE(spin_until([&] { return has(manager.calls, "EndSessionResponse yes "); }));
        EXPECT_EQ(asked, 0);
        EXPECT_FALSE(client.inhibiting());

        // Unsaved work holds the logout, with the window and the reason the desktop shows.
        unsaved = true;
        // The hook's variable and this call are separate inputs to the client, so the test changes
        // both together.
        client.set_unsaved(true);
        ASSERT_TRUE(spin_until([&] { return client.inhibiting(); }));
        // 4711 comes from the toplevel hook. The entry puts the flags before the reason, although
        // the call carries them after it.
        EXPECT_TRUE(has(manager.calls, std::string("Inhibit 4711 1 ") + SessionClient::kReason));
        emit("QueryEndSession", g_variant_new("(u)", 0u));
        ASSERT_TRUE(spin_until([&] {
            return has(manager.calls,
                       std::string("EndSessionResponse no ") + SessionClient::kReason);
        }));
        EXPECT_EQ(asked, 1);

        // Saved: the hold goes.
        unsaved = false;
        client.set_unsaved(false);
        ASSERT_TRUE(spin_until([&] { return has(manager.calls, "Uninhibit 42"); }));
        EXPECT_FALSE(client.inhibiting());

        // The session stops for good: the app closes without asking.
        emit("Stop", nullptr);
        // The count of asks stays at 1, left from the refused query above; a second one would mean
        // that Stop had asked too.
        ASSERT_TRUE(spin_until([&] { return stopped == 1; }));
        EXPECT_EQ(asked, 1);
    }
    g_object_unref(bus);
    g_dbus_node_info_unref(node);
    g_dbus_connection_close_sync(server, nullptr, nullptr);
    g_object_unref(server);
}
