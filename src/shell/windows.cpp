// The windows themselves: their creation, showing, closing and destruction, what their GTK
// window and web view signal, and their saved geometry.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "base/text.hpp"
#include "platform/folders.hpp"
#include "shell/graphics.hpp"
#include "shell/local_files.hpp"
#include "shell/plugins/gio_util.hpp"
#include "shell/plugins/store.hpp"
#include "shell/window_shell_internal.hpp"

namespace tavro::shell {

namespace {

constexpr int kResizeBorder = 5;  // logical pixels at the edges of a frameless window
// How often the web process measures its own memory. Each measure reads all of /proc/self/smaps,
// tens of milliseconds for the page's process: at WebKit's default of every 30 s it was a fifth of
// a window's CPU at rest. A page that grows is still seen within this; memory pressure on the
// system reaches the process sooner, through WebKit's monitor in the app's own process.
constexpr double kWebMemoryPollS = 120;

}  // namespace

std::optional<std::string> env_value(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

// ---- pieces with no display of their own ----

std::string settings_page_path(const std::optional<std::string>& tab) {
    if (tab && !tab->empty()) return "settings.html?tab=" + *tab;
    return "settings.html";
}

int resize_edge_at(double x, double y, int w, int h, int border) {
    if (x < 0 || y < 0 || x >= w || y >= h) return -1;
    const bool left = x < border, right = x >= w - border;
    const bool top = y < border, bottom = y >= h - border;
    if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
    if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
    if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
    if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
    if (top) return GDK_WINDOW_EDGE_NORTH;
    if (bottom) return GDK_WINDOW_EDGE_SOUTH;
    if (left) return GDK_WINDOW_EDGE_WEST;
    if (right) return GDK_WINDOW_EDGE_EAST;
    return -1;
}

int resize_edge_from_name(const std::string& name) {
    static const std::map<std::string, int> edges = {
        {"North", GDK_WINDOW_EDGE_NORTH},
        {"South", GDK_WINDOW_EDGE_SOUTH},
        {"East", GDK_WINDOW_EDGE_EAST},
        {"West", GDK_WINDOW_EDGE_WEST},
        {"NorthEast", GDK_WINDOW_EDGE_NORTH_EAST},
        {"NorthWest", GDK_WINDOW_EDGE_NORTH_WEST},
        {"SouthEast", GDK_WINDOW_EDGE_SOUTH_EAST},
        {"SouthWest", GDK_WINDOW_EDGE_SOUTH_WEST},
    };
    auto it = edges.find(name);
    return it == edges.end() ? -1 : it->second;
}

bool hands_to_desktop(const std::string& url) {
    char* scheme = g_uri_parse_scheme(url.c_str());
    if (!scheme) return false;
    const std::string s = text::ascii_lower(scheme);
    g_free(scheme);
    return s == "http" || s == "https" || s == "mailto";
}

bool frames_may_show(const std::string& url) {
    if (!is_app_url(url)) return true;
    return std::string_view(url).substr(kAppOrigin.size()).starts_with(kLocalFilePrefix);
}

// ---- the windows ----

bool WindowShell::init_web_context() {
    // Persistent web storage (localStorage, IndexedDB) under the app's data folder.
    const auto data = platform::data_dir() / "webview";
    const auto cache = platform::cache_dir() / "webview";
    std::error_code ec;
    std::filesystem::create_directories(data, ec);
    std::filesystem::create_directories(cache, ec);
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_poll_interval(memory, kWebMemoryPollS);
    context_ =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                        "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);
    g_object_unref(manager);
    webkit_web_context_set_spell_checking_enabled(context_, FALSE);
    transport_.install(context_);
    return context_ != nullptr;
}

namespace {

// The stored light/dark choice, so a window is painted in it before its page has drawn
// anything (a hidden web view draws nothing, and GTK's own light background would show).
bool stored_mode_is_dark() {
    const Json prefs = plugins::stored_page_settings();
    std::string mode;
    if (const auto it = prefs.find("theme"); it != prefs.end() && it->is_string()) {
        mode = it->get<std::string>();
    }
    if (mode == "dark") return true;
    if (mode == "light") return false;
    gboolean prefer_dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark,
                 nullptr);
    return prefer_dark;
}

// The same colours the page's first-paint script uses.
GdkRGBA initial_background(bool dark) {
    return dark ? GdkRGBA{10 / 255.0, 10 / 255.0, 10 / 255.0, 1} : GdkRGBA{1, 1, 1, 1};
}

}  // namespace

Result<Win*> WindowShell::create_window(const WindowSpec& spec) {
    if (find(spec.label))
        return fail(fmt::format("a window with label `{}` already exists", spec.label));

    auto record = std::make_unique<Win>();
    Win* w = record.get();
    w->shell = this;
    w->label = spec.label;
    w->is_main = spec.is_main;
    w->hide_on_close = spec.hide_on_close;
    w->keep_above = spec.keep_above;
    w->resizable = spec.resizable;

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    w->window = GTK_WINDOW(window);
    gtk_window_set_title(w->window, spec.title.c_str());
    gtk_window_set_default_size(w->window, spec.width, spec.height);
    if (spec.min_width > 0 || spec.min_height > 0) {
        GdkGeometry hints{};
        hints.min_width = spec.min_width;
        hints.min_height = spec.min_height;
        gtk_window_set_geometry_hints(w->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(w->window, spec.resizable);
    // The pages draw their own title bar and buttons.
    gtk_window_set_decorated(w->window, FALSE);
    gtk_window_set_keep_above(w->window, spec.keep_above);
    if (spec.owner) {
        gtk_window_set_transient_for(w->window, spec.owner);
        gtk_window_set_destroy_with_parent(w->window, TRUE);
    }
    GdkScreen* screen = gtk_widget_get_screen(window);
    const bool see_through =
        spec.transparent && gdk_screen_is_composited(screen) && gdk_screen_get_rgba_visual(screen);
    if (see_through) {
        gtk_widget_set_visual(window, gdk_screen_get_rgba_visual(screen));
        gtk_widget_set_app_paintable(window, TRUE);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* script = webkit_user_script_new(
        page_script(spec.label, test_run_).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, env_value("TAVRO_DEVTOOLS").has_value());
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    if (console_to_stdout_)
        webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    // On a software rasteriser the compositor only adds work (and memory) to every frame.
    if (!graphics_choice().accelerated)
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                              "user-content-manager", content, "settings", settings,
                                              nullptr));
    g_object_unref(content);
    g_object_unref(settings);
    w->view = view;
    w->see_through = see_through;
    if (see_through) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    } else {
        // The page's transparent parts (the rounded corners of its frame) show this colour, and
        // so does the whole window until the page has drawn.
        paint_background(*w, app_background_.value_or(initial_background(stored_mode_is_dark())));
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    transport_.add_view(view, spec.label);

    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), w);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), w);
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), w);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), w);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), w);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), w);
    g_signal_connect(window, "notify::scale-factor", G_CALLBACK(on_scale), w);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), w);
    g_signal_connect(view, "create", G_CALLBACK(on_create), w);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), w);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), w);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission), w);
    // The web view's own menu (Back, Forward, Reload, ...) never shows: the pages draw their
    // menus from the DOM event, which still reaches them.
    g_signal_connect(view, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                    WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                     nullptr);
    // Nor do its tooltips: they are desktop windows over the page that know nothing of its
    // menus and leave a stale rectangle when they go. The pages draw `title` tooltips themselves.
    g_signal_connect(
        view, "query-tooltip",
        G_CALLBACK(+[](GtkWidget* widget, gint, gint, gboolean, GtkTooltip*, gpointer) -> gboolean {
            g_signal_stop_emission_by_name(widget, "query-tooltip");
            return FALSE;
        }),
        nullptr);
    gtk_widget_add_events(GTK_WIDGET(view), GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                                GDK_POINTER_MOTION_MASK);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), w);
    g_signal_connect(view, "button-release-event", G_CALLBACK(on_button_release), w);
    g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_motion), w);
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), w);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), w);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), w);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data), w);

    std::string path = spec.path;
    if (!path.starts_with('/')) path.insert(path.begin(), '/');
    webkit_web_view_load_uri(view, (std::string(kAppOrigin) + path).c_str());

    windows_[spec.label] = w;
    all_.push_back(std::move(record));
    return w;
}

