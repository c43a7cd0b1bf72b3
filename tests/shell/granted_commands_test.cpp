// Every window-shell command the pages' permission table grants, called through the router as a
// page calls it, in a headless instance: none may answer "Command … not found". The desktop is a
// private session bus with a notification service and a tray (StatusNotifier) watcher that speak
// the real protocols.
#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "config/capabilities.hpp"
#include "private_bus.hpp"
#include "recording_page.hpp"
#include "shell/clipboard.hpp"
#include "shell/headless_window.hpp"
#include "shell/plugins/event.hpp"
#include "shell/plugins/registration.hpp"
#include "shell/router.hpp"
#include "test_util.hpp"

using namespace std::chrono_literals;
using tavro::Json;
using namespace tavro::test;

namespace {

// The desktop's side: a notification service and, when asked for, a tray watcher.
class StandInDesktop {
  public:
    // The member order matters here: daemon_ is built first because service_ needs its address,
    // and service_ is built last because its callback runs setup(), which fills node_ and
    // registers this object as the target of calls that lock mu_ and append to the lists. Moving
    // service_ up would let setup() touch members that do not exist yet.
    StandInDesktop(const std::filesystem::path& dir, bool tray)
        : daemon_(dir),
          service_(daemon_.address(), [this, tray](GDBusConnection* c) { return setup(c, tray); }) {
    }
    bool ready() const { return service_.ready(); }
    const std::string& address() const { return daemon_.address(); }
    // Each entry is the service name the item passed, a space, then the unique bus name of the
    // caller. Like closed() and notes(), this hands out a copy taken under mu_, so a test can look
    // at it while on_call appends more.
    std::vector<std::string> items() {
        std::lock_guard lock(mu_);
        return items_;
    }
    std::vector<uint32_t> closed() {
        std::lock_guard lock(mu_);
        return closed_;
    }
    struct Note {
        std::string summary;
        std::vector<std::string> actions;
    };
    std::vector<Note> notes() {
        std::lock_guard lock(mu_);
        return notes_;
    }
    // Broadcasts a signal of the notification service; the null destination sends it to every
    // subscriber. A floating params is consumed by the emit call, so callers pass a fresh
    // g_variant_new and do not free it. The flush returns once the signal has left this
    // connection, not once the shell has handled it, so tests still have to wait for its effect.
    void emit(const char* signal, GVariant* params) {
        GDBusConnection* conn = service_.connection();
        g_dbus_connection_emit_signal(conn, nullptr, "/org/freedesktop/Notifications",
                                      "org.freedesktop.Notifications", signal, params, nullptr);
        g_dbus_connection_flush_sync(conn, nullptr, nullptr);
    }

  private:
    // One handler serves both interfaces, told apart by method name alone; p is the object given
    // as user data in setup(). GDBus checks each call against the XML parsed there before it gets
    // here, so the g_variant_get formats below must agree with that XML. A method added to the XML
    // needs a branch here, or its caller waits for a reply that does not come.
    static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                        const gchar* method, GVariant* params, GDBusMethodInvocation* inv,
                        gpointer p) {
        auto* self = static_cast<StandInDesktop*>(p);
        const std::string m = method;
        std::lock_guard lock(self->mu_);
        if (m == "GetCapabilities") {
            const gchar* caps[] = {"body", "actions", nullptr};
            g_dbus_method_invocation_return_value(inv, g_variant_new("(^as)", caps));
        } else if (m == "Notify") {
            // The "&s" strings are borrowed from params and stay valid only during this call,
            // which is why Note copies what it keeps. The "as" iterator and the "@a{sv}" hints are
            // owned here and are released below.
            const gchar *app, *icon, *summary, *body;
            guint32 replaces;
            GVariantIter* actions = nullptr;
            GVariant* hints = nullptr;
            gint32 timeout;
            g_variant_get(params, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body,
                          &actions, &hints, &timeout);
            Note n{summary, {}};
            // The protocol sends actions as one flat list of key and label in turn, and it is kept
            // that way: an action with the id "open" and the title "Open" becomes {"open",
            // "Open"}.
            for (const gchar* a = nullptr; g_variant_iter_next(actions, "&s", &a);) {
                n.actions.emplace_back(a);
            }
            g_variant_iter_free(actions);
            g_variant_unref(hints);
            self->notes_.push_back(n);
            // The id is the list's size after the push, so the first notification gets 1, the
            // second 2, the third 3, and zero, which the protocol does not allow as an id, cannot
            // occur. replaces is ignored: each Notify adds a new entry, and the tests count on ids
            // following the order of arrival.
            g_dbus_method_invocation_return_value(
                inv, g_variant_new("(u)", static_cast<guint32>(self->notes_.size())));
        } else if (m == "CloseNotification") {
            guint32 id = 0;
            g_variant_get(params, "(u)", &id);
            // The id is only recorded. No NotificationClosed signal follows, so a test that wants
            // one sends it with emit(). The null value below answers with an empty tuple.
            self->closed_.push_back(id);
            g_dbus_method_invocation_return_value(inv, nullptr);
        } else if (m == "RegisterStatusNotifierItem") {
            const gchar* service = nullptr;
            g_variant_get(params, "(&s)", &service);
            // The sender goes after a space so that a test can cut the service name off at the
            // first space; bus names contain none.
            self->items_.push_back(std::string(service) + " " + sender);
            g_dbus_method_invocation_return_value(inv, nullptr);
        }
    }

