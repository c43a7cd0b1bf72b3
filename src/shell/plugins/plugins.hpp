#pragma once
// The window shell's plugins (all but the event plugin): their shared state and their
// command tables. Each plugin's header lists its commands and what they answer:
//   app_info.hpp (app)        autostart.hpp (autostart)    log_plugin.hpp (log)
//   notification.hpp          opener.hpp (opener)          os_info.hpp (os)
//   path.hpp (path)           process_control.hpp          store.hpp (store)
//   updater.hpp (updater)     window_state.hpp (window-state)
//   resources.hpp (resources) image.hpp (image)            menu.hpp (menu)
//   tray.hpp (tray)
#include <memory>

#include "base/call.hpp"
#include "base/result.hpp"
#include "shell/plugins/image.hpp"
#include "shell/plugins/menu.hpp"
#include "shell/plugins/notification.hpp"
#include "shell/plugins/plugin_common.hpp"
#include "shell/plugins/process_control.hpp"
#include "shell/plugins/resources.hpp"
#include "shell/plugins/store.hpp"
#include "shell/plugins/tray.hpp"
#include "shell/plugins/updater.hpp"
#include "shell/plugins/window_state.hpp"

namespace tavro::shell::plugins {

struct PluginOptions {
    UpdaterSettings updater;
    ProcessHooks process;
    WindowStateHooks window_state;
    NotificationHooks notification;
    TrayHooks tray;
    // Which files `plugin:image|from_path` may read. Unset: none.
    ReadGate image_read_gate;
};

class Plugins : public std::enable_shared_from_this<Plugins> {
  public:
    // `bus` carries the store's change notification; it must outlive the plugins.
    static std::shared_ptr<Plugins> create(EventBus* bus, PluginOptions options = {});
    ~Plugins();

    StoreRegistry& stores() { return stores_; }
    // The pages' menus, which the window shell draws.
    const std::shared_ptr<Menus>& menus() const { return menus_; }

    // Saves every store with unsaved changes. The exit path calls it before the process ends.
    Status flush_all();

    // Every command of these plugins, in registration order. Each handler keeps the plugins
    // alive for as long as the table that holds it.
    PluginCommands commands();

  private:
    Plugins(EventBus* bus, PluginOptions options);
    PluginOptions options_;
    StoreRegistry stores_;
    std::shared_ptr<NotificationClicks> clicks_;
    std::shared_ptr<ResourceTable> resources_;
    std::shared_ptr<Menus> menus_;
    std::shared_ptr<Trays> trays_;
};

}  // namespace tavro::shell::plugins