Status WindowShell::setup_main_window() {
    const config::WindowConfig& c = main_config_;
    auto w = create_window({.label = c.label,
                            .path = main_page_,
                            .title = c.title,
                            .width = static_cast<int>(c.width),
                            .height = static_cast<int>(c.height),
                            .min_width = static_cast<int>(c.min_width.value_or(0)),
                            .min_height = static_cast<int>(c.min_height.value_or(0)),
                            .resizable = c.resizable,
                            .transparent = c.transparent,
                            .is_main = true});
    if (!w) return w.take_error();
    if (!plugins::restore_at_start()) return {};
    if (auto saved = plugins::load_window_state("main")) {
        apply_state(**w, *saved, plugins::kDefaultStateFlags);
    }
    return {};
}

Status WindowShell::open_settings(const std::optional<std::string>& tab) {
    if (Win* w = find("settings")) {
        // Brought forward; the page switches its section on the event (no reload).
        center(*w);
        gtk_window_set_keep_above(w->window, TRUE);
        w->keep_above = true;
        show(*w);
        if (tab && !tab->empty()) bus_.emit("tavro:settings-tab", Json(*tab));
        return {};
    }
    Win* main = find("main");
    auto w = create_window({.label = "settings",
                            .path = settings_page_path(tab),
                            .title = "Settings",
                            .width = 900,
                            .height = 700,
                            .min_width = 820,
                            .min_height = 620,
                            .keep_above = true,
                            .hide_on_close = true,
                            .owner = main ? main->window : nullptr});
    if (!w) return w.take_error();
    center(**w);
    return {};
}

