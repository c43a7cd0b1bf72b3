/*
 * Shows desktop notifications and routes what the user does with them back to the pages. A page's
 * command is read into a request, sent to the D-Bus notification service, and recorded under the
 * id in the service's reply. A filter on the same connection later matches incoming signals to
 * those records by id and sender: a click presents the window and emits an event there, another
 * action goes to registered listeners, and a close drops the record. The records are shared by
 * command callers and GDBus's worker thread under one mutex, which is not held during blocking bus
 * calls, since the worker needs it to get past the filter. A separate path without click tracking
 * prefers the running GApplication.
 */
#include "shell/plugins/notification.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "base/text.hpp"
#include "platform/folders.hpp"
#include "shell/plugins/app_info.hpp"
#include "shell/plugins/gio_util.hpp"

namespace tavro::shell::plugins {

namespace {

// The same string serves as bus name and as interface name in the calls below, and as the
// interface the filter compares.
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// Servers with "body-markup" read the body as markup: page text must not become markup.
bool server_reads_markup(GDBusConnection* bus) {
    // A blocking round trip, made anew for each notification with a body, so a service replaced
    // while the program runs is judged by its own capabilities.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kService, kPath, kService, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
        G_DBUS_CALL_FLAGS_NONE, kDbusTimeoutMs, nullptr, nullptr);
    if (!reply) return true;  // unknown: escaping is the safe side
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(as)", &iter);
    bool markup = false;
    const gchar* cap = nullptr;
    // "&s" lends a pointer into the reply, so the strings are not freed here, and the reply must
    // stay referenced until the loop is done.
    while (g_variant_iter_next(iter, "&s", &cap)) {
        if (g_strcmp0(cap, "body-markup") == 0) markup = true;
    }
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    return markup;
}

// The body as the service shows it: escaped for servers that read markup.
std::string shown_body(GDBusConnection* bus, const std::string& body) {
    // An empty body needs no escaping, which saves the capability call.
    if (body.empty() || !server_reads_markup(bus)) return body;
    // For a server with markup, "a < b" is sent as "a &lt; b" and shown as typed. Without markup
    // the same escaping would show up literally, hence the check first.
    gchar* escaped = g_markup_escape_text(body.c_str(), -1);
    std::string out = escaped;
    g_free(escaped);
    return out;
}

// The Notify call's arguments; with `clickable`, a default action that the service sends back as
// ActionInvoked when the notification is clicked.
GVariant* notify_params(const std::string& title, const std::string& body, bool clickable,
                        const std::vector<std::pair<std::string, std::string>>& more = {}) {
    // Both builders live on the stack and are consumed by g_variant_new below, so they need no
    // clearing. The returned variant is floating: the call or message it is handed to takes
    // ownership.
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(platform::kAppIdentifier));
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // Actions are a flat list of id and label in turn. A clickable notification with one more
    // action ("reply", "Reply") yields ["default", "Open", "reply", "Reply"]. The id "default" is
    // what on_signal later takes for a click on the notification itself.
    if (clickable) {
        g_variant_builder_add(&actions, "s", "default");
        g_variant_builder_add(&actions, "s", "Open");
    }
    for (const auto& [id, label] : more) {
        g_variant_builder_add(&actions, "s", id.c_str());
        g_variant_builder_add(&actions, "s", label.c_str());
    }
    // The 0 means that no earlier notification is replaced, so each call gets its own; the -1
    // leaves the display time to the service.
    return g_variant_new("(susssasa{sv}i)", kAppName.c_str(), 0u, platform::kAppIdentifier,
                         title.c_str(), body.c_str(), &actions, &hints, -1);
}

