// The pages' menus drawn with GTK: pop-ups ("plugin:menu|popup"), a window's menu bar
// ("plugin:menu|set_as_window_menu") and the app's menu bar in every window
// ("plugin:menu|set_as_app_menu"). The menus themselves are data (plugins/menu.hpp); each drawing
// is made afresh from a snapshot, and a menu bar is made again whenever a menu changes.
#include <gtk/gtk.h>

#include <fmt/format.h>

#include "base/args.hpp"
#include "shell/plugins/app_info.hpp"
#include "shell/router.hpp"
#include "shell/window_shell_internal.hpp"

namespace tavro::shell {

namespace {

using plugins::MenuKind;
using plugins::MenuView;

// What a drawn item does when chosen; freed with its widget.
struct ItemAction {
    // Weak pointers: a drawn menu keeps neither the menus nor the shell alive, and choosing an
    // item after they are gone does nothing.
    std::weak_ptr<plugins::Menus> menus;
    std::weak_ptr<WindowShell> shell;
    std::string label;  // the window it was drawn for
    uint32_t rid = 0;
    // Empty for an ordinary item; on_item_activate tells the two sorts apart by this.
    std::string predefined;
};

void free_action(gpointer data, GClosure*) {
    delete static_cast<ItemAction*>(data);
}

// A predefined item acts on its window and its page.
void run_predefined(WindowShell& shell, Win& w, const std::string& what) {
    // Editing names are tried first and passed to WebKit, which applies them to the page's focus
    // and selection. Names match exactly, and one found neither here nor below does nothing.
    static const std::pair<const char*, const char*> kEditing[] = {
        {"Copy", WEBKIT_EDITING_COMMAND_COPY},   {"Cut", WEBKIT_EDITING_COMMAND_CUT},
        {"Paste", WEBKIT_EDITING_COMMAND_PASTE}, {"SelectAll", WEBKIT_EDITING_COMMAND_SELECT_ALL},
        {"Undo", WEBKIT_EDITING_COMMAND_UNDO},   {"Redo", WEBKIT_EDITING_COMMAND_REDO}};
    for (const auto& [name, command] : kEditing) {
        if (what == name) {
            webkit_web_view_execute_editing_command(w.view, command);
            return;
        }
    }
    if (what == "Minimize") {
        gtk_window_iconify(w.window);
    } else if (what == "Maximize") {
        // Works as a toggle, like Fullscreen below. Only maximizing needs a resizable window;
        // restoring does not.
        if (gtk_window_is_maximized(w.window)) {
            gtk_window_unmaximize(w.window);
        } else if (w.resizable) {
            gtk_window_maximize(w.window);
        }
    } else if (what == "Fullscreen") {
        if (w.fullscreen) {
            gtk_window_unfullscreen(w.window);
        } else {
            gtk_window_fullscreen(w.window);
        }
    } else if (what == "Hide") {
        gtk_widget_hide(GTK_WIDGET(w.window));
    } else if (what == "CloseWindow") {
        shell.request_close(w);
    } else if (what == "Quit") {
        // Quitting means asking the main window to close, whichever window the menu was drawn for.
        if (Win* main = shell.find("main")) shell.request_close(*main);
    } else if (what == "About") {
        gtk_show_about_dialog(w.window, "program-name", "Tavro", "version",
                              plugins::kAppVersion.c_str(), "logo-icon-name", "app.tavro.desktop",
                              nullptr);
    }
}

// A predefined item is carried out here on its window; any other is passed by its rid to
// Menus::activate.
void on_item_activate(GtkMenuItem*, gpointer data) {
    const auto* action = static_cast<const ItemAction*>(data);
    if (!action->predefined.empty()) {
        auto shell = action->shell.lock();
        // The window is looked up again by label at the moment of choosing, because it may have
        // gone since the menu was drawn. The locked pointer is declared outside the condition so
        // that the shell lives until run_predefined returns.
        if (Win* w = shell ? shell->find(action->label) : nullptr) {
            run_predefined(*shell, *w, action->predefined);
        }
        return;
    }
    if (auto menus = action->menus.lock()) menus->activate(action->rid);
}

// Declared ahead because draw_items and draw_item call each other to draw nested submenus.
GtkWidget* draw_item(const MenuView& v, const ItemAction& base, GtkAccelGroup* accels);

void draw_items(GtkMenuShell* shell, const MenuView& v, const ItemAction& base,
                GtkAccelGroup* accels) {
    for (const auto& item : v.items) {
        gtk_menu_shell_append(shell, draw_item(item, base, accels));
    }
}

// Builds one item with its action. The base argument is a template holding the pointers and the
// window label; the item's own copy adds its rid. A null accels means a pop-up, where shortcuts
// are displayed but not registered. The returned widget is floating and becomes owned by the menu
// it is appended to.
GtkWidget* draw_item(const MenuView& v, const ItemAction& base, GtkAccelGroup* accels) {
    if (v.kind == MenuKind::Predefined && v.predefined == "Separator") {
        return gtk_separator_menu_item_new();
    }
    GtkWidget* item = nullptr;
    if (v.kind == MenuKind::Check) {
        item = gtk_check_menu_item_new_with_mnemonic(v.text.c_str());
        // Must come before the action is connected: in GTK 3, changing the check state emits
        // "activate", so drawing a checked item would otherwise run its action.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), v.checked);
    } else if (v.kind == MenuKind::Icon && v.icon && v.icon->width > 0) {
        item = gtk_menu_item_new();
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        // g_bytes_new copies the pixels, so the image does not depend on the menu snapshot. The
        // pixels are four bytes each without row padding: a 32 pixel wide icon has rows of 128
        // bytes.
        GBytes* bytes = g_bytes_new(v.icon->rgba.data(), v.icon->rgba.size());
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(
            bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(v.icon->width),
            static_cast<int>(v.icon->height), static_cast<int>(v.icon->width * 4));
        g_bytes_unref(bytes);
        GdkPixbuf* small = gdk_pixbuf_scale_simple(pixbuf, 16, 16, GDK_INTERP_BILINEAR);
        g_object_unref(pixbuf);
        gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(small), FALSE, FALSE, 0);
        // The image widget holds its own reference to the pixbuf, so the local one is released.
        g_object_unref(small);
        GtkWidget* label = gtk_accel_label_new(v.text.c_str());
        gtk_label_set_use_underline(GTK_LABEL(label), TRUE);
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        // Ties the label to the item, so that a shortcut registered on the item appears beside its
        // text.
        gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
        gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(item), box);
    } else {
        item = gtk_menu_item_new_with_mnemonic(v.text.c_str());
    }
    gtk_widget_set_sensitive(item, v.enabled);
    // A submenu takes its children recursively with the same accelerator group. It returns before
    // the action is attached, since opening it is not a choice.
    if (v.kind == MenuKind::Submenu) {
        GtkWidget* sub = gtk_menu_new();
        if (accels) gtk_menu_set_accel_group(GTK_MENU(sub), accels);
        draw_items(GTK_MENU_SHELL(sub), v, base, accels);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
        return item;
    }
    if (!v.accelerator.empty()) {
        guint key = 0;
        GdkModifierType mods{};
        // The key stays 0 for a text GTK cannot parse; the item then has no shortcut but can still
        // be chosen.
        gtk_accelerator_parse(v.accelerator.c_str(), &key, &mods);
        GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
        // The child is an accel label for items made from a mnemonic, but a box for icon items,
        // hence the type check.
        if (key && GTK_IS_ACCEL_LABEL(label)) {
            gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
        }
        // Registering on the group lets the shortcut work while the menu is closed. This applies
        // to menu bars alone, since pop-ups pass no group.
        if (key && accels) {
            gtk_widget_add_accelerator(item, "activate", accels, key, mods, GTK_ACCEL_VISIBLE);
        }
    }
    auto* action = new ItemAction(base);
    action->rid = v.rid;
    action->predefined = v.kind == MenuKind::Predefined ? v.predefined : "";
    // The closure owns the action: GTK calls free_action once the handler is gone, at the latest
    // when the item is destroyed.
    g_signal_connect_data(item, "activate", G_CALLBACK(on_item_activate), action, free_action,
                          GConnectFlags{});
    return item;
}