void WindowShell::paint_background(Win& w, const GdkRGBA& colour) {
    GdkRGBA opaque = colour;
    opaque.alpha = 1;
    gchar* text = gdk_rgba_to_string(&opaque);
    const std::string css = fmt::format("window {{ background-color: {}; }}", text);
    g_free(text);
    GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(w.window));
    if (!w.background) {
        w.background = gtk_css_provider_new();
        gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(w.background),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    gtk_css_provider_load_from_data(w.background, css.c_str(), -1, nullptr);
    webkit_web_view_set_background_color(w.view, &opaque);
}

void WindowShell::show(Win& w) {
    gtk_widget_show(GTK_WIDGET(w.window));
    gtk_window_present(w.window);
}

GdkMonitor* WindowShell::monitor_of(Win& w) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w.window));
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w.window));
    if (gdk_window) return gdk_display_get_monitor_at_window(display, gdk_window);
    if (Win* main = find("main"); main && main != &w) {
        if (GdkWindow* mw = gtk_widget_get_window(GTK_WIDGET(main->window))) {
            return gdk_display_get_monitor_at_window(display, mw);
        }
    }
    GdkMonitor* m = gdk_display_get_primary_monitor(display);
    return m ? m : gdk_display_get_monitor(display, 0);
}

void WindowShell::center(Win& w) {
    GdkMonitor* monitor = monitor_of(w);
    if (!monitor) return;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int width = 0, height = 0;
    gtk_window_get_size(w.window, &width, &height);
    gtk_window_move(w.window, area.x + (area.width - width) / 2,
                    area.y + (area.height - height) / 2);
}

void WindowShell::request_close(Win& w) {
    if (w.hide_on_close) {
        gtk_widget_hide(GTK_WIDGET(w.window));
        return;
    }
    if (w.is_main) {
        // The settings window never outlives the main window, even when its page keeps it open.
        if (Win* s = find("settings")) destroy(*s);
    }
    // A page that listens decides: it runs its guard and destroys the window, or keeps it.
    if (transport_.has_live_connection(w.label) &&
        webkit_web_view_get_is_web_process_responsive(w.view)) {
        emit(w, "tavro://close-requested", nullptr);
        return;
    }
    destroy(w);
}