    bool setup(GDBusConnection* conn, bool tray) {
        // Parses the interfaces once for both registrations, which pick them by position: the
        // notification service is interfaces[0] and the tray watcher interfaces[1], so the order
        // in the XML must not change. Unparsable XML leaves node_ null, and setup() then returns
        // false.
        node_.reset(g_dbus_node_info_new_for_xml(R"xml(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  </interface>
</node>)xml",
                                                 nullptr));
        static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
        // The chain stops at the first failure, and each object is registered before its name is
        // taken. A client that waits for the name therefore finds the object already there.
        bool ok = node_ &&
                  g_dbus_connection_register_object(conn, "/org/freedesktop/Notifications",
                                                    node_->interfaces[0], &vtable, this, nullptr,
                                                    nullptr) &&
                  own_name(conn, "org.freedesktop.Notifications");
        // Without tray the watcher's name stays unowned on this bus, which is the situation a
        // desktop without tray icons presents.
        if (ok && tray) {
            ok = g_dbus_connection_register_object(conn, "/StatusNotifierWatcher",
                                                   node_->interfaces[1], &vtable, this, nullptr,
                                                   nullptr) &&
                 own_name(conn, "org.kde.StatusNotifierWatcher");
        }
        return ok;
    }

    PrivateBus daemon_;
    // Starts empty with its deleter set and is filled by setup(). It is declared before service_,
    // so the parsed interfaces outlive the service that was registered with them.
    std::unique_ptr<GDBusNodeInfo, decltype(&g_dbus_node_info_unref)> node_{nullptr,
                                                                            g_dbus_node_info_unref};
    std::mutex mu_;
    std::vector<std::string> items_;
    std::vector<uint32_t> closed_;
    std::vector<Note> notes_;
    BusService service_;  // last: it stops before the rest goes
};

// What one routed call came back with. On a timeout ok is false and error is "no answer", so a
// caller can tell silence from a refusal by the text.
struct GrantedAnswer {
    bool ok = false;
    Json value;         // the answer, when ok
    std::string error;  // the page's error text otherwise
};

// A headless instance's router with every plugin, as start-up builds it; the page is "main".
class HeadlessShell {
  public:
    // The folders are redirected before any plugin is registered, so whatever looks them up during
    // or after registration lands under dir and not in the home of whoever runs the tests.
    explicit HeadlessShell(const std::filesystem::path& dir) {
        env_.set("XDG_DATA_HOME", (dir / "data").string());
        env_.set("XDG_CONFIG_HOME", (dir / "config").string());
        env_.set("XDG_CACHE_HOME", (dir / "cache").string());
        env_.set("HOME", (dir / "home").string());
        tavro::shell::plugins::PluginOptions options;
        // Exit and restart are recorded instead of carried out, since a real exit would end the
        // test process. Both callbacks capture this, so a HeadlessShell must stay where it was
        // built.
        options.process.exit = [this](int code) { exits.push_back(code); };
        options.process.restart = [this]() -> tavro::Status {
            ++restarts;
            // Returning a failure gives the restart command an outcome to report, so its caller
            // gets an error in place of a process that goes away.
            return tavro::fail("restart refused by the test");
        };
        // The closing slash keeps the match to the folder itself: "readable/logo.png" passes,
        // while a neighbour such as "readable-old/logo.png" does not. The comparison is on the
        // text of the path. dir is captured by value because the gate outlives the constructor's
        // argument.
        options.image_read_gate = [dir](const std::filesystem::path& p) {
            return p.string().starts_with((dir / "readable").string() + "/");
        };
        tavro::shell::plugins::register_event_plugin(router_, bus_);
        plugins_ = tavro::shell::plugins::register_plugins(router_, bus_, std::move(options));
        tavro::shell::register_headless_window(router_);
        tavro::shell::register_headless_clipboard(router_);
        bus_.add(page);
    }

    // Builds a call as if the page had sent it, routes it and blocks until the reply arrives. The
    // promise is shared with the reply's callback, so an answer that comes after the wait has
    // given up still finds a live promise. A promise takes one value, so a second answer to the
    // same call would throw.
    GrantedAnswer call(const std::string& name, const Json& args = Json::object()) {
        auto call = std::make_shared<tavro::Call>();
        call->name = name;
        call->payload.json = args;
        call->connection = page;
        auto answer = std::make_shared<std::promise<GrantedAnswer>>();
        auto got = answer->get_future();
        call->reply = std::make_shared<tavro::Reply>([answer](bool ok, std::string text) {
            GrantedAnswer a{ok, Json(), ""};
            if (ok) {
                // Parsing with exceptions turned off yields a discarded value for malformed text,
                // so nothing is thrown inside the reply callback, which may run on another thread.
                a.value = Json::parse(text, nullptr, false);
            } else {
                // The page's error is the text a JSON string holds.
                Json e = Json::parse(text, nullptr, false);
                // A quoted JSON string is unwrapped, so tests compare the plain message; text that
                // is not a JSON string is kept as it came.
                a.error = e.is_string() ? e.get<std::string>() : text;
            }
            answer->set_value(std::move(a));
        });
        router_.route(std::move(call), {"main", true});
        // A command that never replies fails its test after a minute instead of hanging the whole
        // run.
        if (got.wait_for(60s) != std::future_status::ready) return {false, Json(), "no answer"};
        return got.get();
    }
    // The answer of a call that must succeed.
    Json ok(const std::string& name, const Json& args = Json::object()) {
        // EXPECT is used and not ASSERT because ASSERT can only return from a void function. A
        // failed call is reported here with its arguments and error, then a null Json is returned
        // and the test goes on, so callers that index into the result check its shape first.
        auto a = call(name, args);
        EXPECT_TRUE(a.ok) << name << " " << args.dump() << ": " << a.error;
        return a.value;
    }
    // The counterpart of ok(): a call that succeeds by mistake is reported with its value, and the
    // empty error returned then fails the caller's text comparison as well.
    std::string error(const std::string& name, const Json& args = Json::object()) {
        auto a = call(name, args);
        EXPECT_FALSE(a.ok) << name << " " << args.dump() << " answered " << a.value.dump();
        return a.error;
    }

