#pragma once
// The app as a client of the desktop's session manager (org.gnome.SessionManager on the session
// bus, the interface GNOME, Cinnamon, MATE and Budgie speak): it registers, holds the logout with
// an inhibitor while there is unsaved work, and answers the session's end. Without a session
// manager on the bus nothing happens.
//
// Everything runs on the thread whose default main context was current when `start` ran (the
// GTK main thread); the hooks are called there.
#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <string>

namespace tavro::shell {

struct SessionHooks {
    // Whether unsaved work exists now.
    std::function<bool()> unsaved;
    // The session is about to end and unsaved work exists: show the window and ask.
    std::function<void()> ask;
    // The session ends now: close without asking.
    std::function<void()> stop;
    // The X window id of the main window, for the desktop's list of what holds the logout; 0
    // when there is none.
    std::function<uint32_t()> toplevel;
};

class SessionClient {
  public:
    // The reason the desktop shows for the held logout.
    static constexpr const char* kReason = "There are unsaved changes in Tavro";
    // Flag of the inhibitor: logging out.
    static constexpr uint32_t kInhibitLogout = 1;

    SessionClient(std::string app_id, SessionHooks hooks);
    ~SessionClient();
    SessionClient(const SessionClient&) = delete;
    SessionClient& operator=(const SessionClient&) = delete;

    // Registers on `bus` (taken with a reference); a failure leaves the client idle.
    void start(GDBusConnection* bus);
    // Takes or drops the logout inhibitor to match `unsaved`.
    void set_unsaved(bool unsaved);

    bool registered() const { return !client_path_.empty(); }
    bool inhibiting() const { return cookie_ != 0; }

  private:
    static void on_client_signal(GDBusConnection*, const gchar* sender, const gchar* path,
                                 const gchar* iface, const gchar* signal, GVariant* params,
                                 gpointer self);
    void respond(bool ok);
    void update_inhibitor();
    // Asks the manager `method` and hands its reply (nothing and the error when it failed) to
    // `On`; a call cancelled with the client calls nothing.
    template <void (SessionClient::*On)(GVariant* reply, const std::string& error)>
    void ask_manager(const char* method, GVariant* params, const GVariantType* reply_type);
    void on_registered(GVariant* reply, const std::string& error);
    void on_inhibited(GVariant* reply, const std::string& error);

    std::string app_id_;
    SessionHooks hooks_;
    GDBusConnection* bus_ = nullptr;
    GCancellable* cancel_ = nullptr;
    std::string client_path_;
    guint subscription_ = 0;
    bool want_inhibit_ = false;
    bool inhibit_pending_ = false;
    uint32_t cookie_ = 0;
};

}  // namespace tavro::shell