gboolean destroy_later(gpointer menu) {
    gtk_widget_destroy(GTK_WIDGET(menu));
    return G_SOURCE_REMOVE;
}

// A pop-up goes once it closes, after the chosen item has run.
void on_popup_done(GtkMenuShell* menu, gpointer) {
    // GTK emits "deactivate" before the chosen item's "activate". Destroying the menu right here
    // would free the item's action before it could run.
    g_idle_add(destroy_later, menu);
}

struct PopupArgs {
    plugins::Whole<uint32_t> rid;
    std::string kind;
    std::optional<std::string> window;
    // Raw Json because two shapes are accepted; the pop-up command checks them.
    std::optional<Json> at;
    void fields(auto& f) { f("rid", rid), f("kind", kind), f("window", window), f("at", at); }
};

struct SetMenuArgs {
    plugins::Whole<uint32_t> rid;
    std::string kind;
    std::optional<std::string> window;
    void fields(auto& f) { f("rid", rid), f("kind", kind), f("window", window); }
};

}  // namespace

// Takes over the menu data and redraws the bars when it changes. The redraw is posted to the main
// thread because it touches GTK widgets, and both lambdas hold the shell weakly, so the callback
// does not keep it alive.
void WindowShell::set_menus(std::shared_ptr<plugins::Menus> menus) {
    menus_ = std::move(menus);
    if (!menus_) return;
    std::weak_ptr<WindowShell> weak = weak_from_this();
    menus_->on_change([weak] {
        MainThread::post([weak] {
            if (auto self = weak.lock()) self->redraw_menu_bars();
        });
    });
}