void WindowShell::stream_lost(Win& w) {
    transport_.close_streams(w.view);
    webkit_web_view_evaluate_javascript(w.view,
                                        "window.dispatchEvent(new Event('tavro:ipc-stream-lost'))",
                                        -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void WindowShell::destroy(Win& w) {
    if (w.destroyed) return;
    gtk_widget_destroy(GTK_WIDGET(w.window));
}

gboolean WindowShell::on_delete(GtkWidget*, GdkEvent*, gpointer p) {
    auto* w = static_cast<Win*>(p);
    w->shell->request_close(*w);
    return TRUE;
}

void WindowShell::on_destroy(GtkWidget*, gpointer p) {
    auto* w = static_cast<Win*>(p);
    if (w->destroyed) return;
    if (w->reload_source != 0) g_source_remove(w->reload_source);
    w->reload_source = 0;
    WindowShell* self = w->shell;
    if (auto ok = plugins::save_window_state(w->label, self->state_of(*w)); !ok) {
        window_logger()->warn("cannot save the geometry of window {}: {}", w->label, ok.error());
    }
    w->destroyed = true;
    if (auto it = self->windows_.find(w->label); it != self->windows_.end() && it->second == w) {
        self->windows_.erase(it);
    }
    if (w->is_main) {
        if (Win* s = self->find("settings")) self->destroy(*s);
        gtk_main_quit();
    }
}

gboolean WindowShell::on_configure(GtkWidget*, GdkEventConfigure* e, gpointer p) {
    auto* w = static_cast<Win*>(p);
    const double s = w->shell->scale(*w);
    w->normal.configured(e->x, e->y, e->width, e->height, w->maximized, w->fullscreen);
    if (e->width != w->width || e->height != w->height) {
        w->width = e->width;
        w->height = e->height;
        w->shell->emit(*w, "tavro://resize",
                       Json{{"width", static_cast<int>(e->width * s)},
                            {"height", static_cast<int>(e->height * s)}});
    }
    if (e->x != w->x || e->y != w->y) {
        w->x = e->x;
        w->y = e->y;
        w->shell->emit(*w, "tavro://move",
                       Json{{"x", static_cast<int>(e->x * s)}, {"y", static_cast<int>(e->y * s)}});
    }
    return FALSE;
}

gboolean WindowShell::on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer p) {
    auto* w = static_cast<Win*>(p);
    w->maximized = e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
    w->minimized = e->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
    w->fullscreen = e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
    return FALSE;
}

gboolean WindowShell::on_focus_in(GtkWidget*, GdkEvent*, gpointer p) {
    auto* w = static_cast<Win*>(p);
    w->shell->emit(*w, "tavro://focus", nullptr);
    return FALSE;
}

gboolean WindowShell::on_focus_out(GtkWidget*, GdkEvent*, gpointer p) {
    auto* w = static_cast<Win*>(p);
    w->shell->emit(*w, "tavro://blur", nullptr);
    return FALSE;
}

void WindowShell::on_scale(GObject*, GParamSpec*, gpointer p) {
    auto* w = static_cast<Win*>(p);
    const double s = w->shell->scale(*w);
    int width = 0, height = 0;
    gtk_window_get_size(w->window, &width, &height);
    w->shell->emit(
        *w, "tavro://scale-change",
        Json{{"scaleFactor", s},
             {"size",
              {{"width", static_cast<int>(width * s)}, {"height", static_cast<int>(height * s)}}}});
}

gboolean WindowShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d,
                                       WebKitPolicyDecisionType type, gpointer p) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            // No new window ever; web and mail links go to the desktop's handler.
            auto* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(d));
            const char* uri =
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            if (uri && hands_to_desktop(uri)) {
                GAppLaunchContext* context = plugins::child_launch_context();
                g_app_info_launch_default_for_uri_async(uri, context, nullptr, nullptr, nullptr);
                g_object_unref(context);
            }
            webkit_policy_decision_ignore(d);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            // Frames may show web pages (the preview); nothing navigates to other schemes.
            auto* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(d));
            // No history moves (keys, gestures, mouse buttons): the app is one page.
            if (webkit_navigation_action_get_navigation_type(action) ==
                WEBKIT_NAVIGATION_TYPE_BACK_FORWARD) {
                webkit_policy_decision_ignore(d);
                return TRUE;
            }
            const char* uri =
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            const std::string u = uri ? uri : "";
            const bool allowed =
                is_app_url(u) || g_str_has_prefix(u.c_str(), "http://") ||
                g_str_has_prefix(u.c_str(), "https://") || g_str_has_prefix(u.c_str(), "about:") ||
                g_str_has_prefix(u.c_str(), "data:") || g_str_has_prefix(u.c_str(), "blob:");
            if (!allowed) {
                webkit_policy_decision_ignore(d);
                return TRUE;
            }
            return FALSE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            // The window's own document stays an app page.
            auto* r = WEBKIT_RESPONSE_POLICY_DECISION(d);
            if (!webkit_response_policy_decision_is_main_frame_main_resource(r)) {
                // A frame's document: an app page there (a web preview sent to the app's own
                // address) would hold the app's origin inside a foreign page. Only files shown
                // from disk are framed by the app itself.
                const char* uri =
                    webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(r));
                if (uri && frames_may_show(uri)) return FALSE;
                window_logger()->warn("app page in a frame refused: {}", uri);
                webkit_policy_decision_ignore(d);
                return TRUE;
            }
            {
                const char* uri =
                    webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(r));
                if (!uri || !is_app_url(uri)) {
                    window_logger()->warn("navigation away from the app vetoed: {}",
                                          uri ? uri : "");
                    webkit_policy_decision_ignore(d);
                    // WebKit stops the page's running scheme loads with a vetoed document load:
                    // end the event stream and tell the page, which may open a new one.
                    auto* w = static_cast<Win*>(p);
                    w->shell->stream_lost(*w);
                    return TRUE;
                }
            }
            return FALSE;
        }
        default:
            return FALSE;
    }
}

