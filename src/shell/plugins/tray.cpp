/*
 * Shows tray icons on the desktop over the StatusNotifierItem D-Bus protocol and carries their
 * clicks back to the page. The `new` command builds an Icon, publishes it from the tray loop's
 * thread on a bus connection of its own, and only then enters it in the resource table, whose rid
 * the setters use. Setters change the icon under its mutex; those whose change the desktop shows
 * also send a signal, and hosts then read the properties again. Clicks arrive on the loop's thread
 * and open the menu or go to the page's channel. The id map and the D-Bus object hold only weak
 * references.
 */
#include "shell/plugins/tray.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "base/threads.hpp"
#include "shell/plugins/gio_util.hpp"
#include "shell/plugins/image.hpp"

namespace tavro::shell::plugins {

namespace {

constexpr const char* TraykItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* TraykItemPath = "/StatusNotifierItem";
// Serves as both the watcher's bus name and its interface name in the registration call.
constexpr const char* TraykWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* TraykWatcherPath = "/StatusNotifierWatcher";

// GDBus checks incoming calls against this description before the handlers run, so argument types
// need no second check there. A property added here needs a branch in Icon::property(), or reading
// it answers an error.
constexpr const char* TraykItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

}  // namespace

// One thread with a GLib loop of its own: the items' D-Bus objects answer there, in a headless
// instance too (no GTK loop runs there).
struct Trays::Loop {
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    std::jthread thread;

    // The thread starts in the body, after the member initializers, so it finds `context` and
    // `loop` ready.
    Loop() {
        thread = named_jthread("tavro-tray", [this](std::stop_token) {
            // GDBus delivers the calls for an object to the context that was the thread default
            // when the object was registered. Without this push, objects registered from this
            // thread would be served by the global default context, which may have no running
            // loop.
            g_main_context_push_thread_default(context);
            g_main_loop_run(loop);
            g_main_context_pop_thread_default(context);
        });
    }
    ~Loop() {
        // The thread's function ignores its stop token, so only this quit ends it; the join must
        // come before the unrefs because the thread uses both objects until it returns.
        g_main_loop_quit(loop);
        if (thread.joinable()) thread.join();
        // What the items left queued (their last signals) is dropped with the context.
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    // Runs `fn` on the loop's thread and waits for it.
    template <class T>
    Result<T> run(std::function<Result<T>()> fn) {
        // Shared by the waiting caller and the queued callback. `fn` may capture the caller's
        // locals by reference, since run() does not return before `fn` has finished.
        struct Job {
            std::function<Result<T>()> fn;
            std::mutex mu;
            std::condition_variable cv;
            std::optional<Result<T>> result;
        };
        auto job = std::make_shared<Job>();
        job->fn = std::move(fn);
        // The callback owns a reference of its own. The caller can wake and drop its reference
        // while the callback still holds `mu`; this one keeps the Job alive until GLib calls the
        // destroy function after the callback.
        auto* holder = new std::shared_ptr<Job>(job);
        // On the loop's own thread GLib calls the function at once instead of queueing it, so a
        // nested run() finds its result ready and does not wait for itself.
        g_main_context_invoke_full(
            context, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto& j = *static_cast<std::shared_ptr<Job>*>(data);
                // Runs without the Job's lock, which guards only the handover of the result.
                auto r = j->fn();
                std::lock_guard lock(j->mu);
                j->result.emplace(std::move(r));
                j->cv.notify_all();
                return G_SOURCE_REMOVE;
            },
            holder, [](gpointer data) { delete static_cast<std::shared_ptr<Job>*>(data); });
        std::unique_lock lock(job->mu);
        // The predicate covers a callback that finished before the wait began, as well as spurious
        // wakeups.
        job->cv.wait(lock, [&] { return job->result.has_value(); });
        return std::move(*job->result);
    }
};

struct Trays::Icon : Resource {
    // Guards the fields that commands change while the desktop reads them. `id`, `hooks`, `conn`
    // and `object` are set before the icon enters the table and stay as they are, so they may be
    // read without it. It is not recursive: code holding it must not call property(), clicked() or
    // update().
    std::mutex mu;
    std::string id, title, tooltip, temp_dir;
    std::shared_ptr<Image> image;
    // Only the menu's number is kept, so the icon does not keep the menu's resource alive.
    std::optional<uint32_t> menu;
    bool visible = true, menu_on_left = true, as_template = false;
    std::optional<Channel> handler;
    TrayHooks hooks;
    // Set on the loop's thread.
    std::weak_ptr<Loop> loop;
    GDBusConnection* conn = nullptr;
    guint object = 0;