// Shows a notification without a click action and keeps no record of it: the returned id is
// dropped, so it does not appear among the active ones and cannot be removed through them.
Status notify_over_dbus(const std::string& title, const std::string& body) {
    std::string error;
    GDBusConnection* bus = session_bus(error);
    if (!bus) return fail(fmt::format("failed to show the notification: {}", error));
    GError* err = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kService, kPath, kService, "Notify",
        notify_params(title, shown_body(bus, body), false), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, kDbusTimeoutMs, nullptr, &err);
    // session_bus hands over a reference, which is given back before the result is looked at, so
    // both outcomes release it.
    g_object_unref(bus);
    if (!reply) return fail(fmt::format("failed to show the notification: {}", take_gerror(err)));
    g_variant_unref(reply);
    return {};
}

}  // namespace

// Uses the process's GApplication when it is registered and is the primary instance; otherwise it
// calls the service directly. Through GApplication no delivery result comes back, so that path
// reports success once the notification is handed over.
Status send_notification(const std::string& title_in, const std::string& body_in) {
    // D-Bus strings must be valid UTF-8.
    const std::string title = text::utf8_lossy(title_in);
    // The body stays plain text here; escaping for markup happens only on the direct path, in
    // shown_body.
    const std::string body = text::utf8_lossy(body_in);
    GApplication* app = g_application_get_default();
    if (app && g_application_get_is_registered(app) && !g_application_get_is_remote(app)) {
        GNotification* n = g_notification_new(title.c_str());
        if (!body.empty()) g_notification_set_body(n, body.c_str());
        // With no id given, a later notification does not replace this one.
        g_application_send_notification(app, nullptr, n);
        g_object_unref(n);
        return {};
    }
    return notify_over_dbus(title, body);
}

// What the message filter shares with the plugin. The filter runs on GDBus's worker thread and
// may outlive the plugin on the shared connection: `bus` and `hooks` are cleared, under `mu`,
// when the plugin goes.
struct NotificationClicks::State {
    // Where a click leads: the page label to present and the data to emit there. Kept only for
    // clickable notifications, and used up by the first click.
    struct Target {
        std::string sender;  // the unique name of the service that showed it
        std::string label;
        Json extra;
    };
    // Bounds `targets` for services that do not report closing.
    static constexpr size_t kMaxTargets = 64;
    // Shown notifications not closed yet, by the service's id.
    struct Shown {
        std::string sender;
        Json page_id;
        std::string title, body;
    };
    // Holds clickable and other notifications alike, keyed by the service's id, while pages see
    // and use `page_id`. An action does not remove an entry; a close signal, remove() or the size
    // limit in show() does.
    std::map<uint32_t, Shown> shown;
    // Event name and the channel to send it on. The same pair registered twice is told twice.
    std::vector<std::pair<std::string, Channel>> listeners;

    // Guards the fields of this struct. It is not recursive, and on_signal holds it while calling
    // the hooks, the event bus and the channels, so none of these may call back into
    // NotificationClicks on the same thread.
    std::mutex mu;
    EventBus* bus = nullptr;
    NotificationHooks hooks;
    std::map<uint32_t, Target> targets;
    std::deque<uint32_t> order;  // oldest first, to forget the oldest beyond kMaxTargets
    // An owned reference to the connection that carries the filter; `filter_id` has meaning only
    // together with it. Null until the first show().
    GDBusConnection* watched = nullptr;
    guint filter_id = 0;

    // Keeps `targets` and `order` in step: an id is in both or in neither. Unknown ids do nothing.
    // The caller holds `mu`.
    void forget(uint32_t id) {
        targets.erase(id);
        std::erase(order, id);
    }

    void remember(uint32_t id, Target target) {
        // The service may use an id again. Dropping the old entry first keeps the id from standing
        // twice in `order` and makes it the newest.
        forget(id);
        targets.emplace(id, std::move(target));
        order.push_back(id);
        // After the 65th target `order` holds 65 ids, so the front one is dropped from both
        // containers and 64 remain.
        while (order.size() > kMaxTargets) {
            targets.erase(order.front());
            order.pop_front();
        }
    }

