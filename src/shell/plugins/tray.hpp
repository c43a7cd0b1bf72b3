#pragma once
// Tray icons as StatusNotifier items on the session bus (org.kde.StatusNotifierItem, registered
// with the desktop's org.kde.StatusNotifierWatcher). A desktop without a watcher has no tray: a
// new icon is refused and says so.
//
// Commands:
//   plugin:tray|new {options?: {id?, icon?: image rid, menu?: [rid, kind], tooltip?, title?,
//     tempDirPath?, iconAsTemplate?, menuOnLeftClick?, showMenuOnLeftClick?}, handler?} -> [rid,
//     id]
//   plugin:tray|get_by_id {id} -> rid or null         plugin:tray|remove_by_id {id} -> bool
//   plugin:tray|set_icon {rid, icon}                   plugin:tray|set_menu {rid, menu}
//   plugin:tray|set_tooltip {rid, tooltip}             plugin:tray|set_title {rid, title}
//   plugin:tray|set_visible {rid, visible}             plugin:tray|set_temp_dir_path {rid, path}
//   plugin:tray|set_icon_as_template {rid, asTemplate} plugin:tray|set_show_menu_on_left_click
//   plugin:tray|set_icon_with_as_template {rid, icon, asTemplate}      {rid, onLeft}
// The desktop's clicks reach the page on `handler`: {type: "Click", id, button: "Left" |
// "Middle" | "Right", buttonState: "Up", position: {x, y}}. With a menu, a right click (or a left
// one, with showMenuOnLeftClick) opens the menu instead.
#include <functional>
#include <memory>

#include "shell/plugins/menu.hpp"
#include "shell/plugins/resources.hpp"

namespace tavro::shell::plugins {

struct TrayHooks {
    // Opens the menu with this rid at the pointer (any thread). Unset: no menu opens.
    std::function<void(uint32_t menu_rid)> popup_menu;
};

class Trays {
  public:
    Trays(std::shared_ptr<ResourceTable> table, TrayHooks hooks);
    ~Trays();
    Trays(const Trays&) = delete;
    Trays& operator=(const Trays&) = delete;

    void add_commands(PluginCommands& out);

    struct Loop;
    struct Icon;

  private:
    std::shared_ptr<ResourceTable> table_;
    TrayHooks hooks_;
};

}  // namespace tavro::shell::plugins