    // Also cleans up after a publish that failed halfway: `conn` is null if no connection was
    // made, and `object` is 0 if registration failed. Unregistering frees the weak reference given
    // to GDBus. Closing the connection makes the bus release the item's name, so no separate
    // release call is needed.
    ~Icon() override {
        if (!conn) return;
        if (object) g_dbus_connection_unregister_object(conn, object);
        g_dbus_connection_close(conn, nullptr, nullptr, nullptr);
        g_object_unref(conn);
    }

    // The icon as the item's IconPixmap: ARGB32 in network byte order.
    GVariant* pixmaps() {
        // Reads `image` without locking; property() calls it with `mu` held. Without an image the
        // result is an empty array.
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
        if (image) {
            std::string argb(image->rgba.size(), '\0');
            // Moves alpha from the end of each pixel to the front: the RGBA bytes 10, 20, 30, 255
            // become 255, 10, 20, 30. Testing `i + 3 < size` skips an incomplete last pixel, and
            // unlike `size - 3` it cannot wrap round for an empty image.
            for (size_t i = 0; i + 3 < image->rgba.size(); i += 4) {
                argb[i] = image->rgba[i + 3];
                argb[i + 1] = image->rgba[i];
                argb[i + 2] = image->rgba[i + 1];
                argb[i + 3] = image->rgba[i + 2];
            }
            // The array copies `argb`, so the string may go out of scope; the builder takes over
            // the floating reference.
            GVariant* bytes =
                g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
            g_variant_builder_add(&b, "(ii@ay)", gint(image->width), gint(image->height), bytes);
        }
        return g_variant_builder_end(&b);
    }

    // Runs on the loop's thread for each property read and builds the value from the current
    // fields, so nothing is cached. A name without a branch gives null, which tray_on_get turns
    // into a D-Bus error.
    GVariant* property(const std::string& name) {
        std::lock_guard lock(mu);
        if (name == "Category") return g_variant_new_string("ApplicationStatus");
        if (name == "Id") return g_variant_new_string(id.c_str());
        if (name == "Title") return g_variant_new_string(title.c_str());
        if (name == "Status") return g_variant_new_string(visible ? "Active" : "Passive");
        if (name == "WindowId") return g_variant_new_int32(0);
        if (name == "IconName") return g_variant_new_string("");
        if (name == "IconPixmap") return pixmaps();
        if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
        if (name == "ToolTip") {
            // The text goes into the third field, the tooltip's title; the pixmap list stays
            // empty. g_variant_new consumes the builder, so it needs no clearing.
            GVariantBuilder none;
            g_variant_builder_init(&none, G_VARIANT_TYPE("a(iiay)"));
            return g_variant_new("(sa(iiay)ss)", "", &none, tooltip.c_str(), "");
        }
        return nullptr;
    }

    // A click of the desktop's tray: the menu, or the page hears of it.
    void clicked(const char* button, int x, int y, bool menu_button) {
        // Copies what it needs under the lock and calls out after releasing it, so that a hook or
        // channel that leads back to a setter of this icon does not deadlock.
        std::optional<uint32_t> open;
        std::optional<Channel> to;
        std::string item_id;
        {
            std::lock_guard lock(mu);
            if (menu && menu_button) open = menu;
            to = handler;
            item_id = id;
        }
        // An opened menu replaces the event. With menu 7 set, a left click calls popup_menu(7) if
        // `menu_on_left` is true, and otherwise sends a Click with button "Left". Without a menu
        // or a hook the event is sent too.
        if (open && hooks.popup_menu) {
            hooks.popup_menu(*open);
            return;
        }
        if (to) {
            to->send(Json{{"type", "Click"},
                          {"id", item_id},
                          {"button", button},
                          {"buttonState", "Up"},
                          {"position", {{"x", x}, {"y", y}}}});
        }
    }

    // Tells the hosts what changed (on any thread: GDBus queues it).
    void signal(const char* name, GVariant* params = nullptr) {
        // Does nothing before the icon has a connection. The null destination broadcasts the
        // signal to every listener on the bus.
        if (conn) {
            g_dbus_connection_emit_signal(conn, nullptr, TraykItemPath, TraykItemInterface, name,
                                          params, nullptr);
        }
    }