    // A signal from the notification service: a click on one of ours hands its target on once.
    void on_signal(const std::string& sender, const std::string& member, GVariant* body) {
        // The type is checked before unpacking, because g_variant_get with a format that does not
        // fit the value is a programming error in GLib.
        if (member == "ActionInvoked" && body &&
            g_variant_is_of_type(body, G_VARIANT_TYPE("(us)"))) {
            guint32 id = 0;
            const gchar* action = nullptr;
            // `action` points into the body and stays valid only as long as the message does.
            g_variant_get(body, "(u&s)", &id, &action);
            std::lock_guard lock(mu);
            // A button rather than the notification itself: listeners are told, with the page's
            // own id. No window is presented and the entry stays, so a second action is heard as
            // well.
            if (g_strcmp0(action, "default") != 0) {
                auto s = shown.find(id);
                // Ids are only unique within one service. One that restarts has a new unique name
                // and may count from the start again, so an equal id from another sender is not
                // ours.
                if (s == shown.end() || s->second.sender != sender) return;
                const Json heard = {{"actionId", action},
                                    {"notification",
                                     {{"id", s->second.page_id},
                                      {"title", s->second.title},
                                      {"body", s->second.body}}}};
                for (const auto& [event, channel] : listeners) {
                    if (event == "actionPerformed") channel.send(heard);
                }
                return;
            }
            auto it = targets.find(id);
            if (it == targets.end() || it->second.sender != sender) return;
            // Moved out before forget(), which erases the entry `it` points to. Forgetting first
            // also makes a repeated signal for the same id find nothing.
            Target target = std::move(it->second);
            forget(id);
            // The window is presented before the event is emitted. Both are skipped once the
            // destructor has cleared them.
            if (hooks.present) hooks.present(target.label);
            if (bus) bus->emit_to(target.label, kNotificationClickedEvent, target.extra);
        } else if (member == "NotificationClosed" && body &&
                   g_variant_is_of_type(body, G_VARIANT_TYPE("(uu)"))) {
            // `reason` is read because the signature has two values; every reason ends the record
            // alike.
            guint32 id = 0, reason = 0;
            g_variant_get(body, "(uu)", &id, &reason);
            std::lock_guard lock(mu);
            auto it = targets.find(id);
            // The two maps are checked separately, since an id may be in just one: a notification
            // that is not clickable has no target, and a clicked one has already lost it.
            if (it != targets.end() && it->second.sender == sender) forget(id);
            auto s = shown.find(id);
            if (s != shown.end() && s->second.sender == sender) shown.erase(s);
        }
    }
};

namespace {

using ClickState = std::shared_ptr<NotificationClicks::State>;

// Sees every message on the shared connection, in both directions, so it first narrows to incoming
// signals of the notification interface and path. It always returns the message, because returning
// null would drop it for the connection's other users.
GDBusMessage* click_filter(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                           gpointer data) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL ||
        g_strcmp0(g_dbus_message_get_interface(message), kService) != 0 ||
        g_strcmp0(g_dbus_message_get_path(message), kPath) != 0) {
        return message;
    }
    const gchar* sender = g_dbus_message_get_sender(message);
    const gchar* member = g_dbus_message_get_member(message);
    if (sender && member) {
        (*static_cast<ClickState*>(data))
            ->on_signal(sender, member, g_dbus_message_get_body(message));
    }
    return message;
}

// GDBus calls this when it lets go of the filter; it frees the filter's own shared_ptr, and the
// State goes with the last one.
void free_click_state(gpointer data) {
    delete static_cast<ClickState*>(data);
}