    // page, exits and restarts are declared before the bus, router and plugins, so they are
    // destroyed after them. A callback that still fires while the plugins shut down has somewhere
    // valid to write.
    std::shared_ptr<RecordingPage> page = std::make_shared<RecordingPage>("main");
    std::vector<int> exits;
    int restarts = 0;

  private:
    // The first of the private members, so it is destroyed after bus_, router_ and plugins_, which
    // keep the redirected folders until they are gone.
    ScopedEnv env_;
    tavro::EventBus bus_;
    // The handler passed to the router answers at once with the fixed error "app", so a call
    // handed to it is refused immediately and does not run into the wait in call().
    tavro::shell::Router router_{[](std::shared_ptr<tavro::Call> c) { c->reply->reject("app"); }};
    std::shared_ptr<tavro::shell::plugins::Plugins> plugins_;
};

}  // namespace

// The table test: each granted key, with arguments a page could send, is answered by its command
// (its result, or its own error about the arguments or the machine), never "not found".
TEST(GrantedCommands, EveryGrantedKeyIsAnswered) {
    // The order of these locals counts: the private bus must be up and its address in the
    // environment before the shell is built. On the way out the shell goes first, while its bus is
    // still running.
    TempDir tmp;
    StandInDesktop desktop(tmp.path(), /*tray=*/true);
    ASSERT_TRUE(desktop.ready()) << "no private dbus-daemon";
    ScopedEnv env;
    env.set("DBUS_SESSION_BUS_ADDRESS", desktop.address());
    HeadlessShell shell(tmp.path());

    // The granted keys by plugin; the table may grant more (the clipboard's), never fewer.
    const std::map<std::string, std::vector<std::string>> granted = {
        {"app",
         {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
          "supports_multiple_windows", "version", "shell_version"}},
        {"autostart", {"disable", "enable", "is_enabled"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"log", {"log"}},
        {"menu",
         {"append",
          "create_default",
          "get",
          "insert",
          "is_checked",
          "is_enabled",
          "items",
          "new",
          "popup",
          "prepend",
          "remove",
          "remove_at",
          "set_accelerator",
          "set_as_app_menu",
          "set_as_help_menu_for_nsapp",
          "set_as_window_menu",
          "set_as_windows_menu_for_nsapp",
          "set_checked",
          "set_enabled",
          "set_icon",
          "set_text",
          "text"}},
        {"notification",
         {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
          "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
          "register_action_types", "register_listener", "remove_active", "request_permission",
          "show"}},
        {"opener", {"open_url", "reveal_item_in_dir"}},
        {"os", {"arch", "exe_extension", "family", "locale", "os_type", "platform", "version"}},
        {"path",
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
          "resolve_directory"}},
        {"process", {"exit", "restart"}},
        {"resources", {"close"}},
        {"store",
         {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load",
          "reload", "reset", "save", "set", "values"}},
        {"tray",
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
          "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
          "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
        {"updater", {"check", "download", "download_and_install", "install"}},
        {"webview",
         {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
        {"window-state", {"filename", "restore_state", "save_window_state"}},
        {"window",
         {"activity_name",
          "available_monitors",
          "close",
          "current_monitor",
          "cursor_position",
          "destroy",
          "get_all_windows",
          "inner_position",
          "inner_size",
          "internal_toggle_maximize",
          "is_always_on_top",
          "is_closable",
          "is_decorated",
          "is_enabled",
          "is_focused",
          "is_fullscreen",
          "is_maximizable",
          "is_maximized",
          "is_minimizable",
          "is_minimized",
          "is_resizable",
          "is_visible",
          "minimize",
          "monitor_from_point",
          "outer_position",
          "outer_size",
          "primary_monitor",
          "scale_factor",
          "scene_identifier",
          "set_focus",
          "set_title",
          "show",
          "start_dragging",
          "theme",
          "title",
          "toggle_maximize"}},
    };
    const auto& table = tavro::config::permission_table().allowed_commands;
    size_t keys = 0;
    // The first direction: everything in the list above must be in the table, under keys of the
    // form "plugin:app|name".
    for (const auto& [plugin, commands] : granted) {
        for (const auto& command : commands) {
            ++keys;
            EXPECT_TRUE(table.contains("plugin:" + plugin + "|" + command))
                << plugin << "|" << command;
        }
    }
    // Counts the list above, not the table, so an entry lost from the list by accident shows up
    // even though the loop would pass without it.
    EXPECT_EQ(keys, 152u);
    std::set<std::string> called;
    // The second direction walks the table itself, so grants beyond the list are called too. Each
    // call carries an empty object as its arguments, and a complaint about a missing argument
    // counts as an answer. A successful call has an empty error and passes all three checks.
    for (const auto& [key, grants] : table) {
        auto a = shell.call(key);
        called.insert(key);
        EXPECT_NE(a.error, "Command " + key + " not found") << key;
        EXPECT_NE(a.error, "Command " + key + " not allowed by ACL") << key;
        EXPECT_NE(a.error, "no answer") << key;
    }
    EXPECT_EQ(called.size(), table.size());
    // The table holds one command that exits and one that restarts. A single entry of 0 shows that
    // exit without a code means 0, and that no other command, window close and destroy included,
    // came through the exit callback.
    EXPECT_EQ(shell.exits, (std::vector<int>{0}));
    EXPECT_EQ(shell.restarts, 1);
}

// The headless answers of the window and web-view queries: a hidden 800 × 600 window without a
// screen.
TEST(GrantedCommands, HeadlessWindowAndWebviewQueries) {
    TempDir tmp;
    HeadlessShell shell(tmp.path());
    const std::vector<std::pair<std::string, Json>> answers = {
        {"window|inner_size", {{"width", 800}, {"height", 600}}},
        {"window|outer_size", {{"width", 800}, {"height", 600}}},
        {"window|inner_position", {{"x", 0}, {"y", 0}}},
        {"window|outer_position", {{"x", 0}, {"y", 0}}},
        {"window|get_all_windows", Json::array({"main", "settings"})},
        {"window|available_monitors", Json::array()},
        {"window|current_monitor", nullptr},
        {"window|primary_monitor", nullptr},
        {"window|monitor_from_point", nullptr},
        {"window|activity_name", nullptr},
        {"window|scene_identifier", nullptr},
        {"window|is_closable", true},
        {"window|is_minimizable", true},
        {"window|is_maximizable", true},
        {"window|is_enabled", true},
        {"window|toggle_maximize", nullptr},
        {"window|internal_toggle_maximize", nullptr},
        {"webview|webview_position", {{"x", 0}, {"y", 0}}},
        {"webview|webview_size", {{"width", 800}, {"height", 600}}},
        {"webview|get_all_webviews",
         Json::array({{{"label", "main"}, {"windowLabel", "main"}},
                      {{"label", "settings"}, {"windowLabel", "settings"}}})},
    };
    // A nullptr above stands for a JSON null answer. ok() also returns null for a failed call, but
    // it reports that failure itself, so the two are not confused.
    for (const auto& [name, value] : answers) {
        EXPECT_EQ(shell.ok("plugin:" + name), value) << name;
    }
    EXPECT_EQ(shell.error("plugin:window|cursor_position"),
              "no pointer: this instance runs without a display");
    EXPECT_EQ(shell.error("plugin:webview|internal_toggle_devtools"),
              "no developer tools here: this instance runs without a window (the browser showing "
              "the page has its own)");
    // These are called without a rid or kind, yet the answer names the absent window and not the
    // missing arguments.
    for (const char* name : {"popup", "set_as_app_menu", "set_as_window_menu"}) {
        EXPECT_EQ(shell.error(std::string("plugin:menu|") + name),
                  "menus need a window: this instance runs without a display");
    }
}

TEST(GrantedCommands, ImagesAreKeptAsPixelsAndClosedByRid) {
    TempDir tmp;
    HeadlessShell shell(tmp.path());
    // Two pixels of four bytes each, opaque red and half-transparent green, which fit 2 × 1
    // exactly. Claiming a width of 3 below needs 3 × 1 × 4 = 12 bytes against the 8 given, so the
    // image is refused.
    const Json pixels = Json::array({255, 0, 0, 255, 0, 255, 0, 128});
    const Json rid = shell.ok("plugin:image|new", {{"rgba", pixels}, {"width", 2}, {"height", 1}});
    EXPECT_EQ(shell.ok("plugin:image|size", {{"rid", rid}}), (Json{{"width", 2}, {"height", 1}}));
    EXPECT_EQ(shell.ok("plugin:image|rgba", {{"rid", rid}}), pixels);
    EXPECT_EQ(shell.error("plugin:image|new", {{"rgba", pixels}, {"width", 3}, {"height", 1}}),
              "image data has 8 bytes; a 3 × 1 RGBA image has 12");

    // A PNG, from bytes and from a file the app may read; not from elsewhere.
    const std::string png =
        read_file(std::filesystem::path(TAVRO_FIXTURES) / "assets" / "logo.png");
    ASSERT_FALSE(png.empty());
    Json bytes = Json::array();
    // The loop variable is unsigned so that bytes from 0x80 up become numbers from 128 to 255. A
    // PNG starts with 0x89, which has to arrive as 137 and not as a negative number.
    for (unsigned char c : png) bytes.push_back(c);
    const Json decoded = shell.ok("plugin:image|from_bytes", {{"bytes", bytes}});
    const Json size = shell.ok("plugin:image|size", {{"rid", decoded}});
    EXPECT_GT(size.value("width", 0), 0) << size;
    // The same bytes go to both folders, so only the location can explain why one file is read and
    // the other refused.
    write_file(tmp.path() / "readable" / "logo.png", png);
    write_file(tmp.path() / "secret" / "logo.png", png);
    EXPECT_EQ(
        shell.ok("plugin:image|size",
                 {{"rid", shell.ok("plugin:image|from_path",
                                   {{"path", (tmp.path() / "readable" / "logo.png").string()}})}}),
        size);
    const std::string outside = (tmp.path() / "secret" / "logo.png").string();
    EXPECT_EQ(shell.error("plugin:image|from_path", {{"path", outside}}),
              "image path is outside the folders the app may read: " + outside);
    // rfind with position 0 tests for a prefix. The rest of the message is left open, as it may
    // differ with the library that decodes the image.
    EXPECT_EQ(shell.error("plugin:image|from_bytes", {{"bytes", Json::array({1, 2, 3})}})
                  .rfind("failed to read the image: ", 0),
              0u);

    // Closing frees the rid for good: later uses, a second close included, answer that it is not
    // found.
    EXPECT_TRUE(shell.ok("plugin:resources|close", {{"rid", rid}}).is_null());
    EXPECT_EQ(shell.error("plugin:image|size", {{"rid", rid}}),
              "resource id " + rid.dump() + " not found");
    EXPECT_EQ(shell.error("plugin:resources|close", {{"rid", rid}}),
              "resource id " + rid.dump() + " not found");
}

TEST(GrantedCommands, MenusAreBuiltChangedAndSearchedByRid) {
    TempDir tmp;
    HeadlessShell shell(tmp.path());
    const std::string channel = channel_arg(5);
    // Items carry no kind of their own; it follows from their fields. Plain text makes a MenuItem,
    // and a nested "items" list makes a Submenu. The answer is a pair of rid and id, here with the
    // given id "app".
    const Json made = shell.ok(
        "plugin:menu|new",
        {{"kind", "Menu"},
         {"handler", channel},
         {"options",
          {{"id", "app"},
           {"items",
            Json::array(
                {{{"id", "open"}, {"text", "Open"}, {"accelerator", "CmdOrCtrl+O"}},
                 {{"id", "more"},
                  {"text", "More"},
                  {"items",
                   Json::array({{{"id", "wrap"}, {"text", "Wrap"}, {"checked", true}}})}}})}}}});
    // Stops the test here if the menu was not made, because the indexing below needs an array.
    ASSERT_TRUE(made.is_array()) << made;
    const Json menu = made[0];
    EXPECT_EQ(made[1], "app");
    // Each listed item is a triple of rid, id and kind. Only direct children are listed: two
    // entries, with "wrap" left inside "more".
    const Json items = shell.ok("plugin:menu|items", {{"rid", menu}, {"kind", "Menu"}});
    ASSERT_EQ(items.size(), 2u) << items;
    EXPECT_EQ(items[0][1], "open");
    EXPECT_EQ(items[0][2], "MenuItem");
    EXPECT_EQ(items[1][2], "Submenu");

    // Found at any depth; its state read and changed by its own rid.
    const Json wrap =
        shell.ok("plugin:menu|get", {{"rid", menu}, {"kind", "Menu"}, {"id", "wrap"}});
    ASSERT_TRUE(wrap.is_array()) << wrap;
    const Json check = {{"rid", wrap[0]}, {"kind", "Check"}};
    EXPECT_EQ(shell.ok("plugin:menu|is_checked", check), true);
    // The change goes in through one call and is read back through another with the same rid,
    // which shows that the state lives with the resource and not in the answer.
    shell.ok("plugin:menu|set_checked", {{"rid", wrap[0]}, {"kind", "Check"}, {"checked", false}});
    EXPECT_EQ(shell.ok("plugin:menu|is_checked", check), false);
    // An id that is nowhere in the menu is a null answer, not an error.
    EXPECT_EQ(shell.ok("plugin:menu|get", {{"rid", menu}, {"kind", "Menu"}, {"id", "none"}}),
              nullptr);

    const Json open = {{"rid", items[0][0]}, {"kind", "MenuItem"}};
    EXPECT_EQ(shell.ok("plugin:menu|text", open), "Open");
    shell.ok("plugin:menu|set_text",
             {{"rid", items[0][0]}, {"kind", "MenuItem"}, {"text", "Open…"}});
    EXPECT_EQ(shell.ok("plugin:menu|text", open), "Open…");
    shell.ok("plugin:menu|set_enabled",
             {{"rid", items[0][0]}, {"kind", "MenuItem"}, {"enabled", false}});
    EXPECT_EQ(shell.ok("plugin:menu|is_enabled", open), false);
    shell.ok("plugin:menu|set_accelerator",
             {{"rid", items[0][0]}, {"kind", "MenuItem"}, {"accelerator", "Ctrl+Shift+F5"}});
    // Modifiers are checked when the accelerator is set, so the page gets the reason straight
    // away.
    EXPECT_EQ(shell.error("plugin:menu|set_accelerator",
                          {{"rid", items[0][0]}, {"kind", "MenuItem"}, {"accelerator", "Hyper+Q"}}),
              "invalid accelerator \"Hyper+Q\": unknown modifier \"Hyper\"");
    EXPECT_EQ(shell.error("plugin:menu|is_checked", open), "a MenuItem has no check mark");
    // The kind sent along with a rid must match what the rid refers to. Naming the wrong one is
    // refused even for a command that a MenuItem supports.
    EXPECT_EQ(shell.error("plugin:menu|text", {{"rid", items[0][0]}, {"kind", "Check"}}),
              "resource id " + items[0][0].dump() + " is a MenuItem, not a Check");

    // Items made apart, put in, moved and taken out again.
    const Json sep =
        shell.ok("plugin:menu|new", {{"kind", "Predefined"}, {"options", {{"item", "Separator"}}}});
    // A predefined item made without a text gets one of its own. Its id is not given either, so
    // the checks below use the returned copy[1] and sep[1].
    const Json copy =
        shell.ok("plugin:menu|new", {{"kind", "Predefined"}, {"options", {{"item", "Copy"}}}});
    EXPECT_EQ(shell.ok("plugin:menu|text", {{"rid", copy[0]}, {"kind", "Predefined"}}), "Copy");
    // An existing item is passed as a pair of rid and kind, while the insert further down passes a
    // plain options object and has the item made on the spot.
    shell.ok("plugin:menu|append",
             {{"rid", menu}, {"kind", "Menu"}, {"items", Json::array({{sep[0], "Predefined"}})}});
    shell.ok("plugin:menu|prepend",
             {{"rid", menu}, {"kind", "Menu"}, {"items", Json::array({{copy[0], "Predefined"}})}});
    shell.ok("plugin:menu|insert", {{"rid", menu},
                                    {"kind", "Menu"},
                                    {"items", Json::array({{{"id", "mid"}, {"text", "Mid"}}})},
                                    {"position", 1}});
    // Asks for the list afresh on each use, so every check sees the menu as it is after the calls
    // before it.
    auto ids = [&] {
        std::vector<std::string> out;
        for (const auto& i : shell.ok("plugin:menu|items", {{"rid", menu}, {"kind", "Menu"}}))
            out.push_back(i[1]);
        return out;
    };
    // Starting from open, more: the append gives open, more, sep; the prepend puts copy in front;
    // the insert at position 1, counted from zero, places mid right after copy.
    EXPECT_EQ(ids(), (std::vector<std::string>{copy[1], "mid", "open", "more", sep[1]}));
    // The removed item is handed back, not just dropped, so the page can still use it.
    const Json removed =
        shell.ok("plugin:menu|remove_at", {{"rid", menu}, {"kind", "Menu"}, {"position", 1}});
    EXPECT_EQ(removed[1], "mid");
    shell.ok("plugin:menu|remove",
             {{"rid", menu}, {"kind", "Menu"}, {"item", Json::array({copy[0], "Predefined"})}});
    EXPECT_EQ(ids(), (std::vector<std::string>{"open", "more", sep[1]}));
    // Three items are left, so position 9 is past the end and answers null, with no error.
    EXPECT_EQ(shell.ok("plugin:menu|remove_at", {{"rid", menu}, {"kind", "Menu"}, {"position", 9}}),
              nullptr);
    // A menu cannot hold itself, nor a menu that holds it.
    const Json more =
        shell.ok("plugin:menu|get", {{"rid", menu}, {"kind", "Menu"}, {"id", "more"}});
    // The smallest possible cycle, a submenu appended to itself. A menu holding itself would have
    // no end when it is searched at every depth.
    EXPECT_EQ(shell.error("plugin:menu|append", {{"rid", more[0]},
                                                 {"kind", "Submenu"},
                                                 {"items", Json::array({{more[0], "Submenu"}})}}),
              "a menu cannot hold itself or a menu that holds it");

    const Json def = shell.ok("plugin:menu|create_default");
    const Json parts = shell.ok("plugin:menu|items", {{"rid", def[0]}, {"kind", "Menu"}});
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(shell.ok("plugin:menu|text", {{"rid", parts[0][0]}, {"kind", "Submenu"}}), "Edit");
    // These two are accepted and answer null, unlike set_as_app_menu and set_as_window_menu, which
    // are refused in an instance without a window.
    for (const char* name : {"set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp"}) {
        EXPECT_EQ(shell.ok(std::string("plugin:menu|") + name, {{"rid", menu}, {"kind", "Menu"}}),
                  nullptr);
    }
    const Json image = shell.ok(
        "plugin:image|new", {{"rgba", Json::array({0, 0, 0, 255})}, {"width", 1}, {"height", 1}});
    // An icon is given by the rid of an image made beforehand. Setting it to null takes it away
    // again, and a kind without icons refuses the call.
    const Json icon = shell.ok(
        "plugin:menu|new", {{"kind", "Icon"}, {"options", {{"text", "Logo"}, {"icon", image}}}});
    EXPECT_EQ(
        shell.ok("plugin:menu|set_icon", {{"rid", icon[0]}, {"kind", "Icon"}, {"icon", nullptr}}),
        nullptr);
    EXPECT_EQ(
        shell.error("plugin:menu|set_icon", {{"rid", menu}, {"kind", "Menu"}, {"icon", image}}),
        "a Menu has no icon");
}

// A tray icon registers with the desktop's watcher, shows its properties over D-Bus and hands
// the desktop's clicks to its page; without a watcher it is refused with the reason.
TEST(GrantedCommands, TrayIconsAreStatusNotifierItems) {
    TempDir tmp;
    {
        // The block ends the first desktop, its environment and its shell before the second set is
        // built, so the two buses and their addresses do not mix. Separate folders keep their
        // files apart as well.
        StandInDesktop none(tmp.path() / "a", /*tray=*/false);
        ASSERT_TRUE(none.ready());
        ScopedEnv env;
        env.set("DBUS_SESSION_BUS_ADDRESS", none.address());
        HeadlessShell shell(tmp.path() / "a");
        EXPECT_EQ(shell.error("plugin:tray|new", {{"options", {{"id", "t"}}}}),
                  "no system tray: the desktop shows no tray icons (no StatusNotifier watcher, "
                  "org.kde.StatusNotifierWatcher, on the session bus)");
        // A refused icon leaves nothing behind under its id.
        EXPECT_EQ(shell.ok("plugin:tray|get_by_id", {{"id", "t"}}), nullptr);
    }
    StandInDesktop desktop(tmp.path() / "b", /*tray=*/true);
    ASSERT_TRUE(desktop.ready());
    ScopedEnv env;
    env.set("DBUS_SESSION_BUS_ADDRESS", desktop.address());
    HeadlessShell shell(tmp.path() / "b");
    // One pixel in RGBA order: 10, 20, 30, 255. The desktop is sent alpha first, so the same pixel
    // is expected below as 0xff, 0x0a, 0x14, 0x1e.
    const Json image =
        shell.ok("plugin:image|new",
                 {{"rgba", Json::array({10, 20, 30, 255})}, {"width", 1}, {"height", 1}});
    const Json made = shell.ok("plugin:tray|new", {{"options",
                                                    {{"id", "tavro"},
                                                     {"icon", image},
                                                     {"title", "Tavro"},
                                                     {"tooltip", "Two agents working"}}},
                                                   {"handler", channel_arg(9)}});
    ASSERT_TRUE(made.is_array()) << made;
    EXPECT_EQ(made[1], "tavro");
    EXPECT_EQ(shell.ok("plugin:tray|get_by_id", {{"id", "tavro"}}), made[0]);
    ASSERT_EQ(desktop.items().size(), 1u);
    const std::string registered = desktop.items()[0];
    // Cuts the entry written by on_call at its space, leaving the bus name under which the item
    // can be called.
    const std::string name = registered.substr(0, registered.find(' '));
    EXPECT_TRUE(name.starts_with("org.kde.StatusNotifierItem-")) << registered;

    // The desktop reads the item and clicks it.
    GDBusConnection* host = connect_bus(desktop.address());
    ASSERT_NE(host, nullptr);
    // Reads one property and returns it as GVariant text without type annotations, so strings come
    // back in single quotes. A failed call gives an empty string, which no printed value equals;
    // the last check of the test relies on that. The inner and outer variants are separate
    // references and are both released.
    auto property = [&](const char* prop) {
        GVariant* r = g_dbus_connection_call_sync(
            host, name.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", "org.kde.StatusNotifierItem", prop), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        std::string text;
        if (r) {
            GVariant* v = nullptr;
            g_variant_get(r, "(v)", &v);
            gchar* printed = g_variant_print(v, FALSE);
            text = printed;
            g_free(printed);
            g_variant_unref(v);
            g_variant_unref(r);
        }
        return text;
    };
    EXPECT_EQ(property("Title"), "'Tavro'");
    EXPECT_EQ(property("Status"), "'Active'");
    // ARGB, most significant byte first.
    EXPECT_EQ(property("IconPixmap"), "[(1, 1, [0xff, 0x0a, 0x14, 0x1e])]");
    // The four fields are icon name, icon pixmaps, title and description. The page's tooltip goes
    // into the title, and the others stay empty.
    EXPECT_EQ(property("ToolTip"), "('', [], 'Two agents working', '')");
    shell.ok("plugin:tray|set_title", {{"rid", made[0]}, {"title", "Tavro 2"}});
    // A hidden icon stays registered and readable on the bus; only its status turns from Active to
    // Passive.
    shell.ok("plugin:tray|set_visible", {{"rid", made[0]}, {"visible", false}});
    EXPECT_EQ(property("Title"), "'Tavro 2'");
    EXPECT_EQ(property("Status"), "'Passive'");

    GVariant* clicked = g_dbus_connection_call_sync(
        host, name.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
        g_variant_new("(ii)", 40, 2), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    ASSERT_NE(clicked, nullptr);
    g_variant_unref(clicked);
    // The D-Bus reply to the click does not promise that the page has its message yet, so the test
    // waits for channel 9, the one given as handler. The coordinates 40 and 2 passed to Activate
    // come back as the position.
    ASSERT_TRUE(shell.page->wait([&] { return shell.page->count(9) == 1; }));
    EXPECT_EQ(shell.page->json_messages(9)[0], (Json{{"type", "Click"},
                                                     {"id", "tavro"},
                                                     {"button", "Left"},
                                                     {"buttonState", "Up"},
                                                     {"position", {{"x", 40}, {"y", 2}}}}));

    // An id in use is refused, and the existing icon is not replaced.
    EXPECT_EQ(shell.error("plugin:tray|new", {{"options", {{"id", "tavro"}}}}),
              "a tray icon with the id \"tavro\" exists");
    // The answer tells whether there was an icon to remove, so a repeated removal is false and not
    // an error.
    EXPECT_EQ(shell.ok("plugin:tray|remove_by_id", {{"id", "tavro"}}), true);
    EXPECT_EQ(shell.ok("plugin:tray|remove_by_id", {{"id", "tavro"}}), false);
    EXPECT_EQ(shell.ok("plugin:tray|get_by_id", {{"id", "tavro"}}), nullptr);
    // Gone from the bus with it.
    EXPECT_EQ(property("Title"), "");
    g_object_unref(host);
}

// Notifications shown over the desktop's service are listed until closed, can be taken back,
// and offer the actions of their registered type.
TEST(GrantedCommands, NotificationsAreListedTakenBackAndOfferTheirActions) {
    TempDir tmp;
    StandInDesktop desktop(tmp.path(), /*tray=*/false);
    ASSERT_TRUE(desktop.ready());
    ScopedEnv env;
    env.set("DBUS_SESSION_BUS_ADDRESS", desktop.address());
    HeadlessShell shell(tmp.path());
    // Must come before the batch, because a notification naming an unregistered action type is
    // refused, as the "nope" call below shows.
    shell.ok("plugin:notification|register_action_types",
             {{"types",
               Json::array({{{"id", "review"},
                             {"actions", Json::array({{{"id", "open"}, {"title", "Open"}}})}}})}});
    shell.ok("plugin:notification|register_listener",
             {{"event", "actionPerformed"}, {"handler", channel_arg(3)}});
    // Picked actions are sent to channel 3, which the wait further down watches.
    shell.ok("plugin:notification|batch",
             {{"notifications",
               Json::array({{{"id", 7}, {"title", "Build done"}, {"body", "ok"}},
                            {{"id", 8}, {"title", "Review"}, {"actionTypeId", "review"}}})}});
    shell.ok("plugin:notification|show", {{"options", {{"id", 9}, {"title", "Third"}}}});
    // The desktop numbers them by arrival, so the page's 7, 8 and 9 are the desktop's 1, 2 and 3.
    // The signals and the closed list below use the desktop's numbers, and the page's calls use
    // its own.
    ASSERT_EQ(desktop.notes().size(), 3u);
    EXPECT_TRUE(desktop.notes()[0].actions.empty());
    EXPECT_EQ(desktop.notes()[1].actions, (std::vector<std::string>{"open", "Open"}));
    EXPECT_EQ(shell.ok("plugin:notification|get_active"),
              Json::parse(R"([{"id":7,"title":"Build done","body":"ok"},
                              {"id":8,"title":"Review","body":""},
                              {"id":9,"title":"Third","body":""}])"));
    // The fields sit directly in the arguments here and under "options" in the earlier call. The
    // error shows that this form is read too.
    EXPECT_EQ(shell.error("plugin:notification|show", {{"title", "x"}, {"actionTypeId", "nope"}}),
              "no action type \"nope\" is registered");

    // The desktop closes one; the page takes another back.
    desktop.emit("NotificationClosed", g_variant_new("(uu)", 1u, 2u));
    // The page's 9 is the desktop's 3, hence the closed list below. The desktop sends no signal
    // back for this close, so the plugin has to drop 9 from its own list by itself.
    shell.ok("plugin:notification|remove_active", {{"notifications", Json::array({{{"id", 9}}})}});
    EXPECT_EQ(desktop.closed(), (std::vector<uint32_t>{3}));
    // The user picks the action of the second.
    desktop.emit("ActionInvoked", g_variant_new("(us)", 2u, "open"));
    // The signal is handled some time after it is sent, so the test waits for the page's message.
    // The earlier close came from the same sender and arrives before the action, so the list
    // checked next can already be without 7.
    ASSERT_TRUE(shell.page->wait([&] { return shell.page->count(3) == 1; }));
    EXPECT_EQ(
        shell.page->json_messages(3)[0],
        Json::parse(R"({"actionId":"open","notification":{"id":8,"title":"Review","body":""}})"));
    // Only 8 is left: 7 was closed by the desktop, 9 was taken back by the page, and picking an
    // action does not remove a notification from the list.
    EXPECT_EQ(shell.ok("plugin:notification|get_active"),
              Json::parse(R"([{"id":8,"title":"Review","body":""}])"));

    EXPECT_EQ(shell.ok("plugin:notification|get_pending"), Json::array());
    // Nothing is pending and 8 is already on show, yet cancelling it is accepted and answers null.
    EXPECT_EQ(shell.ok("plugin:notification|cancel", {{"notifications", Json::array({8})}}),
              nullptr);
    EXPECT_EQ(shell.ok("plugin:notification|check_permissions"), "granted");
    shell.ok("plugin:notification|create_channel", {{"id", "agents"}, {"name", "Agents"}});
    EXPECT_EQ(shell.ok("plugin:notification|list_channels"),
              Json::parse(R"([{"id":"agents","name":"Agents"}])"));
    shell.ok("plugin:notification|delete_channel", {{"id", "agents"}});
    EXPECT_EQ(shell.ok("plugin:notification|list_channels"), Json::array());
}