    // Makes `change` under the lock, then tells the hosts with the signal `name`.
    template <class F>
    void update(F&& change, const char* name, GVariant* params = nullptr) {
        {
            // The value is in place before the signal goes out, so a host that reads the property
            // on hearing it gets the new one. The lock is released first.
            std::lock_guard lock(mu);
            change();
        }
        signal(name, params);
    }
};

namespace {

using TrayIconRef = std::weak_ptr<Trays::Icon>;

void tray_on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                  GVariant* params, GDBusMethodInvocation* inv, gpointer data) {
    // Null once the icon is gone; the call is then answered without any effect.
    auto icon = static_cast<TrayIconRef*>(data)->lock();
    const std::string m = method;
    gint x = 0, y = 0;
    if (icon && (m == "Activate" || m == "SecondaryActivate" || m == "ContextMenu")) {
        g_variant_get(params, "(ii)", &x, &y);
        bool left_menu = false;
        {
            // Released again before clicked(), which takes the same mutex.
            std::lock_guard lock(icon->mu);
            left_menu = icon->menu_on_left;
        }
        if (m == "Activate") icon->clicked("Left", x, y, left_menu);
        // A middle click never opens the menu, while a right click does whenever one is set,
        // whatever `menu_on_left` says.
        if (m == "SecondaryActivate") icon->clicked("Middle", x, y, false);
        if (m == "ContextMenu") icon->clicked("Right", x, y, true);
    }
    // Every call gets its empty reply, Scroll and calls for a vanished icon included; otherwise
    // the caller would wait until its timeout.
    g_dbus_method_invocation_return_value(inv, nullptr);
}

GVariant* tray_on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                      GError** error, gpointer data) {
    auto icon = static_cast<TrayIconRef*>(data)->lock();
    GVariant* v = icon ? icon->property(name) : nullptr;
    // GDBus requires an error whenever null is returned, so a vanished icon and an unknown name
    // both end here.
    if (!v) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return v;
}

void tray_free_ref(gpointer data) {
    delete static_cast<TrayIconRef*>(data);
}

