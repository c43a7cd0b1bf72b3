#pragma once
// Desktop notifications. Through the app's GApplication when one is registered, else the
// notification service on the session bus (org.freedesktop.Notifications).
//
// Commands:
//   plugin:notification|is_permission_granted -> true
//   plugin:notification|request_permission -> "granted"
//   plugin:notification|permission_state -> "granted"
//   plugin:notification|notify {title, body?, extra?} or {options: {...}} -> null
//
// A notification with `extra` (a JSON object) goes to the session bus with a default action:
// when the user clicks it, its window is brought forward and that window's pages get the event
// "tavro:notification-clicked" with `extra` as the payload.
#include <functional>
#include <memory>
#include <optional>
#include <string>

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

    // Shows a notification with a default action over the session bus; a click on it brings
    // `label`'s window forward and sends it `extra`.
    Status notify(const std::string& title, const std::string& body, const std::string& label,
                  const Json& extra);

    struct State;

  private:
    std::shared_ptr<State> state_;
};

void add_notification_commands(PluginCommands& out, std::shared_ptr<NotificationClicks> clicks);

}  // namespace tavro::shell::plugins