// Draws the menu from a fresh snapshot and opens it over the window's view. An unknown rid or kind
// fails before any widget is made.
Status WindowShell::popup_menu(Win& w, uint32_t rid, const std::string& kind,
                               std::optional<std::pair<double, double>> at) {
    if (!menus_) return fail("menus are not available");
    auto view = TRY(menus_->view(rid, kind));
    ItemAction base{menus_, weak_from_this(), w.label, 0, ""};
    GtkWidget* menu = gtk_menu_new();
    draw_items(GTK_MENU_SHELL(menu), view, base, nullptr);
    gtk_widget_show_all(menu);
    // Attaching makes the window the menu's parent widget.
    gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(w.window), nullptr);
    g_signal_connect(menu, "deactivate", G_CALLBACK(on_popup_done), nullptr);
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w.view));
    if (!gdk_window) {
        // The menu has not been opened, so no "deactivate" will follow and on_popup_done would not
        // clean it up.
        gtk_widget_destroy(menu);
        return fail(fmt::format("window {} is not shown", w.label));
    }
    // At the pointer unless a place is given. The pointer is read against the window: GTK's own
    // "at the pointer" needs an input event, and a page's call comes without one.
    GdkRectangle rect{0, 0, 1, 1};
    if (at) {
        // Measured from the view's own corner and cut to whole pixels: {10.7, 20} opens at (10,
        // 20). With both anchors set to north-west, the menu's top left corner lands on that
        // point.
        rect.x = static_cast<int>(at->first);
        rect.y = static_cast<int>(at->second);
    } else {
        GdkDevice* pointer =
            gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gdk_window)));
        gdk_window_get_device_position(gdk_window, pointer, &rect.x, &rect.y, nullptr);
    }
    gtk_menu_popup_at_rect(GTK_MENU(menu), gdk_window, &rect, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, nullptr);
    return {};
}

// Replaces the window's bar with a fresh one. The window's own menu wins over the app's. The old
// bar and its shortcuts are removed first, so the window ends up without a bar if no menu is
// found.
void WindowShell::draw_menu_bar(Win& w) {
    const std::optional<uint32_t> rid = w.window_menu ? w.window_menu : app_menu_;
    if (w.menubar) {
        gtk_widget_destroy(w.menubar);
        w.menubar = nullptr;
    }
    // The shortcuts must go along with the bar they belong to. Win holds the reference from
    // gtk_accel_group_new, so it is dropped in addition to the window's.
    if (w.accels) {
        gtk_window_remove_accel_group(w.window, w.accels);
        g_object_unref(w.accels);
        w.accels = nullptr;
    }
    if (!rid || !menus_) return;
    // Only the rid is stored, not its kind, so both kinds that can fill a bar are tried.
    auto view = menus_->view(*rid, "Menu");
    if (!view) view = menus_->view(*rid, "Submenu");
    if (!view) return;
    if (!w.box) {
        // The view moves into a column under the bar, once.
        w.box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        GtkWidget* view_widget = GTK_WIDGET(w.view);
        // Removing the view from the window drops the window's reference. This extra one keeps the
        // view, and with it the page, alive until the box holds it.
        g_object_ref(view_widget);
        gtk_container_remove(GTK_CONTAINER(w.window), view_widget);
        gtk_box_pack_end(GTK_BOX(w.box), view_widget, TRUE, TRUE, 0);
        g_object_unref(view_widget);
        gtk_container_add(GTK_CONTAINER(w.window), w.box);
        gtk_widget_show(w.box);
    }
    w.accels = gtk_accel_group_new();
    gtk_window_add_accel_group(w.window, w.accels);
    ItemAction base{menus_, weak_from_this(), w.label, 0, ""};
    w.menubar = gtk_menu_bar_new();
    draw_items(GTK_MENU_SHELL(w.menubar), *view, base, w.accels);
    // The view was packed from the end and the bar goes in at the start without expanding, so the
    // bar sits on top and the view fills the rest.
    gtk_box_pack_start(GTK_BOX(w.box), w.menubar, FALSE, FALSE, 0);
    gtk_widget_show_all(w.menubar);
}