// Puts the icon on the bus and asks the desktop's watcher to show it; on the loop's thread.
Status tray_publish(const std::shared_ptr<Trays::Icon>& icon, int serial) {
    GError* err = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!address) return fail(fmt::format("no system tray: no session bus: {}", take_gerror(err)));
    // A private connection rather than the process-wide shared one: every icon registers its
    // object at the same path, which one connection accepts only once per interface.
    GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    g_free(address);
    if (!conn) {
        return fail(fmt::format("no system tray: no session bus: {}", take_gerror(err)));
    }
    // Losing the session bus must not end the process.
    g_dbus_connection_set_exit_on_close(conn, FALSE);
    // Stored at once, so that on any later failure ~Icon closes the connection; the error returns
    // below do no cleanup of their own.
    icon->conn = conn;
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(TraykItemXml, nullptr);
    static const GDBusInterfaceVTable vtable = {tray_on_call, tray_on_get, nullptr, {}};
    // The object is registered before the name is requested and the watcher is told, so it is
    // already there when a host first asks. The weak reference lets the icon die while registered.
    icon->object =
        g_dbus_connection_register_object(conn, TraykItemPath, node->interfaces[0], &vtable,
                                          new TrayIconRef(icon), tray_free_ref, &err);
    if (!icon->object) return fail(fmt::format("no system tray: {}", take_gerror(err)));
    // The serial tells this process's icons apart: process 4321 with serial 2 gives
    // "org.kde.StatusNotifierItem-4321-2".
    const std::string name = fmt::format("org.kde.StatusNotifierItem-{}-{}", getpid(), serial);
    GVariant* owned = g_dbus_connection_call_sync(
        conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", name.c_str(), 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, kDbusTimeoutMs, nullptr, &err);
    if (!owned) return fail(fmt::format("no system tray: {}", take_gerror(err)));
    g_variant_unref(owned);
    GVariant* r = g_dbus_connection_call_sync(
        conn, TraykWatcher, TraykWatcherPath, TraykWatcher, "RegisterStatusNotifierItem",
        g_variant_new("(s)", name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, kDbusTimeoutMs,
        nullptr, &err);
    if (!r) {
        // Either error means that nobody owns the watcher's name, which is a desktop without a
        // tray rather than a failed call, so it gets a message of its own.
        const bool absent = g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                            g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
        if (absent) {
            // This branch does not hand `err` to take_gerror, so it frees it here.
            g_error_free(err);
            return fail(
                "no system tray: the desktop shows no tray icons (no StatusNotifier watcher, "
                "org.kde.StatusNotifierWatcher, on the session bus)");
        }
        return fail(fmt::format("no system tray: {}", take_gerror(err)));
    }
    g_variant_unref(r);
    return {};
}

struct TrayNewArgs {
    // Kept as raw JSON, since `new` reads its members one by one through a second Args that
    // reports errors against them.
    std::optional<Json> options;
    std::optional<Channel> handler;
    void fields(auto& f) { f("options", options), f("handler", handler); }
};

struct TrayIdArgs {
    std::string id;
    void fields(auto& f) { f("id", id); }
};

struct TrayIconArgs {
    Whole<uint32_t> rid;
    // Absent means no image: the setters then clear the icon's pixels.
    std::optional<Whole<uint32_t>> icon;
    void fields(auto& f) { f("rid", rid), f("icon", icon); }
};

struct TrayIconTemplateArgs {
    Whole<uint32_t> rid;
    std::optional<Whole<uint32_t>> icon;
    bool as_template = false;
    void fields(auto& f) { f("rid", rid), f("icon", icon), f("asTemplate", as_template); }
};

struct TrayTemplateArgs {
    Whole<uint32_t> rid;
    bool as_template = false;
    void fields(auto& f) { f("rid", rid), f("asTemplate", as_template); }
};

struct TrayMenuArgs {
    Whole<uint32_t> rid;
    // Raw JSON, because menu_of checks the [rid, kind] pair itself.
    std::optional<Json> menu;
    void fields(auto& f) { f("rid", rid), f("menu", menu); }
};

struct TrayTooltipArgs {
    Whole<uint32_t> rid;
    std::optional<std::string> tooltip;
    void fields(auto& f) { f("rid", rid), f("tooltip", tooltip); }
};

struct TrayTitleArgs {
    Whole<uint32_t> rid;
    std::optional<std::string> title;
    void fields(auto& f) { f("rid", rid), f("title", title); }
};

struct TrayVisibleArgs {
    Whole<uint32_t> rid;
    bool visible = true;
    void fields(auto& f) { f("rid", rid), f("visible", visible); }
};

struct TrayPathArgs {
    Whole<uint32_t> rid;
    std::optional<Path> path;
    void fields(auto& f) { f("rid", rid), f("path", path); }
};

struct TrayLeftArgs {
    Whole<uint32_t> rid;
    bool on_left = true;
    void fields(auto& f) { f("rid", rid), f("onLeft", on_left); }
};

}  // namespace

Trays::Trays(std::shared_ptr<ResourceTable> table, TrayHooks hooks)
    : table_(std::move(table)), hooks_(std::move(hooks)) {}

Trays::~Trays() = default;

