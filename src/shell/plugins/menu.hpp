#pragma once
// Native menus as data: menus, submenus and their items, made and changed by the pages and held
// by resource id. The window shell draws them as GTK menus (a pop-up, or a window's menu bar) from
// a snapshot; a chosen item sends its id on the channel its page gave when making it.
//
// Commands (`kind`: "Menu", "Submenu", "MenuItem", "Check", "Icon" or "Predefined"; an item is
// named by [rid, kind]):
//   plugin:menu|new {kind, options?, handler?} -> [rid, id]
//     options: {id?, text?, enabled?, checked?, accelerator?, icon?: image rid, item?: predefined
//     name, items?: [an item, or the options of a new one]}
//   plugin:menu|create_default -> [rid, id]        an Edit and a Window submenu
//   plugin:menu|append / prepend {rid, kind, items} -> null
//   plugin:menu|insert {rid, kind, items, position} -> null
//   plugin:menu|remove {rid, kind, item} -> null
//   plugin:menu|remove_at {rid, kind, position} -> [rid, id, kind] or null
//   plugin:menu|items {rid, kind} -> [[rid, id, kind], ...]
//   plugin:menu|get {rid, kind, id} -> [rid, id, kind] or null   (at any depth)
//   plugin:menu|text / set_text {rid, kind, text}
//   plugin:menu|is_enabled / set_enabled {rid, kind, enabled}
//   plugin:menu|is_checked / set_checked {rid, kind, checked}    (Check items)
//   plugin:menu|set_accelerator {rid, kind, accelerator}         ("CmdOrCtrl+Shift+T"; null: none)
//   plugin:menu|set_icon {rid, kind, icon}                       (Icon items; an image rid or null)
//   plugin:menu|set_as_windows_menu_for_nsapp, set_as_help_menu_for_nsapp -> null (macOS's
//     application menus; nothing to do here)
// The window shell adds popup, set_as_app_menu and set_as_window_menu.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/call.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "shell/plugins/image.hpp"
#include "shell/plugins/resources.hpp"

namespace tavro::shell::plugins {

enum class MenuKind { Menu, Submenu, MenuItem, Check, Icon, Predefined };

struct MenuNode;

// What a GTK menu is drawn from: one item and its children, copied out of the model.
struct MenuView {
    uint32_t rid = 0;
    MenuKind kind = MenuKind::MenuItem;
    std::string id, text, predefined;
    bool enabled = true, checked = false;
    std::string accelerator;  // GTK's form ("<Control><Shift>t"); empty: none
    std::shared_ptr<const Image> icon;
    std::vector<MenuView> items;
};

// A menu item that can be chosen and what it does: a page's item sends its id on its channel
// (a check item flips first); a predefined one names its action for the window shell.
class Menus {
  public:
    explicit Menus(std::shared_ptr<ResourceTable> table) : table_(std::move(table)) {}

    // The menu of that rid as data (a Menu or Submenu).
    Result<MenuView> view(uint32_t rid, const std::string& kind) const;
    // The user chose the item `rid`: its page hears of it. False when it is gone.
    bool activate(uint32_t rid);
    // Called (from the thread that changed it) after any change of any menu's content.
    void on_change(std::function<void()> fn);

    // Accelerator text as the pages write it ("CmdOrCtrl+Shift+T") in GTK's form.
    static Result<std::string> gtk_accelerator(const std::string& text);
    static std::optional<MenuKind> kind_of(const std::string& name);
    static const char* kind_name(MenuKind kind);

    void add_commands(PluginCommands& out);

  private:
    Result<std::shared_ptr<MenuNode>> node(uint32_t rid, const std::string& kind) const;
    Result<std::shared_ptr<MenuNode>> make(MenuKind kind, const Json& options,
                                           const std::optional<Channel>& handler, const Args& args,
                                           int depth);
    Result<std::vector<std::shared_ptr<MenuNode>>> read_items(
        const Args& args, const char* key, const std::optional<Channel>& handler);
    void changed();
    // Makes `change` to a node under the lock, then tells of the change.
    template <class F>
    Result<Json> update(F&& change);
    void keep(const std::shared_ptr<MenuNode>& n);
    MenuView view_of(const MenuNode& n) const;

    std::shared_ptr<ResourceTable> table_;
    mutable std::mutex mu_;  // every node's fields
    std::function<void()> on_change_;
    uint32_t next_id_ = 1;
};

}  // namespace tavro::shell::plugins