// The service's signals reach this connection: a match rule on the bus and our filter on the
// connection, once per connection.
Status watch_connection(const ClickState& state, GDBusConnection* bus) {
    {
        // The lock ends before the AddMatch call. That call waits for a reply read by the worker
        // thread, which could itself be waiting for `mu` in on_signal.
        std::lock_guard lock(state->mu);
        if (state->watched == bus) return {};
    }
    // The rule names no sender; on_signal compares the sender with the one that answered Notify.
    const std::string rule = fmt::format("type='signal',interface='{}',path='{}'", kService, kPath);
    GError* err = nullptr;
    GVariant* r = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch",
        g_variant_new("(s)", rule.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, kDbusTimeoutMs,
        nullptr, &err);
    if (!r) return fail(fmt::format("failed to show the notification: {}", take_gerror(err)));
    g_variant_unref(r);
    std::lock_guard lock(state->mu);
    // Looked at again, since another thread may have installed the filter while the lock was free.
    // Without this, two filters could run and a button press would be sent twice.
    if (state->watched == bus) return {};
    // The session bus connection has changed: the old filter is taken off while its connection is
    // still referenced, then the new one goes on.
    if (state->watched) {
        g_dbus_connection_remove_filter(state->watched, state->filter_id);
        g_object_unref(state->watched);
    }
    state->watched = G_DBUS_CONNECTION(g_object_ref(bus));
    // The filter gets its own heap copy of the shared_ptr, so the State stays valid for a signal
    // being handled while the plugin goes away.
    state->filter_id =
        g_dbus_connection_add_filter(bus, click_filter, new ClickState(state), free_click_state);
    return {};
}

}  // namespace

NotificationClicks::NotificationClicks(EventBus* bus, NotificationHooks hooks)
    : state_(std::make_shared<State>()) {
    state_->bus = bus;
    state_->hooks = std::move(hooks);
}

// Taking the lock waits for a signal in progress. After this returns, no late one can reach the
// event bus or the hooks, although a filter call already under way may still enter on_signal.
NotificationClicks::~NotificationClicks() {
    std::lock_guard lock(state_->mu);
    state_->bus = nullptr;
    state_->hooks = {};
    state_->targets.clear();
    state_->order.clear();
    if (state_->watched) {
        g_dbus_connection_remove_filter(state_->watched, state_->filter_id);
        g_object_unref(state_->watched);
        state_->watched = nullptr;
    }
}

Status NotificationClicks::notify(const std::string& title, const std::string& body,
                                  const std::string& label, const Json& extra) {
    // The null page id makes show() use the service's id instead, and the empty list adds no
    // actions.
    return show(Request{title, body, label, extra, Json(), {}});
}

// Order matters: the signals are watched before Notify is sent, so those of the new notification
// can arrive, and it is recorded only once the reply has given its id.
Status NotificationClicks::show(Request request) {
    const std::string title = text::utf8_lossy(request.title);
    const std::string body = text::utf8_lossy(request.body);
    for (auto& [id, label] : request.actions) {
        id = text::utf8_lossy(id);
        label = text::utf8_lossy(label);
    }
    // Any object counts, even an empty one; null means a click leads nowhere, though the
    // notification is still listed as shown.
    const bool clickable = request.extra.is_object();
    std::string error;
    GDBusConnection* bus = session_bus(error);
    if (!bus) return fail(fmt::format("failed to show the notification: {}", error));
    if (auto watching = watch_connection(state_, bus); !watching) {
        g_object_unref(bus);
        return watching;
    }
    // The reply names the service's unique name: only its signals count as clicks.
    GDBusMessage* call = g_dbus_message_new_method_call(kService, kPath, kService, "Notify");
    // Sent as a raw message instead of with g_dbus_connection_call_sync, because only the message
    // carries the sender.
    g_dbus_message_set_body(
        call, notify_params(title, shown_body(bus, body), clickable, request.actions));
    GError* err = nullptr;
    GDBusMessage* reply = g_dbus_connection_send_message_with_reply_sync(
        bus, call, G_DBUS_SEND_MESSAGE_FLAGS_NONE, kDbusTimeoutMs, nullptr, nullptr, &err);
    g_object_unref(call);
    g_object_unref(bus);
    // A D-Bus error comes back here as an ordinary reply message. Turning it into `err` lets both
    // kinds of failure take the same way out below.
    if (reply && g_dbus_message_to_gerror(reply, &err)) {
        g_object_unref(reply);
        reply = nullptr;
    }
    if (!reply) return fail(fmt::format("failed to show the notification: {}", take_gerror(err)));
    // `values` and `sender` belong to the reply, so it is released only after they are copied into
    // the records.
    GVariant* values = g_dbus_message_get_body(reply);
    const gchar* sender = g_dbus_message_get_sender(reply);
    if (!values || !g_variant_is_of_type(values, G_VARIANT_TYPE("(u)")) || !sender) {
        g_object_unref(reply);
        return fail("failed to show the notification: unexpected reply");
    }
    guint32 id = 0;
    g_variant_get(values, "(u)", &id);
    {
        std::lock_guard lock(state_->mu);
        if (clickable) state_->remember(id, State::Target{sender, request.label, request.extra});
        // Recorded even without a click target, so that active() and remove() know it. A null page
        // id becomes the service's: with id 12 the page sees 12. An id used again overwrites its
        // old entry.
        state_->shown[id] = State::Shown{
            sender, request.page_id.is_null() ? Json(id) : request.page_id, title, body};
        // A service that never says it closed them must not grow the list without end.
        while (state_->shown.size() > 256) state_->shown.erase(state_->shown.begin());
    }
    g_object_unref(reply);
    return {};
}

