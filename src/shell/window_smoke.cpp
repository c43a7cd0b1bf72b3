// Test tooling for the real window, off unless TAVRO_SMOKE_DIR is set (see window_smoke.hpp).
#include "shell/window_smoke.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <set>

#include <fmt/format.h>

#include "config/asset_table.hpp"
#include "shell/window_shell_internal.hpp"

namespace tavro::shell {

namespace {

/** The GDK modifier state of a request's "mods" list ("control", "shift", "alt"). */
guint smoke_modifiers(const Json& request) {
    guint state = 0;
    if (!request.is_object()) return state;
    for (const auto& m : request.value("mods", Json::array())) {
        const std::string mod = m.is_string() ? m.get<std::string>() : "";
        if (mod == "control") state |= GDK_CONTROL_MASK;
        if (mod == "shift") state |= GDK_SHIFT_MASK;
        if (mod == "alt") state |= GDK_MOD1_MASK;
    }
    return state;
}

// One event of `type` from `device` on `window`, filled in by `fill`, delivered to `target` as
// if it came from the server.
template <class Fill>
void synthesize(GtkWidget* target, GdkWindow* window, GdkDevice* device, GdkEventType type,
                Fill&& fill) {
    GdkEvent* e = gdk_event_new(type);
    e->any.window = GDK_WINDOW(g_object_ref(window));
    e->any.send_event = TRUE;
    fill(*e);
    gdk_event_set_device(e, device);
    gtk_widget_event(target, e);
    gdk_event_free(e);
}

// One real key press and release on the window, {key: a GDK key name, mods: [...]}.
void send_key(Win& w, const Json& k) {
    const guint keyval = gdk_keyval_from_name(k.value("key", "").c_str());
    const guint state = smoke_modifiers(k);
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w.window));
    GdkDisplay* display = gdk_window_get_display(gdk_window);
    GdkKeymapKey* keys = nullptr;
    gint n_keys = 0;
    guint16 keycode = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys,
                                          &n_keys) &&
        n_keys > 0) {
        keycode = static_cast<guint16>(keys[0].keycode);
    }
    g_free(keys);
    GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        synthesize(GTK_WIDGET(w.window), gdk_window, keyboard, type, [&](GdkEvent& e) {
            e.key.time = GDK_CURRENT_TIME;
            e.key.state = state;
            e.key.keyval = keyval;
            e.key.hardware_keycode = keycode;
        });
    }
}

// The shell's windows as a test sees them.
Json window_list(WindowShell& shell) {
    Json list = Json::array();
    Win* main = shell.find("main");
    for (const auto& [label, w] : shell.windows()) {
        int width = 0, height = 0;
        gtk_window_get_size(w->window, &width, &height);
        GtkWindow* owner = gtk_window_get_transient_for(w->window);
        const char* uri = webkit_web_view_get_uri(w->view);
        // Shown is what the app asked for; mapped is the X server's answer, which the real
        // pointer (hover) needs.
        GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w->window));
        const bool mapped = gdk_window && gtk_widget_get_visible(GTK_WIDGET(w->window)) &&
                            !(gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_WITHDRAWN);
        list.push_back(
            Json{{"label", label},
                 {"uri", uri ? uri : ""},
                 {"title", gtk_window_get_title(w->window) ? gtk_window_get_title(w->window) : ""},
                 {"visible", static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w->window)))},
                 {"mapped", mapped},
                 {"decorated", static_cast<bool>(gtk_window_get_decorated(w->window))},
                 {"keep_above", w->keep_above},
                 {"owner", owner && owner == (main ? main->window : nullptr) ? "main" : ""},
                 {"width", width},
                 {"height", height}});
    }
    return list;
}

Status screenshot(WindowShell& shell, const std::filesystem::path& artifacts,
                  const std::string& name, const std::string& label, std::string& path_out) {
    Win* w = shell.find(label);
    if (!w) return fail("no window " + label);
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w->window));
    if (!gdk_window) return fail("the window is not realized");
    const int width = gdk_window_get_width(gdk_window), height = gdk_window_get_height(gdk_window);
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk_window, 0, 0, width, height);
    if (!pixbuf) return fail("cannot read the window's pixels");
    std::error_code ec;
    std::filesystem::create_directories(artifacts, ec);
    const auto path = artifacts / (name + ".png");
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        std::string text = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        return fail(text);
    }
    path_out = path.string();
    return {};
}