void WindowShell::redraw_menu_bars() {
    for (auto& [label, w] : windows_) {
        // Destroyed windows can still be listed and must not be drawn into. Windows with neither
        // an own nor an app menu are skipped.
        if (!w->destroyed && (w->window_menu || app_menu_)) draw_menu_bar(*w);
    }
}

void WindowShell::register_menu_commands() {
    std::weak_ptr<WindowShell> weak = weak_from_this();
    // The window a menu command names, else the caller's.
    const auto window_of = [](WindowShell& self, const std::optional<std::string>& label,
                              const Call& call) -> Result<Win*> {
        // An explicit label wins, then the caller's window; without a connection the empty name is
        // looked up and reported as not found.
        const std::string name = label ? *label : call.connection ? call.connection->label() : "";
        Win* w = self.find(name);
        if (!w) return fail(fmt::format("window not found: {}", name));
        return w;
    };
    router_.add_plugin_command(
        "plugin:menu|popup", [weak, window_of](const Call& call) -> Result<Json> {
            const Args args(call, kPluginArgs);
            auto a = TRY(args.read<PopupArgs>());
            std::optional<std::pair<double, double>> at;
            if (a.at) {
                // {x, y} in the window's logical pixels, or wrapped as {Logical: {x, y}}.
                const Json& p = a.at->contains("Logical") ? (*a.at)["Logical"] : *a.at;
                // Both {x: 10, y: 20} and {Logical: {x: 10, y: 20}} give (10, 20). A text, a
                // missing coordinate or one that is not a number ends in the type error, which
                // quotes the whole value.
                if (!p.is_object() || !p.contains("x") || !p.contains("y") || !p["x"].is_number() ||
                    !p["y"].is_number()) {
                    return args.type_error("at", *a.at, "a position {x, y}");
                }
                at.emplace(p["x"].get<double>(), p["y"].get<double>());
            }
            // Captures locals by reference, so the lambda has to finish before this handler
            // returns.
            return with_shell<Json>(weak, [&](WindowShell& self) -> Result<Json> {
                Win* w = TRY(window_of(self, a.window, call));
                TRY(self.popup_menu(*w, a.rid.value, a.kind, at));
                return Json();
            });
        });
    // The answer to the page about the menu being replaced: [7, "Menu"] for rid 7, null if none
    // was set.
    const auto previous = [](std::optional<uint32_t> rid) -> Json {
        return rid ? Json::array({*rid, "Menu"}) : Json();
    };
    router_.add_plugin_command(
        "plugin:menu|set_as_window_menu",
        [weak, window_of, previous](const Call& call) -> Result<Json> {
            auto a = TRY(Args(call, kPluginArgs).read<SetMenuArgs>());
            return with_shell<Json>(weak, [&](WindowShell& self) -> Result<Json> {
                Win* w = TRY(window_of(self, a.window, call));
                (void)TRY(self.menus_ ? self.menus_->view(a.rid.value, a.kind)
                                      : Result<plugins::MenuView>(fail("menus are not available")));
                // Reached only after the new menu has been looked up, so a call with an unknown
                // menu leaves the old bar in place. The old rid has to be read before it is
                // overwritten.
                Json before = previous(w->window_menu);
                w->window_menu = a.rid.value;
                self.draw_menu_bar(*w);
                return before;
            });
        });
    router_.add_plugin_command(
        "plugin:menu|set_as_app_menu", [weak, previous](const Call& call) -> Result<Json> {
            auto a = TRY(Args(call, kPluginArgs).read<SetMenuArgs>());
            return with_shell<Json>(weak, [&](WindowShell& self) -> Result<Json> {
                (void)TRY(self.menus_ ? self.menus_->view(a.rid.value, a.kind)
                                      : Result<plugins::MenuView>(fail("menus are not available")));
                Json before = previous(self.app_menu_);
                self.app_menu_ = a.rid.value;
                // Windows with a menu of their own are redrawn too but keep it, because
                // draw_menu_bar prefers theirs.
                self.redraw_menu_bars();
                return before;
            });
        });
}

}  // namespace tavro::shell