// The handlers capture copies of the shared state, the table and the hooks, never `this`, so they
// do not need the Trays object once added. Each call makes its own State, with its own ids and
// loop.
void Trays::add_commands(PluginCommands& out) {
    // The icons by their page's id; the table keeps them alive.
    struct State {
        std::mutex mu;
        // Entries can outlast their icon, so every lookup must lock the reference or test whether
        // it has expired.
        std::map<std::string, std::weak_ptr<Icon>> by_id;
        int serial = 0;
        // Started by the first `new` that gets past the id check, and shared by all later icons.
        std::shared_ptr<Loop> loop;
    };
    auto state = std::make_shared<State>();
    auto table = table_;
    const auto add = [&](const char* name, DeclaredHandler handler) {
        out.push_back({command_name("tray", name), std::move(handler)});
    };
    const auto image_of =
        [table](std::optional<Whole<uint32_t>> rid) -> Result<std::shared_ptr<Image>> {
        // An absent rid is a valid "no image" and gives a null pointer; only a rid that was given
        // can fail.
        if (!rid) return std::shared_ptr<Image>();
        return table->get<Image>(rid->value, "an image");
    };
    const auto menu_of = [table](const Args& a, const char* key,
                                 const Json* v) -> Result<std::optional<uint32_t>> {
        // Absent and null both mean no menu. Otherwise [7, "Menu"] gives 7, [7, "Check"] is
        // refused for its kind, and [4294967296, "Menu"] is a type error because the rid exceeds
        // 32 bits.
        if (!v || v->is_null()) return std::optional<uint32_t>();
        if (!v->is_array() || v->size() != 2 || !(*v)[1].is_string()) {
            return a.type_error(key, *v, "[rid, kind]");
        }
        auto rid = as_u64((*v)[0]);
        if (!rid || *rid > UINT32_MAX) return a.type_error(key, *v, "[rid, kind]");
        const std::string kind = (*v)[1].get<std::string>();
        if (kind != "Menu" && kind != "Submenu") {
            return fail(fmt::format("a tray's menu is a Menu or a Submenu, not a {}", kind));
        }
        (void)TRY(table->get<Resource>(static_cast<uint32_t>(*rid), "a menu"));
        return std::optional<uint32_t>(static_cast<uint32_t>(*rid));
    };
    const auto icon_of = [table](uint32_t rid) { return table->get<Icon>(rid, "a tray icon"); };

    add("new", [state, table, image_of, menu_of, hooks = hooks_](const Call& call) -> Result<Json> {
        const Args args(call, kPluginArgs);
        auto a = TRY(args.read<TrayNewArgs>());
        const Json options = a.options.value_or(Json::object());
        if (!options.is_object()) return args.type_error("options", options, "a map");
        const Args o(call.name, options, kPluginArgs);
        auto icon = std::make_shared<Icon>();
        icon->hooks = hooks;
        icon->handler = a.handler;
        if (auto v = TRY(o.opt_str("title"))) icon->title = *v;
        if (auto v = TRY(o.opt_str("tooltip"))) icon->tooltip = *v;
        if (auto v = TRY(o.opt_str("tempDirPath"))) icon->temp_dir = *v;
        if (auto v = TRY(o.opt_bool("iconAsTemplate"))) icon->as_template = *v;
        if (auto v = TRY(o.opt_bool("menuOnLeftClick"))) icon->menu_on_left = *v;
        // Read second, so it wins when both spellings are given; with neither, the left click
        // opens the menu.
        if (auto v = TRY(o.opt_bool("showMenuOnLeftClick"))) icon->menu_on_left = *v;
        if (const Json* v = o.find("icon")) {
            auto rid = as_u64(*v);
            if (!rid || *rid > UINT32_MAX) return o.type_error("icon", *v, "an image rid");
            icon->image = TRY(image_of(Whole<uint32_t>{static_cast<uint32_t>(*rid)}));
        }
        icon->menu = TRY(menu_of(o, "menu", o.find("menu")));
        int serial = 0;
        std::shared_ptr<Loop> loop;
        {
            std::lock_guard lock(state->mu);
            // Counts attempts, not icons: a refused `new` uses up a number too, so default ids
            // such as "tavro-tray-3" may leave gaps.
            serial = ++state->serial;
            if (auto id = TRY(o.opt_str("id"))) {
                // An id whose icon is gone counts as free; its stale entry is overwritten once the
                // new icon is published.
                if (auto known = state->by_id.find(*id);
                    known != state->by_id.end() && !known->second.expired()) {
                    return fail(fmt::format("a tray icon with the id {} exists", Json(*id).dump()));
                }
                icon->id = *id;
            } else {
                icon->id = fmt::format("tavro-tray-{}", serial);
            }
            if (!state->loop) state->loop = std::make_shared<Loop>();
            loop = state->loop;
        }
        // Runs after the state lock is released, because publishing waits for D-Bus replies and
        // would hold up the other commands that need the map.
        if (auto ok = loop->run<void>([&] { return tray_publish(icon, serial); }); !ok) {
            // Closed on the loop's thread, where its objects live.
            (void)loop->run<void>([&]() -> Status {
                // This is the last strong reference, as the table does not have the icon yet and
                // GDBus holds a weak one, so the reset runs ~Icon right here.
                icon.reset();
                return {};
            });
            return ok.take_error();
        }
        icon->loop = loop;
        // Only a published icon gets a rid, so a failed `new` leaves nothing in the table or the
        // map.
        const uint32_t rid = table->add(icon);
        {
            std::lock_guard lock(state->mu);
            state->by_id[icon->id] = icon;
        }
        return Json::array({rid, icon->id});
    });
    add("get_by_id", with_args([state](TrayIdArgs a) -> Result<Json> {
            std::lock_guard lock(state->mu);
            auto it = state->by_id.find(a.id);
            auto icon = it == state->by_id.end() ? nullptr : it->second.lock();
            // Answers null for an unknown id as well as for one whose icon has been closed.
            return icon ? Json(icon->rid) : Json();
        }));
    add("remove_by_id", with_args([state, table](TrayIdArgs a) -> Result<Json> {
            std::shared_ptr<Icon> icon;
            {
                std::lock_guard lock(state->mu);
                auto it = state->by_id.find(a.id);
                // The strong reference keeps the icon readable through the close below, which runs
                // outside the lock. An expired entry is erased too, but the answer is then false.
                if (it != state->by_id.end()) icon = it->second.lock();
                state->by_id.erase(a.id);
            }
            if (!icon) return Json(false);
            table->close(icon->rid);
            return Json(true);
        }));
    const auto set_image = [](Icon& icon, std::shared_ptr<Image> image) {
        // A null image is allowed and makes IconPixmap an empty list.
        icon.update([&] { icon.image = std::move(image); }, "NewIcon");
    };
    add("set_icon", with_args([icon_of, image_of, set_image](TrayIconArgs a) -> Result<Json> {
            auto icon = TRY(icon_of(a.rid.value));
            set_image(*icon, TRY(image_of(a.icon)));
            return Json();
        }));
    add("set_icon_with_as_template",
        with_args([icon_of, image_of, set_image](TrayIconTemplateArgs a) -> Result<Json> {
            auto icon = TRY(icon_of(a.rid.value));
            // Both lookups come before any change, so a bad image rid leaves the icon as it was.
            auto image = TRY(image_of(a.icon));
            {
                // The inner scope must end before set_image, whose update() locks the same mutex.
                std::lock_guard lock(icon->mu);
                icon->as_template = a.as_template;
            }
            set_image(*icon, std::move(image));
            return Json();
        }));
    // A template icon is macOS's monochrome kind; kept, and drawn in its own colours here.
    add("set_icon_as_template", with_args([icon_of](TrayTemplateArgs a) -> Result<Json> {
            auto icon = TRY(icon_of(a.rid.value));
            std::lock_guard lock(icon->mu);
            icon->as_template = a.as_template;
            return Json();
        }));
    add("set_menu", [icon_of, menu_of](const Call& call) -> Result<Json> {
        const Args args(call, kPluginArgs);
        auto a = TRY(args.read<TrayMenuArgs>());
        auto icon = TRY(icon_of(a.rid.value));
        auto menu = TRY(menu_of(args, "menu", a.menu ? &*a.menu : nullptr));
        // No signal is needed: the menu is not among the item's properties, and clicked() looks it
        // up at each click.
        std::lock_guard lock(icon->mu);
        icon->menu = menu;
        return Json();
    });
    add("set_tooltip", with_args([icon_of](TrayTooltipArgs a) -> Result<Json> {
            auto icon = TRY(icon_of(a.rid.value));
            // An absent tooltip clears the text.
            icon->update([&] { icon->tooltip = a.tooltip.value_or(""); }, "NewToolTip");
            return Json();
        }));
    add("set_title", with_args([icon_of](TrayTitleArgs a) -> Result<Json> {
            auto icon = TRY(icon_of(a.rid.value));
            icon->update([&] { icon->title = a.title.value_or(""); }, "NewTitle");
            return Json();
        }));
    add("set_visible", with_args([icon_of](TrayVisibleArgs a) -> Result<Json> {
            auto icon = TRY(icon_of(a.rid.value));
            // NewStatus carries the new value itself, in the same words that property() gives for
            // Status. A hidden icon stays registered and keeps its rid.
            icon->update([&] { icon->visible = a.visible; }, "NewStatus",
                         g_variant_new("(s)", a.visible ? "Active" : "Passive"));
            return Json();
        }));
    // Icons travel to the desktop as pixels, so no file is ever written there.
    add("set_temp_dir_path", with_args([icon_of](TrayPathArgs a) -> Result<Json> {
            auto icon = TRY(icon_of(a.rid.value));
            std::lock_guard lock(icon->mu);
            icon->temp_dir = a.path.value_or("");
            return Json();
        }));
    add("set_show_menu_on_left_click", with_args([icon_of](TrayLeftArgs a) -> Result<Json> {
            auto icon = TRY(icon_of(a.rid.value));
            std::lock_guard lock(icon->mu);
            // Takes effect at the next left click, since tray_on_call reads the flag each time.
            icon->menu_on_left = a.on_left;
            return Json();
        }));
}

}  // namespace tavro::shell::plugins