// A file of `folder` by its plain name (no folders, no leading dot), or 404.
void serve_file(const std::filesystem::path& folder, const std::string& name,
                const WebviewTransport::ExtraRequest& r) {
    const bool plain = !name.empty() &&
                       name.find_first_not_of(
                           "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") ==
                           std::string::npos &&
                       name[0] != '.';
    std::ifstream in(folder / name, std::ios::binary);
    if (!plain || !in) {
        WebviewTransport::respond(r.request, 404, "text/plain", "not found");
        return;
    }
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string mime = name.ends_with(".html") ? "text/html"
                       : name.ends_with(".js") ? "text/javascript"
                                               : "text/plain";
    WebviewTransport::respond(r.request, 200, mime, std::move(body));
}

void serve(WindowShell& shell, const SmokeTools& tools, const WebviewTransport::ExtraRequest& r) {
    const std::string name = r.path.substr(std::string_view("/__smoke/").size());
    if (r.method == "GET") {
        serve_file(tools.dir(), name, r);
        return;
    }
    if (!r.app_document) {
        WebviewTransport::respond(r.request, 403, "text/plain", "forbidden");
        return;
    }
    if (name == "report") {
        std::string line = r.body;
        for (auto& c : line) {
            if (c == '\n' || c == '\r') c = ' ';
        }
        std::printf("SMOKE %s\n", line.c_str());
        std::fflush(stdout);
        WebviewTransport::respond(r.request, 200, "application/json", "null");
    } else if (name == "windows") {
        WebviewTransport::respond(r.request, 200, "application/json", window_list(shell).dump());
    } else if (name == "screenshot") {
        // The body names the file ("window" when empty), or is {name, label} for another window.
        std::string path, shot = r.body.empty() ? "window" : r.body, label = "main";
        if (Json at = Json::parse(r.body, nullptr, false); at.is_object()) {
            shot = at.value("name", "window");
            label = at.value("label", "main");
        }
        auto ok = screenshot(shell, tools.artifacts(), shot, label, path);
        WebviewTransport::respond(r.request, ok ? 200 : 500, "application/json",
                                  ok ? Json(path).dump() : Json(ok.error()).dump());
    } else if (name == "colours") {
        // How many distinct colours a rectangle of the view shows now {x, y, width, height}: a
        // test waits on it for content that draws outside the page's sight (a plugin's frame).
        Json at = Json::parse(r.body, nullptr, false);
        GdkWindow* gdk_window = r.view ? gtk_widget_get_window(GTK_WIDGET(r.view)) : nullptr;
        const int x = at.is_object() ? at.value("x", 0) : 0,
                  y = at.is_object() ? at.value("y", 0) : 0;
        const int width = at.is_object() ? at.value("width", 0) : 0;
        const int height = at.is_object() ? at.value("height", 0) : 0;
        GdkPixbuf* pixbuf = gdk_window && width > 0 && height > 0
                                ? gdk_pixbuf_get_from_window(gdk_window, x, y, width, height)
                                : nullptr;
        if (!pixbuf) {
            WebviewTransport::respond(r.request, 400, "text/plain", "bad rectangle");
            return;
        }
        std::set<uint32_t> colours;
        const int stride = gdk_pixbuf_get_rowstride(pixbuf),
                  channels = gdk_pixbuf_get_n_channels(pixbuf);
        const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
        for (int row = 0; row < gdk_pixbuf_get_height(pixbuf); ++row) {
            for (int col = 0; col < gdk_pixbuf_get_width(pixbuf); ++col) {
                const guchar* p = pixels + row * stride + col * channels;
                colours.insert(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
            }
        }
        g_object_unref(pixbuf);
        WebviewTransport::respond(r.request, 200, "application/json", Json(colours.size()).dump());
    } else if (name == "pixel") {
        // The colour a window shows now at one point {label, x, y}, as "#rrggbb".
        Json at = Json::parse(r.body, nullptr, false);
        Win* w = at.is_object() ? shell.find(at.value("label", "main")) : nullptr;
        GdkWindow* gdk_window = w ? gtk_widget_get_window(GTK_WIDGET(w->window)) : nullptr;
        GdkPixbuf* pixbuf =
            gdk_window && gdk_window_is_viewable(gdk_window)
                ? gdk_pixbuf_get_from_window(gdk_window, at.value("x", 0), at.value("y", 0), 1, 1)
                : nullptr;
        if (!pixbuf) {
            WebviewTransport::respond(r.request, 400, "text/plain", "no such pixel");
            return;
        }
        const guchar* p = gdk_pixbuf_get_pixels(pixbuf);
        const std::string colour = fmt::format("#{:02x}{:02x}{:02x}", p[0], p[1], p[2]);
        g_object_unref(pixbuf);
        WebviewTransport::respond(r.request, 200, "application/json", Json(colour).dump());
    } else if (name == "close") {
        // What the window manager's close button does. A window the page has not shown yet has
        // no close button and GTK drops a close for it: its close goes to the page directly,
        // as the button's would.
        if (Win* w = shell.find("main")) {
            if (gtk_widget_get_realized(GTK_WIDGET(w->window))) {
                gtk_window_close(w->window);
            } else {
                shell.request_close(*w);
            }
        }
        WebviewTransport::respond(r.request, 200, "application/json", "null");
    } else if (name == "click" || name == "move") {
        // A real user gesture for the page (new-window links need one): a click {x, y, button,
        // mods}, or the pointer moving there {x, y, mods} (hover).
        Json at = Json::parse(r.body, nullptr, false);
        WebKitWebView* view = r.view;
        if (!at.is_object() || !view) {
            WebviewTransport::respond(r.request, 400, "text/plain", "bad click");
            return;
        }
        GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(view));
        GdkDevice* pointer =
            gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gdk_window)));
        const guint state = smoke_modifiers(at);
        // Motion and button events share these members.
        auto at_point = [&](auto& ev) {
            ev.time = GDK_CURRENT_TIME;
            ev.x = at.value("x", 0.0);
            ev.y = at.value("y", 0.0);
            ev.state = state;
        };
        if (name == "move") {
            synthesize(GTK_WIDGET(view), gdk_window, pointer, GDK_MOTION_NOTIFY,
                       [&](GdkEvent& e) { at_point(e.motion); });
            WebviewTransport::respond(r.request, 200, "application/json", "null");
            return;
        }
        for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
            synthesize(GTK_WIDGET(view), gdk_window, pointer, type, [&](GdkEvent& e) {
                at_point(e.button);
                e.button.button = at.value("button", static_cast<guint>(GDK_BUTTON_PRIMARY));
            });
        }
        WebviewTransport::respond(r.request, 200, "application/json", "null");
    } else if (name == "hover") {
        // The real pointer moved over a point of the view {x, y}: the X server sends the motion,
        // so GTK's own hover handling (its tooltips among it) sees it as the user's.
        Json at = Json::parse(r.body, nullptr, false);
        GtkWidget* view = r.view ? GTK_WIDGET(r.view) : nullptr;
        GdkWindow* gdk_window = view ? gtk_widget_get_window(view) : nullptr;
        if (!at.is_object() || !gdk_window) {
            WebviewTransport::respond(r.request, 400, "text/plain", "bad hover");
            return;
        }
        int root_x = 0, root_y = 0;
        gdk_window_get_root_coords(gdk_window, at.value("x", 0), at.value("y", 0), &root_x,
                                   &root_y);
        GdkDisplay* display = gdk_window_get_display(gdk_window);
        gdk_device_warp(gdk_seat_get_pointer(gdk_display_get_default_seat(display)),
                        gdk_window_get_screen(gdk_window), root_x, root_y);
        gdk_display_flush(display);
        WebviewTransport::respond(r.request, 200, "application/json", "null");
    } else if (name == "key" || name == "keys") {
        // Real key presses and releases, {key: a GDK key name, mods: ["control", "shift", "alt"]}
        // ("keys": a list of them, sent back to back as fast typing does), sent to the window,
        // which hands them to the focused widget as typing does.
        Json body = Json::parse(r.body, nullptr, false);
        if (name == "key") body = Json::array({body});
        Win* w = shell.find("main");
        bool valid = w && body.is_array();
        for (const auto& k : valid ? body : Json::array()) {
            valid = valid && k.is_object() &&
                    gdk_keyval_from_name(k.value("key", "").c_str()) != GDK_KEY_VoidSymbol;
        }
        if (!valid) {
            WebviewTransport::respond(r.request, 400, "text/plain", "bad key");
            return;
        }
        for (const auto& k : body) send_key(*w, k);
        WebviewTransport::respond(r.request, 200, "application/json", "null");
    } else if (name == "popups") {
        // The pop-up windows GTK shows now (menus, tooltips), by the type of what they hold.
        Json list = Json::array();
        GList* tops = gtk_window_list_toplevels();
        for (GList* l = tops; l; l = l->next) {
            GtkWindow* top = GTK_WINDOW(l->data);
            if (!gtk_widget_get_visible(GTK_WIDGET(top)) ||
                gtk_window_get_window_type(top) != GTK_WINDOW_POPUP) {
                continue;
            }
            GtkWidget* child = gtk_bin_get_child(GTK_BIN(top));
            list.push_back(child ? G_OBJECT_TYPE_NAME(child) : G_OBJECT_TYPE_NAME(top));
        }
        g_list_free(tops);
        WebviewTransport::respond(r.request, 200, "application/json", list.dump());
    } else if (name == "menu") {
        // The items of the pop-up menu shown now, by their labels; {activate: label} chooses one
        // as a click would and closes the menu.
        Json at = Json::parse(r.body, nullptr, false);
        const std::string choose = at.is_object() ? at.value("activate", "") : "";
        Json labels = Json::array();
        GList* tops = gtk_window_list_toplevels();
        for (GList* l = tops; l; l = l->next) {
            GtkWindow* top = GTK_WINDOW(l->data);
            GtkWidget* child = gtk_bin_get_child(GTK_BIN(top));
            if (!gtk_widget_get_visible(GTK_WIDGET(top)) || !child || !GTK_IS_MENU(child)) continue;
            GList* items = gtk_container_get_children(GTK_CONTAINER(child));
            GtkWidget* chosen = nullptr;
            for (GList* i = items; i; i = i->next) {
                const gchar* label = gtk_menu_item_get_label(GTK_MENU_ITEM(i->data));
                labels.push_back(label ? label : "");
                if (label && choose == label) chosen = GTK_WIDGET(i->data);
            }
            g_list_free(items);
            if (chosen) {
                gtk_menu_item_activate(GTK_MENU_ITEM(chosen));
                gtk_menu_shell_deactivate(GTK_MENU_SHELL(child));
            }
        }
        g_list_free(tops);
        WebviewTransport::respond(r.request, 200, "application/json", labels.dump());
    } else if (name == "app") {
        // What the desktop reads to name the app and draw its icon.
        GList* icons = gtk_window_get_default_icon_list();
        Json info = {{"prgname", g_get_prgname() ? g_get_prgname() : ""},
                     {"program_class", gdk_get_program_class() ? gdk_get_program_class() : ""},
                     {"application_name", g_get_application_name() ? g_get_application_name() : ""},
                     {"icons", g_list_length(icons)}};
        g_list_free(icons);
        WebviewTransport::respond(r.request, 200, "application/json", info.dump());
    } else {
        WebviewTransport::respond(r.request, 404, "text/plain", "not found");
    }
}

}  // namespace