GtkWidget* WindowShell::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;
}

gboolean WindowShell::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                     gpointer) {
    // No error page replaces the app; a vetoed navigation ends here too.
    if (!g_error_matches(error, WEBKIT_POLICY_ERROR,
                         WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) &&
        !g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
        window_logger()->warn("page load failed: {}: {}", uri ? uri : "",
                              error ? error->message : "");
    }
    return TRUE;
}

namespace {

// A page that dies again soon after each reload (a graphics stack its process cannot start on)
// must not be restarted several times a second for ever: the reloads after the first wait longer
// each time, up to half a minute, until the page has stayed up for a minute.
constexpr gint64 kCrashQuietUs = 60 * G_USEC_PER_SEC;
constexpr guint kFirstReloadWaitMs = 250;
constexpr guint kLongestReloadWaitMs = 30'000;

guint reload_wait_ms(int quick_crashes) {
    if (quick_crashes <= 1) return 0;
    guint wait = kFirstReloadWaitMs;
    for (int i = 2; i < quick_crashes && wait < kLongestReloadWaitMs; ++i) wait *= 2;
    return std::min(wait, kLongestReloadWaitMs);
}

}  // namespace

void WindowShell::on_web_process_terminated(WebKitWebView*,
                                            WebKitWebProcessTerminationReason reason, gpointer p) {
    auto* w = static_cast<Win*>(p);
    if (w->reload_source != 0) g_source_remove(w->reload_source);
    w->reload_source = 0;
    w->ended_reason = static_cast<int>(reason);
    // Never from inside the web view's own signal: closing the window there destroys the view
    // while it still runs.
    if (app_stopping()) {
        w->reload_wait_ms = 0;
        w->reload_source = g_idle_add(reload_page, w);
        return;
    }
    const gint64 now = g_get_monotonic_time();
    const bool soon = w->last_crash_us != 0 && now - w->last_crash_us < kCrashQuietUs;
    w->quick_crashes = soon ? w->quick_crashes + 1 : 1;
    w->last_crash_us = now;
    const guint wait = reload_wait_ms(w->quick_crashes);
    w->reload_wait_ms = wait;
    // A frameless window with a dead page cannot even be closed by the user: it comes back, after
    // whatever already waits for the loop (a stop signal that ended the page with the whole
    // process group is then known).
    if (wait == 0) {
        w->reload_source = g_idle_add_full(G_PRIORITY_LOW, reload_page, w, nullptr);
        return;
    }
    window_logger()->error("the page of window {} ended ({}); reloading it in {} ms", w->label,
                           w->ended_reason, wait);
    w->reload_source = g_timeout_add(wait, reload_page, w);
}

gboolean WindowShell::reload_page(gpointer p) {
    auto* w = static_cast<Win*>(p);
    w->reload_source = 0;
    if (w->destroyed) return G_SOURCE_REMOVE;
    if (app_stopping()) {
        end_with_the_app(*w);
        return G_SOURCE_REMOVE;
    }
    if (w->reload_wait_ms == 0) {
        window_logger()->error("the page of window {} ended ({}); reloading it in 0 ms", w->label,
                               w->ended_reason);
    }
    webkit_web_view_reload(w->view);
    return G_SOURCE_REMOVE;
}

void WindowShell::end_with_the_app(Win& w) {
    window_logger()->warn("the page of window {} ended ({}) while the app stops", w.label,
                          w.ended_reason);
    // The main window's end ends the app (and takes the settings window with it); the layout
    // stays as the page last stored it.
    if (w.is_main) w.shell->destroy(w);
}

gboolean WindowShell::on_permission(WebKitWebView* view, WebKitPermissionRequest* req, gpointer) {
    const char* uri = webkit_web_view_get_uri(view);
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(req) && uri && is_app_url(uri)) {
        webkit_permission_request_allow(req);
    } else {
        webkit_permission_request_deny(req);
    }
    return TRUE;
}

