// The commands "plugin:window|...": each finds its window (the caller's, or the one named by
// `label`) on the main thread.
#include <gtk/gtk.h>

#include <fmt/format.h>

#include "base/args.hpp"
#include "shell/router.hpp"
#include "shell/window_shell_internal.hpp"

namespace tavro::shell {

namespace {

// A window's label as a command names it. The one argument text of its own: it has always
// named no command.
struct WindowLabel {
    std::string text;
};

// Writes out only once the value is known to be a string, so a failed read does not change it.
Status read_arg(const Args& a, const char* key, WindowLabel& out) {
    const Json* v = TRY(a.required(key));
    if (!v->is_string()) return fail("invalid args `label`: expected a string");
    out.text = v->get<std::string>();
    return {};
}

// The window a command acts on: `label`, else the caller's.
struct WindowTargetArgs {
    // When empty, add_view_command falls back to the label of the calling connection.
    std::optional<WindowLabel> label;
    void fields(auto& f) { f("label", label); }
};

struct WindowValueArgs {
    std::string value;
    void fields(auto& f) { f("value", value); }
};

// A point on the screen, in physical pixels.
struct PointArgs {
    // Kept as raw Json so that monitor_from_point can check each coordinate itself and name the
    // offending one in its type error.
    Json x, y;
    void fields(auto& f) { f("x", x), f("y", y); }
};

// A window command's `value`, read once its window is found.
Result<std::string> value_arg(const Call& call) {
    // A second pass over the same call: add_view_command has already read the label. A call with
    // both an unknown window and a bad value therefore fails with the window error.
    auto a = TRY(Args(call, kWindowArgs).read<WindowValueArgs>());
    return std::move(a.value);
}

}  // namespace

// Prefixes the name, so "show" is registered as "plugin:window|show", and leaves finding the
// window to add_view_command.
void WindowShell::add_window_command(const std::string& name, WindowOp op) {
    add_view_command("plugin:window|" + name, std::move(op));
}

// Wraps an operation in a router command that works out the target label, finds that window and
// only then runs the operation. The handler holds a weak pointer, so a registered command does not
// keep the shell alive. A shared_ptr must already own the shell when this is called, since
// weak_from_this gives an empty pointer before that.
void WindowShell::add_view_command(const std::string& full_name, WindowOp op) {
    std::weak_ptr<WindowShell> weak = weak_from_this();
    router_.add_plugin_command(
        full_name, [weak, op = std::move(op)](const Call& call) -> Result<Json> {
            auto target = TRY(Args(call, kWindowArgs).read<WindowTargetArgs>());
            // A call from "main" naming "settings" acts on settings, and without a label on main.
            // A call with neither label nor connection looks up the empty label.
            const std::string label = target.label      ? target.label->text
                                      : call.connection ? call.connection->label()
                                                        : "";
            // The call is captured by reference, so this lambda must have finished before the
            // handler returns. The operation and the label are copied.
            return with_shell<Json>(weak, [op, label, &call](WindowShell& self) -> Result<Json> {
                Win* w = self.find(label);
                if (!w) return fail(fmt::format("window not found: {}", label));
                return op(self, *w, call);
            });
        });
}

// Describes a monitor in physical pixels. GDK reports logical ones, so sizes and positions are
// multiplied by the monitor's whole-number scale: 1920 x 1080 at scale 2 is reported as 3840 x
// 2160. A null monitor gives JSON null, so callers may pass on whatever GDK returned.
Json WindowShell::monitor_json(GdkMonitor* m) {
    if (!m) return nullptr;
    GdkRectangle g, wa;
    gdk_monitor_get_geometry(m, &g);
    gdk_monitor_get_workarea(m, &wa);
    const int s = gdk_monitor_get_scale_factor(m);
    const char* model = gdk_monitor_get_model(m);
    // GDK may not know the model; the name is then null rather than an empty text.
    return Json{{"name", model ? Json(model) : Json(nullptr)},
                {"size", {{"width", g.width * s}, {"height", g.height * s}}},
                {"position", {{"x", g.x * s}, {"y", g.y * s}}},
                {"workArea",
                 {{"position", {{"x", wa.x * s}, {"y", wa.y * s}}},
                  {"size", {{"width", wa.width * s}, {"height", wa.height * s}}}}},
                {"scaleFactor", s}};
}

// Each operation receives its window already found, so an unknown label fails before any code
// below runs. Commands that only act answer JSON null. GTK measures in logical pixels, which is
// why the sizes and positions below are multiplied by the window's scale before they are returned.
void WindowShell::register_window_plugin() {
    using S = WindowShell;
    add_window_command("show", [](S& s, Win& w, const Call&) -> Result<Json> {
        s.show(w);
        return Json(nullptr);
    });
    add_window_command("hide", [](S&, Win& w, const Call&) -> Result<Json> {
        gtk_widget_hide(GTK_WIDGET(w.window));
        return Json(nullptr);
    });
    // Goes through request_close, whereas "destroy" below calls destroy directly.
    add_window_command("close", [](S& s, Win& w, const Call&) -> Result<Json> {
        s.request_close(w);
        return Json(nullptr);
    });
    add_window_command("destroy", [](S& s, Win& w, const Call&) -> Result<Json> {
        // The settings window goes down together with the main one, and before it. Destroying any
        // other window affects that window alone.
        if (w.is_main) {
            if (Win* settings = s.find("settings")) s.destroy(*settings);
        }
        s.destroy(w);
        return Json(nullptr);
    });
    // The theme's background, as a CSS colour text: what a window shows where its page is
    // transparent and before it has drawn. The main window's also paints windows opened later.
    add_window_command("set_background_color", [](S& s, Win& w, const Call& c) -> Result<Json> {
        auto text = TRY(value_arg(c));
        GdkRGBA colour;
        // Takes the forms GDK parses, such as "red", "#102030" or "rgba(16,32,48,0.5)". The
        // rejected text is dumped as JSON in the error, which quotes and escapes it.
        if (!gdk_rgba_parse(&colour, text.c_str())) {
            return fail(fmt::format("invalid colour {}", Json(text).dump()));
        }
        // The two conditions are independent: a see-through main window still records the colour
        // for later windows but is not painted itself.
        if (w.is_main) s.app_background_ = colour;
        if (!w.see_through) s.paint_background(w, colour);
        return Json(nullptr);
    });
    add_window_command("set_title", [](S&, Win& w, const Call& c) -> Result<Json> {
        auto title = TRY(value_arg(c));
        gtk_window_set_title(w.window, title.c_str());
        return Json(nullptr);
    });
    add_window_command("title", [](S&, Win& w, const Call&) -> Result<Json> {
        const char* t = gtk_window_get_title(w.window);
        // GTK returns null for a window without a title, and a std::string or Json text must not
        // be built from null.
        return Json(t ? t : "");
    });
    add_window_command("minimize", [](S&, Win& w, const Call&) -> Result<Json> {
        gtk_window_iconify(w.window);
        return Json(nullptr);
    });
    add_window_command("unminimize", [](S&, Win& w, const Call&) -> Result<Json> {
        gtk_window_deiconify(w.window);
        return Json(nullptr);
    });
    add_window_command("maximize", [](S&, Win& w, const Call&) -> Result<Json> {
        // A window of fixed size stays as it is, and the command still answers null instead of an
        // error.
        if (w.resizable) gtk_window_maximize(w.window);
        return Json(nullptr);
    });
    add_window_command("unmaximize", [](S&, Win& w, const Call&) -> Result<Json> {
        gtk_window_unmaximize(w.window);
        return Json(nullptr);
    });
    for (const char* name : {"toggle_maximize", "internal_toggle_maximize"}) {
        add_window_command(name, [](S&, Win& w, const Call&) -> Result<Json> {
            // Either the shell's own flag or GTK's state counts as maximized. Restoring does not
            // depend on resizable, so a fixed-size window that got maximized some other way can
            // still be restored.
            if (w.maximized || gtk_window_is_maximized(w.window)) {
                gtk_window_unmaximize(w.window);
            } else if (w.resizable) {
                gtk_window_maximize(w.window);
            }
            return Json(nullptr);
        });
    }
    add_window_command("is_maximized", [](S&, Win& w, const Call&) -> Result<Json> {
        return Json(w.maximized || gtk_window_is_maximized(w.window));
    });
    // GTK 3's GtkWindow has no getter for the minimized and fullscreen states, so the fields kept
    // in Win answer for both.
    add_window_command("is_minimized",
                       [](S&, Win& w, const Call&) -> Result<Json> { return Json(w.minimized); });
    add_window_command("is_fullscreen",
                       [](S&, Win& w, const Call&) -> Result<Json> { return Json(w.fullscreen); });
    add_window_command("is_focused", [](S&, Win& w, const Call&) -> Result<Json> {
        // gboolean is an int: without the cast the page would receive 1 or 0 instead of true or
        // false.
        return Json(static_cast<bool>(gtk_window_is_active(w.window)));
    });
    add_window_command("is_visible", [](S&, Win& w, const Call&) -> Result<Json> {
        return Json(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w.window))));
    });
    add_window_command("is_decorated", [](S&, Win& w, const Call&) -> Result<Json> {
        return Json(static_cast<bool>(gtk_window_get_decorated(w.window)));
    });
    add_window_command("is_resizable",
                       [](S&, Win& w, const Call&) -> Result<Json> { return Json(w.resizable); });
    // These answer true for any window that is found; an unknown label still fails in
    // add_view_command.
    for (const char* name : {"is_closable", "is_minimizable", "is_maximizable", "is_enabled"}) {
        add_window_command(name, [](S&, Win&, const Call&) -> Result<Json> { return Json(true); });
    }
    add_window_command("is_always_on_top", [](S&, Win& w, const Call&) -> Result<Json> {
        // A window that is not realized has no GdkWindow, and the null check makes that case
        // answer false.
        GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w.window));
        return Json(g && (gdk_window_get_state(g) & GDK_WINDOW_STATE_ABOVE));
    });
    // Both names give the same numbers, taken from gtk_window_get_size. The scaled result is cut
    // to a whole number: a width of 801 at scale 1.25 is 1001.25 and is returned as 1001.
    for (const char* name : {"inner_size", "outer_size"}) {
        add_window_command(name, [](S& s, Win& w, const Call&) -> Result<Json> {
            int width = 0, height = 0;
            gtk_window_get_size(w.window, &width, &height);
            const double k = s.scale(w);
            return Json{{"width", static_cast<int>(width * k)},
                        {"height", static_cast<int>(height * k)}};
        });
    }
    // Inner and outer positions are the same value here too. The cast cuts toward zero, so -3 at
    // scale 1.5 gives -4, not -5.
    for (const char* name : {"inner_position", "outer_position"}) {
        add_window_command(name, [](S& s, Win& w, const Call&) -> Result<Json> {
            int x = 0, y = 0;
            gtk_window_get_position(w.window, &x, &y);
            const double k = s.scale(w);
            return Json{{"x", static_cast<int>(x * k)}, {"y", static_cast<int>(y * k)}};
        });
    }
    add_window_command("scale_factor",
                       [](S& s, Win& w, const Call&) -> Result<Json> { return Json(s.scale(w)); });
    add_window_command("current_monitor", [](S& s, Win& w, const Call&) -> Result<Json> {
        return s.monitor_json(s.monitor_of(w));
    });
    add_window_command("primary_monitor", [](S& s, Win& w, const Call&) -> Result<Json> {
        // GDK returns null when no monitor is set as primary; monitor_json turns that into a null
        // answer.
        return s.monitor_json(
            gdk_display_get_primary_monitor(gtk_widget_get_display(GTK_WIDGET(w.window))));
    });
    add_window_command("available_monitors", [](S& s, Win& w, const Call&) -> Result<Json> {
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w.window));
        Json list = Json::array();
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
            list.push_back(s.monitor_json(gdk_display_get_monitor(display, i)));
        }
        return list;
    });
    add_window_command("theme", [](S&, Win&, const Call&) -> Result<Json> {
        // Dark when the application asks for the dark variant or when the theme name ends in
        // "-dark", as "Adwaita-dark" does. The suffix test is case-sensitive.
        gboolean prefer_dark = FALSE;
        gchar* theme = nullptr;
        g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark,
                     "gtk-theme-name", &theme, nullptr);
        const bool dark = prefer_dark || (theme && g_str_has_suffix(theme, "-dark"));
        // g_object_get hands over a copy of the name, which has to be freed here. g_free accepts
        // null, so an unset name needs no check.
        g_free(theme);
        return Json(dark ? "dark" : "light");
    });
    add_window_command("get_all_windows", [](S& s, Win&, const Call&) -> Result<Json> {
        Json labels = Json::array();
        for (const auto& [label, w] : s.windows_) labels.push_back(label);
        return labels;
    });
    add_window_command("cursor_position", [](S& s, Win& w, const Call&) -> Result<Json> {
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w.window));
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
        int x = 0, y = 0;
        // The position is relative to the screen, not to the window. Unlike the window positions
        // above, the scaled values stay fractional.
        gdk_device_get_position(pointer, nullptr, &x, &y);
        const double k = s.scale(w);
        return Json{{"x", x * k}, {"y", y * k}};
    });
    // Finds the first monitor, in GDK's order, whose rectangle holds the point. Each rectangle is
    // converted with that monitor's own scale, because x and y are physical.
    add_window_command("monitor_from_point", [](S& s, Win& w, const Call& c) -> Result<Json> {
        const Args args(c, kWindowArgs);
        auto p = TRY(args.read<PointArgs>());
        // Integers pass as well as fractions, since is_number covers both. The check has to
        // precede get<double>(), which would throw on a text or a null.
        if (!p.x.is_number()) return args.type_error("x", p.x, "f64");
        if (!p.y.is_number()) return args.type_error("y", p.y, "f64");
        const double x = p.x.get<double>(), y = p.y.get<double>();
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w.window));
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
            GdkMonitor* m = gdk_display_get_monitor(display, i);
            GdkRectangle g;
            gdk_monitor_get_geometry(m, &g);
            const int k = gdk_monitor_get_scale_factor(m);
            // Left and top edges belong to the monitor, right and bottom ones do not, so two
            // neighbours do not both claim a shared edge. With g.x 1920, width 1280 and scale 2, x
            // matches from 3840 up to but not including 6400.
            if (x >= g.x * k && x < (g.x + g.width) * k && y >= g.y * k &&
                y < (g.y + g.height) * k) {
                return s.monitor_json(m);
            }
        }
        // A point outside all monitors is no error; the answer is null.
        return Json();
    });
    // An app's activity and a window's scene are Apple platforms' notions: none here.
    for (const char* name : {"activity_name", "scene_identifier"}) {
        add_window_command(name, [](S&, Win&, const Call&) -> Result<Json> { return Json(); });
    }
    add_view_command("plugin:webview|get_all_webviews",
                     [](S& s, Win&, const Call&) -> Result<Json> {
                         Json views = Json::array();
                         for (const auto& [label, win] : s.windows_) {
                             // Entries marked destroyed can still sit in windows_ and are left
                             // out. A window has one web view, which goes by the window's own
                             // label.
                             if (!win->destroyed)
                                 views.push_back({{"label", label}, {"windowLabel", label}});
                         }
                         return views;
                     });
    add_view_command(
        "plugin:webview|webview_position", [](S& s, Win& w, const Call&) -> Result<Json> {
            GtkAllocation a;
            // The allocation is the view's place in its window, in logical pixels. A menu bar
            // drawn above the view shifts it down: a view laid out at y 30 with scale 2 answers
            // 60.
            gtk_widget_get_allocation(GTK_WIDGET(w.view), &a);
            const double k = s.scale(w);
            return Json{{"x", static_cast<int>(a.x * k)}, {"y", static_cast<int>(a.y * k)}};
        });
    add_view_command("plugin:webview|webview_size", [](S& s, Win& w, const Call&) -> Result<Json> {
        GtkAllocation a;
        gtk_widget_get_allocation(GTK_WIDGET(w.view), &a);
        const double k = s.scale(w);
        return Json{{"width", static_cast<int>(a.width * k)},
                    {"height", static_cast<int>(a.height * k)}};
    });
    add_view_command("plugin:webview|internal_toggle_devtools",
                     [](S&, Win& w, const Call&) -> Result<Json> {
                         WebKitSettings* settings = webkit_web_view_get_settings(w.view);
                         // WebKit shows the inspector only while developer extras are enabled, so
                         // they are switched on before it is asked for. The setting stays on after
                         // the inspector is closed.
                         webkit_settings_set_enable_developer_extras(settings, TRUE);
                         WebKitWebInspector* inspector = webkit_web_view_get_inspector(w.view);
                         if (w.inspector_open) {
                             webkit_web_inspector_close(inspector);
                         } else {
                             webkit_web_inspector_show(inspector);
                         }
                         // The flag decides which way the next call goes, so it has to flip on
                         // both paths.
                         w.inspector_open = !w.inspector_open;
                         return Json();
                     });
    add_window_command("set_focus", [](S&, Win& w, const Call&) -> Result<Json> {
        // Presenting does more than move the focus: GTK also shows a hidden window, restores a
        // minimized one and raises it.
        gtk_window_present(w.window);
        return Json(nullptr);
    });
    add_window_command("start_dragging", [](S&, Win& w, const Call&) -> Result<Json> {
        // Only while the button that pressed in the drag region is still down.
        if (w.press.held) {
            // The page's call arrives without an input event, so the button, root position and
            // time come from the recorded press. The window manager needs them to take over the
            // pointer.
            gtk_window_begin_move_drag(w.window, static_cast<gint>(w.press.button),
                                       static_cast<gint>(w.press.x_root),
                                       static_cast<gint>(w.press.y_root), w.press.time);
            // From here the window manager holds the pointer, and the button release may not reach
            // this window. Clearing the flag keeps a later call from starting a move with a stale
            // press.
            w.press.held = false;
        }
        return Json(nullptr);
    });
    add_window_command("start_resize_dragging", [](S&, Win& w, const Call& c) -> Result<Json> {
        auto direction = TRY(value_arg(c));
        const int edge = resize_edge_from_name(direction);
        // A negative edge means the name is unknown. This is checked before the press, so a wrong
        // direction is reported even when no button is down.
        if (edge < 0) return fail(fmt::format("unknown resize direction: {}", direction));
        // Without a held button, or with a fixed-size window, nothing happens and the answer is
        // still null.
        if (w.press.held && w.resizable) {
            gtk_window_begin_resize_drag(
                w.window, static_cast<GdkWindowEdge>(edge), static_cast<gint>(w.press.button),
                static_cast<gint>(w.press.x_root), static_cast<gint>(w.press.y_root), w.press.time);
            w.press.held = false;
        }
        return Json(nullptr);
    });
}

}  // namespace tavro::shell