std::shared_ptr<SmokeTools> SmokeTools::from_env() {
    auto dir = env_value("TAVRO_SMOKE_DIR");
    if (!dir) return nullptr;
    auto tools =
        std::make_shared<SmokeTools>(*dir, env_value("TAVRO_SMOKE_ARTIFACTS").value_or(*dir),
                                     env_value("TAVRO_SMOKE_PAGE").value_or("/__smoke/main.html"));
    if (auto hooks = env_value("TAVRO_SMOKE_TEST_ASSETS")) tools->test_assets_ = *hooks;
    return tools;
}

SmokeTools::SmokeTools(std::filesystem::path dir, std::filesystem::path artifacts, std::string page)
    : dir_(std::move(dir)), artifacts_(std::move(artifacts)), page_(std::move(page)) {}

void SmokeTools::attach(WindowShell& shell) {
    window_logger()->warn("smoke test tools are on (TAVRO_SMOKE_DIR)");
    shell.set_main_page(page_);
    shell.set_console_to_stdout(true);
    shell.set_test_run(true);
    // The handler lives in the shell's transport, so the shell outlives every request.
    shell.transport().set_extra_handler(
        "/__smoke/", [self = shared_from_this(), s = &shell](
                         const WebviewTransport::ExtraRequest& r) { serve(*s, *self, r); });
    // The pages' automation doors: the build's front-end output has them, the executable not.
    if (!test_assets_.empty()) {
        shell.transport().set_extra_handler(
            std::string(config::kTestAssetFolder),
            [folder = test_assets_](const WebviewTransport::ExtraRequest& r) {
                if (r.method != "GET") {
                    WebviewTransport::respond(r.request, 405, "text/plain", "method not allowed");
                    return;
                }
                serve_file(folder, r.path.substr(config::kTestAssetFolder.size()), r);
            });
    }
    shell.transport().set_observer([](const std::string& name, const RequestFacts& f,
                                      bool app_document, unsigned status, const std::string& body) {
        Json line = {{"kind", "call"},
                     {"name", name},
                     {"app_document", app_document},
                     {"status", status},
                     {"body", body},
                     {"origin", f.origin ? Json(*f.origin) : Json(nullptr)},
                     {"referer", f.referer ? Json(*f.referer) : Json(nullptr)}};
        std::printf("SMOKE %s\n",
                    line.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
        std::fflush(stdout);
    });
}

}  // namespace tavro::shell