gboolean WindowShell::on_button_press(GtkWidget* widget, GdkEventButton* e, gpointer p) {
    auto* w = static_cast<Win*>(p);
    // The mouse's back and forward buttons would move the page.
    if (e->button == 8 || e->button == 9) return TRUE;
    w->press = Press{e->button, e->x_root, e->y_root, e->time, true};
    if (e->type == GDK_BUTTON_PRESS && e->button == GDK_BUTTON_PRIMARY && w->resizable &&
        !w->maximized && !w->fullscreen) {
        const int edge = resize_edge_at(e->x, e->y, gtk_widget_get_allocated_width(widget),
                                        gtk_widget_get_allocated_height(widget), kResizeBorder);
        if (edge >= 0) {
            w->press.held = false;
            gtk_window_begin_resize_drag(w->window, static_cast<GdkWindowEdge>(edge), e->button,
                                         static_cast<gint>(e->x_root), static_cast<gint>(e->y_root),
                                         e->time);
            return TRUE;
        }
    }
    return FALSE;
}

gboolean WindowShell::on_button_release(GtkWidget*, GdkEventButton* e, gpointer p) {
    static_cast<Win*>(p)->press.held = false;
    return e->button == 8 || e->button == 9;
}

gboolean WindowShell::on_motion(GtkWidget* widget, GdkEventMotion* e, gpointer p) {
    auto* w = static_cast<Win*>(p);
    int edge = -1;
    if (w->resizable && !w->maximized && !w->fullscreen) {
        edge = resize_edge_at(e->x, e->y, gtk_widget_get_allocated_width(widget),
                              gtk_widget_get_allocated_height(widget), kResizeBorder);
    }
    if (edge == w->cursor_edge) return FALSE;
    w->cursor_edge = edge;
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    if (!gdk_window) return FALSE;
    if (edge < 0) {
        gdk_window_set_cursor(gdk_window, nullptr);
        return FALSE;
    }
    static const char* names[] = {"nw-resize", "n-resize",  "ne-resize", "w-resize",
                                  "e-resize",  "sw-resize", "s-resize",  "se-resize"};
    GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(widget), names[edge]);
    gdk_window_set_cursor(gdk_window, cursor);
    if (cursor) g_object_unref(cursor);
    return FALSE;
}

// ---- geometry records ----

plugins::WindowStateRecord WindowShell::state_of(Win& w) {
    plugins::WindowStateRecord r;
    int width = 0, height = 0, x = 0, y = 0;
    gtk_window_get_size(w.window, &width, &height);
    gtk_window_get_position(w.window, &x, &y);
    r.width = static_cast<uint32_t>(std::max(width, 0));
    r.height = static_cast<uint32_t>(std::max(height, 0));
    r.x = x;
    r.y = y;
    r.maximized = w.maximized;
    r.fullscreen = w.fullscreen;
    r.visible = gtk_widget_get_visible(GTK_WIDGET(w.window));
    r.decorated = gtk_window_get_decorated(w.window);
    return w.normal.record(r);
}

void WindowShell::apply_state(Win& w, const plugins::WindowStateRecord& r, uint32_t flags) {
    // A window that comes back maximized is not shown at this geometry before it is restored.
    w.normal.restore(r, flags);
    if ((flags & plugins::kStateSize) && r.width > 0 && r.height > 0) {
        gtk_window_resize(w.window, static_cast<gint>(r.width), static_cast<gint>(r.height));
    }
    if (flags & plugins::kStatePosition) gtk_window_move(w.window, r.x, r.y);
    if (flags & plugins::kStateDecorations) gtk_window_set_decorated(w.window, r.decorated);
    if (flags & plugins::kStateMaximized) {
        if (r.maximized) {
            gtk_window_maximize(w.window);
        } else if (w.maximized) {
            gtk_window_unmaximize(w.window);
        }
    }
    if (flags & plugins::kStateFullscreen) {
        if (r.fullscreen) {
            gtk_window_fullscreen(w.window);
        } else if (w.fullscreen) {
            gtk_window_unfullscreen(w.window);
        }
    }
    if (flags & plugins::kStateVisible) {
        if (r.visible) {
            show(w);
        } else {
            gtk_widget_hide(GTK_WIDGET(w.window));
        }
    }
}

std::map<std::string, plugins::WindowStateRecord> WindowShell::current_states() {
    std::map<std::string, plugins::WindowStateRecord> out;
    for (auto& [label, w] : windows_) out[label] = state_of(*w);
    return out;
}

Status WindowShell::restore_state(const std::string& label, uint32_t flags) {
    Win* w = find(label);
    if (!w) return fail(fmt::format("window not found: {}", label));
    if (auto saved = plugins::load_window_state(label)) apply_state(*w, *saved, flags);
    return {};
}

}  // namespace tavro::shell
