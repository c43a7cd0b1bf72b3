#pragma once
// Desktop notifications. Through the app's GApplication when one is registered, else the
// notification service on the session bus (org.freedesktop.Notifications).
//
// Commands:
//   plugin:notification|is_permission_granted -> true
//   plugin:notification|request_permission -> "granted"
//   plugin:notification|permission_state -> "granted"
//   plugin:notification|notify, show {title, body?, extra?, id?, actionTypeId?} or
//     {options: {...}} -> null
//   plugin:notification|batch {notifications: [options, ...]} -> null
//   plugin:notification|get_active -> [{id, title, body}]   (shown and not yet closed)
//   plugin:notification|remove_active {notifications: [{id} or id, ...]} -> null
//   plugin:notification|get_pending -> [], cancel {notifications} -> null (none is scheduled)
//   plugin:notification|check_permissions -> "granted"
//   plugin:notification|create_channel {id, name, ...}, delete_channel {id}, list_channels
//   plugin:notification|register_action_types {types: [{id, actions: [{id, title}]}]} -> null
//   plugin:notification|register_listener {event, handler} -> null: "actionPerformed" hears
//     {actionId, notification: {id, title, body}} when an action of an action type is chosen
//
// A notification with `extra` (a JSON object) goes to the session bus with a default action:
// when the user clicks it, its window is brought forward and that window's pages get the event
// "tavro:notification-clicked" with `extra` as the payload.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/call.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "shell/plugins/plugin_common.hpp"

namespace tavro::shell::plugins {

inline constexpr const char* kNotificationClickedEvent = "tavro:notification-clicked";

struct NotificationHooks {
    // Brings the window with this label forward (any thread). Unset: nothing comes forward.
    std::function<void(const std::string& label)> present;
};

Status send_notification(const std::string& title, const std::string& body);

// Remembers which of our notifications carry a click target, hears the service's clicks on them
// and hands each target on once. Lives as long as the plugins.
class NotificationClicks {
  public:
    // `bus` must outlive this object.
    NotificationClicks(EventBus* bus, NotificationHooks hooks);
    ~NotificationClicks();
    NotificationClicks(const NotificationClicks&) = delete;
    NotificationClicks& operator=(const NotificationClicks&) = delete;

    struct Request {
        std::string title, body;
        std::string label;  // the calling window
        Json extra;         // a click target (an object), or null
        Json page_id;       // the id the page gave, or null
        std::vector<std::pair<std::string, std::string>> actions;  // id, label
    };
    // Shows a notification over the session bus. With a click target, a default action: a click
    // on it brings `label`'s window forward and sends it `extra`.
    Status show(Request request);
    // Shows a notification with a default action; see show().
    Status notify(const std::string& title, const std::string& body, const std::string& label,
                  const Json& extra);
    // The notifications shown and not closed yet, as the pages name them.
    Json active();
    // Closes the shown notifications the page names.
    Status remove(const Json& page_ids);
    void listen(std::string event, Channel handler);

    struct State;

  private:
    std::shared_ptr<State> state_;
};

void add_notification_commands(PluginCommands& out, std::shared_ptr<NotificationClicks> clicks);

}  // namespace tavro::shell::plugins