// Lists the page's ids, not the service's, in the form that remove() accepts back.
Json NotificationClicks::active() {
    std::lock_guard lock(state_->mu);
    Json list = Json::array();
    for (const auto& [id, s] : state_->shown) {
        list.push_back({{"id", s.page_id}, {"title", s.title}, {"body", s.body}});
    }
    return list;
}

// Closes the shown notifications whose page id is in the array. Entries may be bare ids or objects
// with an "id": [{"id": 7}, 8] closes 7 and 8. Ids that match nothing are passed over.
Status NotificationClicks::remove(const Json& page_ids) {
    std::vector<uint32_t> ids;
    {
        std::lock_guard lock(state_->mu);
        for (const auto& wanted : page_ids) {
            const Json key = wanted.is_object() && wanted.contains("id") ? wanted["id"] : wanted;
            // The scan goes on after a match, because pages choose these ids and several
            // notifications may share one.
            for (auto it = state_->shown.begin(); it != state_->shown.end();) {
                if (it->second.page_id == key) {
                    ids.push_back(it->first);
                    // The entry goes before the service is asked, so it is no longer listed even
                    // if closing fails. Its click target stays until the service reports the
                    // close.
                    it = state_->shown.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
    // Nothing matched counts as success, without touching the bus.
    if (ids.empty()) return {};
    std::string error;
    GDBusConnection* bus = session_bus(error);
    if (!bus) return fail(fmt::format("failed to close the notification: {}", error));
    // Starts as success and keeps the first failure. The remaining ids are still tried, and the
    // errors of later failures are just freed.
    Status out;
    for (uint32_t id : ids) {
        GError* err = nullptr;
        GVariant* r = g_dbus_connection_call_sync(
            bus, kService, kPath, kService, "CloseNotification", g_variant_new("(u)", id), nullptr,
            G_DBUS_CALL_FLAGS_NONE, kDbusTimeoutMs, nullptr, &err);
        if (r) {
            g_variant_unref(r);
        } else if (out) {
            out = fail(fmt::format("failed to close the notification: {}", take_gerror(err)));
        } else {
            g_error_free(err);
        }
    }
    g_object_unref(bus);
    return out;
}

void NotificationClicks::listen(std::string event, Channel handler) {
    std::lock_guard lock(state_->mu);
    // Pages that left take their listeners with them.
    std::erase_if(state_->listeners, [](const auto& l) { return !l.second.connected(); });
    state_->listeners.emplace_back(std::move(event), std::move(handler));
}

namespace {

// A page's notification as it comes in. The optional fields tell a missing value from a given one,
// and show_one decides what a missing one means.
struct NotifyArgs {
    std::string title;
    std::optional<std::string> body;
    std::optional<Json> extra;
    std::optional<Json> id;
    std::optional<std::string> action_type;
    void fields(auto& f) {
        f("title", title), f("body", body), f("extra", extra), f("id", id),
            f("actionTypeId", action_type);
    }
};

// The list is read as plain Json, so the handlers that use it check for an array themselves.
struct NoteListArgs {
    Json notifications;
    void fields(auto& f) { f("notifications", notifications); }
};

struct NoteChannelIdArgs {
    std::string id;
    void fields(auto& f) { f("id", id); }
};

struct NoteChannelArgs {
    std::string id;
    std::string name;
    void fields(auto& f) { f("id", id), f("name", name); }
};

struct NoteListenerArgs {
    std::string event;
    Channel handler;
    void fields(auto& f) { f("event", event), f("handler", handler); }
};

// What the pages registered: action types and channels (a channel only groups notifications on
// other systems; here it is kept and listed).
struct NoteRegistered {
    std::mutex mu;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> action_types;
    std::map<std::string, Json> channels;
};

}  // namespace

// The handlers hold `clicks` and `registered` by shared_ptr, so both live as long as any handler
// does.
void add_notification_commands(PluginCommands& out, std::shared_ptr<NotificationClicks> clicks) {
    const auto add = [&](const char* name, PluginHandler handler) {
        out.push_back({command_name("notification", name), std::move(handler)});
    };
    // Commands with a fixed answer, whatever their arguments. The permission ones always say
    // granted, so pages go straight on to showing.
    auto constant = [&](const char* name, Json value) {
        add(name, [value](const Call&) -> Result<Json> { return value; });
    };
    auto registered = std::make_shared<NoteRegistered>();
    constant("is_permission_granted", true);
    constant("request_permission", "granted");
    constant("permission_state", "granted");
    constant("check_permissions", "granted");
    // Nothing is ever scheduled for later: every notification shows when asked.
    constant("get_pending", Json::array());

    // One notification: the fields themselves, or wrapped in `options`.
    const auto show_one = [clicks, registered](const Call& call, const Args& args) -> Status {
        const Json* options = args.find("options");
        if (options && !options->is_object()) {
            return args.type_error("options", *options, "a map");
        }
        // The new Args keeps the command's name while reading from the inner map.
        const Args fields = options ? Args(call.name, *options, kPluginArgs) : args;
        auto a = TRY(fields.read<NotifyArgs>());
        NotificationClicks::Request r;
        r.title = a.title;
        r.body = a.body.value_or("");
        // The label is where a click leads: the calling page, or "main" for a call without a
        // connection.
        r.label = call.connection ? call.connection->label() : "main";
        // An explicit null counts as no extra, so the notification is not made clickable by it.
        if (a.extra && !a.extra->is_null()) {
            if (!a.extra->is_object()) return fields.type_error("extra", *a.extra, "a map");
            r.extra = *a.extra;
        }
        if (a.id) r.page_id = *a.id;
        if (a.action_type) {
            // The actions are copied under the lock, so registering the type anew later does not
            // change this request. An unknown type fails before anything is shown.
            std::lock_guard lock(registered->mu);
            auto it = registered->action_types.find(*a.action_type);
            if (it == registered->action_types.end()) {
                return fail(
                    fmt::format("no action type {} is registered", Json(*a.action_type).dump()));
            }
            r.actions = it->second;
        }
        return clicks->show(std::move(r));
    };
    for (const char* name : {"notify", "show"}) {
        add(name, [show_one](const Call& call) -> Result<Json> {
            if (auto ok = show_one(call, Args(call, kPluginArgs)); !ok) return ok.take_error();
            return Json();
        });
    }
    add("batch", [show_one](const Call& call) -> Result<Json> {
        const Args args(call, kPluginArgs);
        auto a = TRY(args.read<NoteListArgs>());
        if (!a.notifications.is_array()) {
            return args.type_error("notifications", a.notifications, "a sequence");
        }
        // Each entry becomes a call of its own with the same name and connection, so labels and
        // errors come out as for a single notification. The first failure ends the batch: if the
        // third entry is bad, the first two are already shown.
        for (const auto& one : a.notifications) {
            if (!one.is_object()) return args.type_error("notifications", one, "a map");
            Call each;
            each.name = call.name;
            each.payload.json = one;
            each.connection = call.connection;
            if (auto ok = show_one(each, Args(each, kPluginArgs)); !ok) return ok.take_error();
        }
        return Json();
    });
    // With nothing ever pending, there is nothing to cancel.
    add("cancel", with_args([](NoteListArgs a) -> Result<Json> {
            (void)a;
            return Json();
        }));
    add("get_active", [clicks](const Call&) -> Result<Json> { return clicks->active(); });
    add("remove_active", [clicks](const Call& call) -> Result<Json> {
        const Args args(call, kPluginArgs);
        auto a = TRY(args.read<NoteListArgs>());
        if (!a.notifications.is_array()) {
            return args.type_error("notifications", a.notifications, "a sequence");
        }
        if (auto ok = clicks->remove(a.notifications); !ok) return ok.take_error();
        return Json();
    });
    add("register_action_types", [registered](const Call& call) -> Result<Json> {
        const Args args(call, kPluginArgs);
        const Json* types = args.find("types");
        if (!types) return args.missing("types");
        if (!types->is_array()) return args.type_error("types", *types, "a sequence");
        // Everything is read into a local map first, so a bad entry anywhere leaves the registered
        // types as they were.
        std::map<std::string, std::vector<std::pair<std::string, std::string>>> read;
        for (const auto& t : *types) {
            if (!t.is_object() || !t.contains("id") || !t["id"].is_string()) {
                return args.type_error("types", t, "{id, actions}");
            }
            // A type id given twice in one call gathers the actions of both entries, in order.
            auto& actions = read[t["id"].get<std::string>()];
            for (const auto& act : t.value("actions", Json::array())) {
                if (!act.is_object() || !act.contains("id") || !act["id"].is_string()) {
                    return args.type_error("types", act, "{id, title}");
                }
                const std::string id = act["id"].get<std::string>();
                // notify_params uses this id for the click on the notification, and on_signal
                // would send a button with it to the click target instead of the listeners.
                if (id == "default") return fail("the action id \"default\" is the click's own");
                // A missing title falls back to the id, so the button has a label.
                actions.emplace_back(id, act.value("title", id));
            }
        }
        std::lock_guard lock(registered->mu);
        // Replaces the types of the same id and leaves the others registered.
        for (auto& [id, actions] : read) registered->action_types[id] = std::move(actions);
        return Json();
    });
    add("register_listener", with_args([clicks](NoteListenerArgs a) -> Result<Json> {
            clicks->listen(std::move(a.event), std::move(a.handler));
            return Json();
        }));
    add("create_channel", [registered](const Call& call) -> Result<Json> {
        const Args args(call, kPluginArgs);
        auto a = TRY(args.read<NoteChannelArgs>());
        std::lock_guard lock(registered->mu);
        // The whole payload is kept, not just the two fields checked above, so list_channels gives
        // back whatever else the page sent. The same id replaces the earlier channel.
        registered->channels[a.id] = call.payload.json;
        return Json();
    });
    add("delete_channel", with_args([registered](NoteChannelIdArgs a) -> Result<Json> {
            std::lock_guard lock(registered->mu);
            // Erasing an unknown id does nothing and still succeeds.
            registered->channels.erase(a.id);
            return Json();
        }));
    add("list_channels", [registered](const Call&) -> Result<Json> {
        std::lock_guard lock(registered->mu);
        Json list = Json::array();
        // The channels come out sorted by id, not in the order they were created.
        for (const auto& [id, channel] : registered->channels) list.push_back(channel);
        return list;
    });
}

}  // namespace tavro::shell::plugins
