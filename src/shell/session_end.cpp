// The session manager's client: register, hold the logout while there is unsaved work, answer
// the end of the session.
#include "shell/session_end.hpp"

#include <utility>

#include "base/logging.hpp"

namespace tavro::shell {

namespace {

constexpr const char* kManagerName = "org.gnome.SessionManager";
constexpr const char* kManagerPath = "/org/gnome/SessionManager";
constexpr const char* kManagerIface = "org.gnome.SessionManager";
constexpr const char* kClientIface = "org.gnome.SessionManager.ClientPrivate";

auto session_logger() {
    return log::get("tavro_lib::shell::session");
}

// A finished call's reply, or nothing (a cancelled call: its client may be gone).
GVariant* finish(GObject* source, GAsyncResult* result, bool& cancelled, std::string& error) {
    GError* e = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &e);
    if (e) {
        cancelled = g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        error = e->message;
        g_error_free(e);
    }
    return reply;
}

}  // namespace

SessionClient::SessionClient(std::string app_id, SessionHooks hooks)
    : app_id_(std::move(app_id)), hooks_(std::move(hooks)), cancel_(g_cancellable_new()) {}

SessionClient::~SessionClient() {
    g_cancellable_cancel(cancel_);
    if (bus_) {
        if (subscription_) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
        if (cookie_ != 0) {
            g_dbus_connection_call(bus_, kManagerName, kManagerPath, kManagerIface, "Uninhibit",
                                   g_variant_new("(u)", cookie_), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                   -1, nullptr, nullptr, nullptr);
        }
        if (!client_path_.empty()) {
            g_dbus_connection_call(bus_, kManagerName, kManagerPath, kManagerIface,
                                   "UnregisterClient", g_variant_new("(o)", client_path_.c_str()),
                                   nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
        }
        g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
    }
    g_object_unref(cancel_);
}

template <void (SessionClient::*On)(GVariant* reply, const std::string& error)>
void SessionClient::ask_manager(const char* method, GVariant* params,
                                const GVariantType* reply_type) {
    g_dbus_connection_call(
        bus_, kManagerName, kManagerPath, kManagerIface, method, params, reply_type,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancel_,
        [](GObject* source, GAsyncResult* result, gpointer p) {
            bool cancelled = false;
            std::string error;
            GVariant* reply = finish(source, result, cancelled, error);
            if (cancelled) return;
            (static_cast<SessionClient*>(p)->*On)(reply, error);
            if (reply) g_variant_unref(reply);
        },
        this);
}

void SessionClient::start(GDBusConnection* bus) {
    if (bus_ || !bus) return;
    bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
    // Listening before registering: the manager may ask as soon as it has answered, and the
    // bus takes our match rule before the registration, in the order they were sent. The path
    // is known only then, so the handler checks it.
    subscription_ = g_dbus_connection_signal_subscribe(
        bus_, kManagerName, kClientIface, nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        &SessionClient::on_client_signal, this, nullptr);
    // A desktop that started the app for the session hands it the id to register with.
    const char* startup = g_getenv("DESKTOP_AUTOSTART_ID");
    ask_manager<&SessionClient::on_registered>(
        "RegisterClient", g_variant_new("(ss)", app_id_.c_str(), startup ? startup : ""),
        G_VARIANT_TYPE("(o)"));
    // Unsaved work reported before the bus was there.
    update_inhibitor();
}

void SessionClient::on_registered(GVariant* reply, const std::string& error) {
    if (!reply) {
        session_logger()->debug("no session manager to register with: {}", error);
        return;
    }
    const char* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    client_path_ = path;
}

void SessionClient::on_inhibited(GVariant* reply, const std::string& error) {
    inhibit_pending_ = false;
    if (!reply) {
        // No session manager: nothing to hold; the next change of the work tries again.
        session_logger()->debug("cannot hold the logout: {}", error);
        return;
    }
    g_variant_get(reply, "(u)", &cookie_);
    // The work may have been saved meanwhile.
    update_inhibitor();
}

void SessionClient::set_unsaved(bool unsaved) {
    want_inhibit_ = unsaved;
    update_inhibitor();
}

void SessionClient::update_inhibitor() {
    // One call at a time; the answer of the one in flight settles what comes next.
    if (!bus_ || inhibit_pending_) return;
    if (want_inhibit_ && cookie_ == 0) {
        inhibit_pending_ = true;
        const uint32_t xid = hooks_.toplevel ? hooks_.toplevel() : 0;
        ask_manager<&SessionClient::on_inhibited>(
            "Inhibit", g_variant_new("(susu)", app_id_.c_str(), xid, kReason, kInhibitLogout),
            G_VARIANT_TYPE("(u)"));
    } else if (!want_inhibit_ && cookie_ != 0) {
        g_dbus_connection_call(bus_, kManagerName, kManagerPath, kManagerIface, "Uninhibit",
                               g_variant_new("(u)", cookie_), nullptr,
                               G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
        cookie_ = 0;
    }
}

void SessionClient::respond(bool ok) {
    if (!bus_ || client_path_.empty()) return;
    g_dbus_connection_call(bus_, kManagerName, client_path_.c_str(), kClientIface,
                           "EndSessionResponse", g_variant_new("(bs)", ok, ok ? "" : kReason),
                           nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
}

void SessionClient::on_client_signal(GDBusConnection*, const gchar*, const gchar* path,
                                     const gchar*, const gchar* signal, GVariant*, gpointer p) {
    auto* self = static_cast<SessionClient*>(p);
    if (self->client_path_.empty() || !path || self->client_path_ != path) return;
    const std::string name = signal;
    if (name == "QueryEndSession") {
        // Unsaved work says no, with its reason, and the window asks what to do with it.
        const bool unsaved = self->hooks_.unsaved && self->hooks_.unsaved();
        self->respond(!unsaved);
        if (unsaved && self->hooks_.ask) self->hooks_.ask();
    } else if (name == "EndSession") {
        // The session ends whatever we say; saying yes lets it go on at once.
        self->respond(true);
    } else if (name == "Stop") {
        if (self->hooks_.stop) self->hooks_.stop();
    }
    // CancelEndSession: the question, if shown, stays for the user to answer.
}

}  // namespace tavro::shell
