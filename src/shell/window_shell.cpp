#include "shell/window_shell.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "base/args.hpp"
#include "base/logging.hpp"
#include "base/text.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "shell/clipboard.hpp"
#include "shell/local_files.hpp"
#include "shell/plugins/os_info.hpp"
#include "shell/router.hpp"
#include "shell/webview_transport.hpp"

namespace tavro::shell {

extern const char kAppIconSvg[];

namespace {

auto logger() {
    return log::get("tavro_lib::shell::window");
}

constexpr int kResizeBorder = 5;  // logical pixels at the edges of a frameless window

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

Json page_locale() {
    const char* const* names = g_get_language_names();
    if (!names || !names[0]) return nullptr;
    auto tag = plugins::locale_tag(names[0]);
    return tag ? Json(*tag) : Json(nullptr);
}

// The desktop knows the app by this id: the window class and the desktop entry's name.
constexpr const char* kAppId = "app.tavro.desktop";

// Every window's icon, drawn from the embedded SVG at the sizes desktops ask for.
void set_default_icon() {
    GList* icons = nullptr;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("svg", nullptr);
        if (!loader) break;  // no SVG loader on this system: the desktop's icon only
        g_signal_connect(loader, "size-prepared",
                         G_CALLBACK(+[](GdkPixbufLoader* l, gint, gint, gpointer n) {
                             const int px = GPOINTER_TO_INT(n);
                             gdk_pixbuf_loader_set_size(l, px, px);
                         }),
                         GINT_TO_POINTER(size));
        const auto* data = reinterpret_cast<const guchar*>(kAppIconSvg);
        if (gdk_pixbuf_loader_write(loader, data, std::strlen(kAppIconSvg), nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr)) {
            if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) {
                icons = g_list_append(icons, g_object_ref(pixbuf));
            }
        } else {
            gdk_pixbuf_loader_close(loader, nullptr);
        }
        g_object_unref(loader);
    }
    if (icons) {
        gtk_window_set_default_icon_list(icons);
        g_list_free_full(icons, g_object_unref);
    } else {
        gtk_window_set_default_icon_name(kAppId);
    }
}

}  // namespace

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

std::string page_script(const std::string& label) {
    Json os = plugins::os_page_values();
    os["locale"] = page_locale();
    Json win = {{"label", label}, {"fileKey", local_file_key()}};
    // A plain click on a link (or a form) that would take the window's document elsewhere does
    // nothing: the navigation is vetoed anyway, and vetoing it late also stops the page's event
    // stream. Links with a new-window target go to the desktop's handler.
    static constexpr const char* kNavigationGuard = R"JS(
const app = (u) => { try { const x = new URL(u, location.href); return (x.protocol === 'tavro:' && x.host === 'localhost') || x.protocol === 'javascript:'; } catch (e) { return false; } };
const here = (t) => !t || t === '_self' || t === '_top' || t === '_parent';
const val = (v) => (v && typeof v === 'object' && 'animVal' in v ? v.animVal : v);
window.addEventListener('click', (e) => {
  if (e.defaultPrevented || e.button !== 0 || e.ctrlKey || e.metaKey || e.shiftKey || e.altKey) return;
  const a = e.composedPath().find((n) => n instanceof HTMLAnchorElement || n instanceof HTMLAreaElement || n instanceof SVGAElement);
  if (!a || a.hasAttribute('download')) return;
  const href = val(a.href);
  const target = a.getAttribute('target') || (document.querySelector('base[target]') || {}).target || '';
  if (href && here(target) && !app(href)) e.preventDefault();
});
window.addEventListener('submit', (e) => {
  if (e.defaultPrevented) return;
  const f = e.target, s = e.submitter;
  const action = (s && s.hasAttribute('formaction') && s.formAction) || f.action;
  const target = (s && s.getAttribute('formtarget')) || f.getAttribute('target') || '';
  if (here(target) && !app(action)) e.preventDefault();
});
)JS";
    return fmt::format(
        "(function(){{if(location.protocol!=='tavro:'||location.host!=='localhost')return;"
        "Object.defineProperty(window,'__TAVRO_OS__',{{value:Object.freeze({})}});"
        "Object.defineProperty(window,'__TAVRO_WINDOW__',{{value:Object.freeze({})}});{}}})();",
        os.dump(-1, ' ', false, Json::error_handler_t::replace), win.dump(), kNavigationGuard);
}

// ---- the shell ----

namespace {

struct Press {
    guint button = 0;
    double x_root = 0, y_root = 0;
    guint32 time = 0;
    bool held = false;
};

struct DragState {
    bool active = false;    // a file drag is over the view
    bool entered = false;   // drag-enter was sent
    bool dropping = false;  // data was asked for a drop
    bool leave_pending = false;
    std::vector<std::string> paths;
    double x = 0, y = 0;
};

class WindowShell;

struct Win {
    WindowShell* shell = nullptr;
    std::string label;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    bool is_main = false;
    bool hide_on_close = false;
    bool keep_above = false;
    bool resizable = true;
    bool destroyed = false;
    bool maximized = false, minimized = false, fullscreen = false, focused = false;
    int x = INT32_MIN, y = INT32_MIN, width = -1, height = -1;
    // The last geometry outside maximized and full-screen states, in logical pixels.
    int normal_x = 0, normal_y = 0, normal_width = 0, normal_height = 0;
    Press press;
    DragState drag;
    int cursor_edge = -1;
};

struct WindowSpec {
    std::string label;
    std::string path;  // below the app origin, with its query
    std::string title;
    int width = 800, height = 600;
    int min_width = 0, min_height = 0;
    bool resizable = true;
    bool transparent = true;
    bool keep_above = false;
    bool hide_on_close = false;
    bool is_main = false;
    GtkWindow* owner = nullptr;
};

class WindowShell : public std::enable_shared_from_this<WindowShell> {
  public:
    WindowShell(Router& router, EventBus& bus)
        : router_(router), bus_(bus), transport_(router, bus) {}

    bool init_web_context();
    Status setup_main_window();
    Status open_settings(const std::optional<std::string>& tab);
    void register_window_plugin();
    void enable_smoke_tools();
    void shutdown();

    std::map<std::string, plugins::WindowStateRecord> current_states();
    Status restore_state(const std::string& label, uint32_t flags);

    void destroy_window(Win& w) { destroy(w); }

    Win* find(const std::string& label) {
        auto it = windows_.find(label);
        return it == windows_.end() || it->second->destroyed ? nullptr : it->second;
    }

    // Signal handlers.
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer w);
    static void on_destroy(GtkWidget*, gpointer w);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure* e, gpointer w);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer w);
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer w);
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer w);
    static void on_scale(GObject*, GParamSpec*, gpointer w);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d,
                                     WebKitPolicyDecisionType t, gpointer w);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                   gpointer);
    static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason r,
                                          gpointer w);
    static gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* req, gpointer);
    static gboolean on_button_press(GtkWidget*, GdkEventButton* e, gpointer w);
    static gboolean on_button_release(GtkWidget*, GdkEventButton* e, gpointer w);
    static gboolean on_motion(GtkWidget*, GdkEventMotion* e, gpointer w);
    static gboolean on_drag_motion(GtkWidget*, GdkDragContext* ctx, gint x, gint y, guint time,
                                   gpointer w);
    static void on_drag_leave(GtkWidget*, GdkDragContext* ctx, guint time, gpointer w);
    static gboolean on_drag_drop(GtkWidget*, GdkDragContext* ctx, gint x, gint y, guint time,
                                 gpointer w);
    static void on_drag_data(GtkWidget*, GdkDragContext* ctx, gint x, gint y,
                             GtkSelectionData* data, guint info, guint time, gpointer w);

  private:
    Result<Win*> create_window(const WindowSpec& spec);
    void request_close(Win& w);
    void stream_lost(Win& w);
    void destroy(Win& w);
    void show(Win& w);
    void center(Win& w);
    void emit(Win& w, const char* event, const Json& payload) {
        bus_.emit_to(w.label, event, payload);
    }
    double scale(Win& w) { return gtk_widget_get_scale_factor(GTK_WIDGET(w.window)); }
    Json monitor_json(GdkMonitor* m);
    plugins::WindowStateRecord state_of(Win& w);
    void apply_state(Win& w, const plugins::WindowStateRecord& r, uint32_t flags);
    GdkMonitor* monitor_of(Win& w);

    using WindowOp = std::function<Result<Json>(WindowShell&, Win&, const Call&)>;
    void add_window_command(const std::string& name, WindowOp op);

    // Smoke tools.
    void smoke_request(const WebviewTransport::ExtraRequest& r);
    Json smoke_windows();
    Status smoke_screenshot(const std::string& name, std::string& path_out);

    Router& router_;
    EventBus& bus_;
    WebviewTransport transport_;
    WebKitWebContext* context_ = nullptr;
    std::map<std::string, Win*> windows_;    // live windows by label
    std::vector<std::unique_ptr<Win>> all_;  // every window record, kept until exit
    std::optional<std::filesystem::path> smoke_dir_, smoke_artifacts_;
};

bool WindowShell::init_web_context() {
    // Persistent web storage (localStorage, IndexedDB) under the app's data folder.
    const auto data = platform::data_dir() / "webview";
    const auto cache = platform::cache_dir() / "webview";
    std::error_code ec;
    std::filesystem::create_directories(data, ec);
    std::filesystem::create_directories(cache, ec);
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_set_spell_checking_enabled(context_, FALSE);
    transport_.install(context_);
    return context_ != nullptr;
}

namespace {

// The stored light/dark choice, so a window is painted in it before its page has drawn
// anything (a hidden web view draws nothing, and GTK's own light background would show).
bool stored_mode_is_dark() {
    std::ifstream in(platform::data_dir() / "tavro-settings.json");
    std::string mode;
    if (in) {
        auto prefs = Json::parse(in, nullptr, false);
        if (prefs.is_object() && prefs.contains("theme") && prefs["theme"].is_string()) {
            mode = prefs["theme"].get<std::string>();
        }
    }
    if (mode == "dark") return true;
    if (mode == "light") return false;
    gboolean prefer_dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark,
                 nullptr);
    return prefer_dark;
}

// The same colours the page's first-paint script uses.
void paint_initial_background(GtkWidget* window, WebKitWebView* view, bool dark) {
    const char* css =
        dark ? "window { background-color: #0a0a0a; }" : "window { background-color: #ffffff; }";
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window),
                                   GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
    GdkRGBA colour = dark ? GdkRGBA{10 / 255.0, 10 / 255.0, 10 / 255.0, 1} : GdkRGBA{1, 1, 1, 1};
    webkit_web_view_set_background_color(view, &colour);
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
        page_script(spec.label).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, env("TAVRO_DEVTOOLS").has_value());
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    if (smoke_dir_) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                              "user-content-manager", content, "settings", settings,
                                              nullptr));
    g_object_unref(content);
    g_object_unref(settings);
    w->view = view;
    if (see_through) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    } else {
        paint_initial_background(window, view, stored_mode_is_dark());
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
    WindowSpec spec;
    spec.label = "main";
    spec.path = "/index.html";
    if (smoke_dir_) spec.path = env("TAVRO_SMOKE_PAGE").value_or("/__smoke/main.html");
    spec.title = "Tavro";
    spec.width = 800;
    spec.height = 600;
    spec.min_width = 420;
    spec.min_height = 280;
    spec.is_main = true;
    auto w = create_window(spec);
    if (!w) return w.take_error();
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
    WindowSpec spec;
    spec.label = "settings";
    spec.path = settings_page_path(tab);
    spec.title = "Settings";
    spec.width = 900;
    spec.height = 700;
    spec.min_width = 820;
    spec.min_height = 620;
    spec.keep_above = true;
    spec.hide_on_close = true;
    if (Win* main = find("main")) spec.owner = main->window;
    auto w = create_window(spec);
    if (!w) return w.take_error();
    center(**w);
    return {};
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
    WindowShell* self = w->shell;
    if (auto ok = plugins::save_window_state(w->label, self->state_of(*w)); !ok) {
        logger()->warn("cannot save the geometry of window {}: {}", w->label, ok.error());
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
    if (!w->maximized && !w->fullscreen) {
        w->normal_x = e->x;
        w->normal_y = e->y;
        w->normal_width = e->width;
        w->normal_height = e->height;
    }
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
    w->focused = true;
    w->shell->emit(*w, "tavro://focus", nullptr);
    return FALSE;
}

gboolean WindowShell::on_focus_out(GtkWidget*, GdkEvent*, gpointer p) {
    auto* w = static_cast<Win*>(p);
    w->focused = false;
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
                g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, nullptr, nullptr);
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
            if (webkit_response_policy_decision_is_main_frame_main_resource(r)) {
                const char* uri =
                    webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(r));
                if (!uri || !is_app_url(uri)) {
                    logger()->warn("navigation away from the app vetoed: {}", uri ? uri : "");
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
        logger()->warn("page load failed: {}: {}", uri ? uri : "", error ? error->message : "");
    }
    return TRUE;
}

void WindowShell::on_web_process_terminated(WebKitWebView* view,
                                            WebKitWebProcessTerminationReason reason, gpointer p) {
    auto* w = static_cast<Win*>(p);
    logger()->error("the page of window {} ended ({}); reloading it", w->label,
                    static_cast<int>(reason));
    // A frameless window with a dead page cannot even be closed by the user.
    webkit_web_view_reload(view);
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

namespace {

bool carries_files(GdkDragContext* ctx) {
    for (GList* l = gdk_drag_context_list_targets(ctx); l; l = l->next) {
        gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(l->data));
        const bool uris = name && std::string(name) == "text/uri-list";
        g_free(name);
        if (uris) return true;
    }
    return false;
}

std::vector<std::string> file_paths(GtkSelectionData* data) {
    std::vector<std::string> paths;
    gchar** uris = gtk_selection_data_get_uris(data);
    if (!uris) return paths;
    for (gchar** u = uris; *u; ++u) {
        if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
            paths.emplace_back(path);
            g_free(path);
        }
    }
    g_strfreev(uris);
    return paths;
}

Json position_json(double x, double y, double scale) {
    return Json{{"x", static_cast<int>(x * scale)}, {"y", static_cast<int>(y * scale)}};
}

}  // namespace

// File drops become window events with their paths; other drags stay the page's.
gboolean WindowShell::on_drag_motion(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y,
                                     guint time, gpointer p) {
    auto* w = static_cast<Win*>(p);
    if (!carries_files(ctx)) return FALSE;
    auto& d = w->drag;
    d.leave_pending = false;
    d.x = x;
    d.y = y;
    if (!d.active) {
        d = DragState{};
        d.active = true;
        d.x = x;
        d.y = y;
        gtk_drag_get_data(widget, ctx, gdk_atom_intern_static_string("text/uri-list"), time);
    } else if (d.entered) {
        w->shell->emit(*w, "tavro://drag-over",
                       Json{{"position", position_json(x, y, w->shell->scale(*w))}});
    }
    gdk_drag_status(ctx, GDK_ACTION_COPY, time);
    return TRUE;
}

void WindowShell::on_drag_leave(GtkWidget* widget, GdkDragContext* ctx, guint, gpointer p) {
    auto* w = static_cast<Win*>(p);
    if (!w->drag.active) return;
    g_signal_stop_emission_by_name(widget, "drag-leave");
    // GTK sends a leave before every drop: decide once the drop had its chance.
    w->drag.leave_pending = true;
    g_idle_add(
        [](gpointer q) -> gboolean {
            auto* w = static_cast<Win*>(q);
            if (w->destroyed || !w->drag.leave_pending || w->drag.dropping) return G_SOURCE_REMOVE;
            if (w->drag.entered) w->shell->emit(*w, "tavro://drag-leave", nullptr);
            w->drag = DragState{};
            return G_SOURCE_REMOVE;
        },
        w);
    (void)ctx;
}

gboolean WindowShell::on_drag_drop(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y,
                                   guint time, gpointer p) {
    auto* w = static_cast<Win*>(p);
    if (!w->drag.active) return FALSE;
    w->drag.dropping = true;
    w->drag.x = x;
    w->drag.y = y;
    gtk_drag_get_data(widget, ctx, gdk_atom_intern_static_string("text/uri-list"), time);
    return TRUE;
}

void WindowShell::on_drag_data(GtkWidget* widget, GdkDragContext* ctx, gint, gint,
                               GtkSelectionData* data, guint, guint time, gpointer p) {
    auto* w = static_cast<Win*>(p);
    auto& d = w->drag;
    if (!d.active) return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    const double s = w->shell->scale(*w);
    if (!d.entered) {
        d.paths = file_paths(data);
        d.entered = true;
        w->shell->emit(*w, "tavro://drag-enter",
                       Json{{"paths", d.paths}, {"position", position_json(d.x, d.y, s)}});
    }
    if (d.dropping) {
        auto paths = file_paths(data);
        w->shell->emit(*w, "tavro://drag-drop",
                       Json{{"paths", paths}, {"position", position_json(d.x, d.y, s)}});
        gtk_drag_finish(ctx, TRUE, FALSE, time);
        d = DragState{};
    }
}

// ---- geometry records ----

plugins::WindowStateRecord WindowShell::state_of(Win& w) {
    plugins::WindowStateRecord r;
    int width = w.normal_width, height = w.normal_height, x = w.normal_x, y = w.normal_y;
    if (width <= 0 || height <= 0) {
        gtk_window_get_size(w.window, &width, &height);
        gtk_window_get_position(w.window, &x, &y);
    }
    r.width = static_cast<uint32_t>(std::max(width, 0));
    r.height = static_cast<uint32_t>(std::max(height, 0));
    r.x = x;
    r.y = y;
    r.maximized = w.maximized;
    r.fullscreen = w.fullscreen;
    r.visible = gtk_widget_get_visible(GTK_WIDGET(w.window));
    r.decorated = gtk_window_get_decorated(w.window);
    return r;
}

void WindowShell::apply_state(Win& w, const plugins::WindowStateRecord& r, uint32_t flags) {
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

std::mutex g_shell_mu;
std::weak_ptr<WindowShell> g_shell;

std::shared_ptr<WindowShell> current_shell() {
    std::lock_guard lock(g_shell_mu);
    return g_shell.lock();
}

// ---- window commands ----

namespace {
// A window command's `value`.
Result<std::string> value_arg(const Call& call) {
    return Args(call, kWindowArgs).str("value");
}
}  // namespace

void WindowShell::add_window_command(const std::string& name, WindowOp op) {
    std::weak_ptr<WindowShell> weak = weak_from_this();
    router_.add_plugin_command(
        "plugin:window|" + name, [weak, op = std::move(op)](const Call& call) -> Result<Json> {
            std::string label = call.connection ? call.connection->label() : "";
            if (const Json* v = Args(call, kWindowArgs).find("label")) {
                // The one argument text of its own: it has always named no command.
                if (!v->is_string()) return fail("invalid args `label`: expected a string");
                label = v->get<std::string>();
            }
            return MainThread::call<Json>([weak, op, label, &call]() -> Result<Json> {
                auto self = weak.lock();
                if (!self) return main_thread_gone();
                Win* w = self->find(label);
                if (!w) return fail(fmt::format("window not found: {}", label));
                return op(*self, *w, call);
            });
        });
}

Json WindowShell::monitor_json(GdkMonitor* m) {
    if (!m) return nullptr;
    GdkRectangle g, wa;
    gdk_monitor_get_geometry(m, &g);
    gdk_monitor_get_workarea(m, &wa);
    const int s = gdk_monitor_get_scale_factor(m);
    const char* model = gdk_monitor_get_model(m);
    return Json{{"name", model ? Json(model) : Json(nullptr)},
                {"size", {{"width", g.width * s}, {"height", g.height * s}}},
                {"position", {{"x", g.x * s}, {"y", g.y * s}}},
                {"workArea",
                 {{"position", {{"x", wa.x * s}, {"y", wa.y * s}}},
                  {"size", {{"width", wa.width * s}, {"height", wa.height * s}}}}},
                {"scaleFactor", s}};
}

void WindowShell::register_window_plugin() {
    using S = WindowShell;
    const Json null_json = nullptr;
    add_window_command("show", [](S& s, Win& w, const Call&) -> Result<Json> {
        s.show(w);
        return Json(nullptr);
    });
    add_window_command("hide", [](S&, Win& w, const Call&) -> Result<Json> {
        gtk_widget_hide(GTK_WIDGET(w.window));
        return Json(nullptr);
    });
    add_window_command("close", [](S& s, Win& w, const Call&) -> Result<Json> {
        s.request_close(w);
        return Json(nullptr);
    });
    add_window_command("destroy", [](S& s, Win& w, const Call&) -> Result<Json> {
        if (w.is_main) {
            if (Win* settings = s.find("settings")) s.destroy(*settings);
        }
        s.destroy(w);
        return Json(nullptr);
    });
    add_window_command("set_title", [](S&, Win& w, const Call& c) -> Result<Json> {
        auto title = TRY(value_arg(c));
        gtk_window_set_title(w.window, title.c_str());
        return Json(nullptr);
    });
    add_window_command("title", [](S&, Win& w, const Call&) -> Result<Json> {
        const char* t = gtk_window_get_title(w.window);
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
        if (w.resizable) gtk_window_maximize(w.window);
        return Json(nullptr);
    });
    add_window_command("unmaximize", [](S&, Win& w, const Call&) -> Result<Json> {
        gtk_window_unmaximize(w.window);
        return Json(nullptr);
    });
    for (const char* name : {"toggle_maximize", "internal_toggle_maximize"}) {
        add_window_command(name, [](S&, Win& w, const Call&) -> Result<Json> {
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
    add_window_command("is_minimized",
                       [](S&, Win& w, const Call&) -> Result<Json> { return Json(w.minimized); });
    add_window_command("is_fullscreen",
                       [](S&, Win& w, const Call&) -> Result<Json> { return Json(w.fullscreen); });
    add_window_command("is_focused", [](S&, Win& w, const Call&) -> Result<Json> {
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
    for (const char* name : {"is_closable", "is_minimizable", "is_maximizable", "is_enabled"}) {
        add_window_command(name, [](S&, Win&, const Call&) -> Result<Json> { return Json(true); });
    }
    add_window_command("is_always_on_top", [](S&, Win& w, const Call&) -> Result<Json> {
        GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w.window));
        return Json(g && (gdk_window_get_state(g) & GDK_WINDOW_STATE_ABOVE));
    });
    for (const char* name : {"inner_size", "outer_size"}) {
        add_window_command(name, [](S& s, Win& w, const Call&) -> Result<Json> {
            int width = 0, height = 0;
            gtk_window_get_size(w.window, &width, &height);
            const double k = s.scale(w);
            return Json{{"width", static_cast<int>(width * k)},
                        {"height", static_cast<int>(height * k)}};
        });
    }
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
        gboolean prefer_dark = FALSE;
        gchar* theme = nullptr;
        g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark,
                     "gtk-theme-name", &theme, nullptr);
        const bool dark = prefer_dark || (theme && g_str_has_suffix(theme, "-dark"));
        g_free(theme);
        return Json(dark ? "dark" : "light");
    });
    add_window_command("get_all_windows", [](S& s, Win&, const Call&) -> Result<Json> {
        Json labels = Json::array();
        for (const auto& [label, w] : s.windows_) labels.push_back(label);
        return labels;
    });
    add_window_command("set_focus", [](S&, Win& w, const Call&) -> Result<Json> {
        gtk_window_present(w.window);
        return Json(nullptr);
    });
    add_window_command("start_dragging", [](S&, Win& w, const Call&) -> Result<Json> {
        // Only while the button that pressed in the drag region is still down.
        if (w.press.held) {
            gtk_window_begin_move_drag(w.window, static_cast<gint>(w.press.button),
                                       static_cast<gint>(w.press.x_root),
                                       static_cast<gint>(w.press.y_root), w.press.time);
            w.press.held = false;
        }
        return Json(nullptr);
    });
    add_window_command("start_resize_dragging", [](S&, Win& w, const Call& c) -> Result<Json> {
        auto direction = TRY(value_arg(c));
        const int edge = resize_edge_from_name(direction);
        if (edge < 0) return fail(fmt::format("unknown resize direction: {}", direction));
        if (w.press.held && w.resizable) {
            gtk_window_begin_resize_drag(
                w.window, static_cast<GdkWindowEdge>(edge), static_cast<gint>(w.press.button),
                static_cast<gint>(w.press.x_root), static_cast<gint>(w.press.y_root), w.press.time);
            w.press.held = false;
        }
        return Json(nullptr);
    });
    (void)null_json;
}

// ---- smoke tools (test tooling, off by default) ----

void WindowShell::enable_smoke_tools() {
    auto dir = env("TAVRO_SMOKE_DIR");
    if (!dir) return;
    smoke_dir_ = *dir;
    smoke_artifacts_ = env("TAVRO_SMOKE_ARTIFACTS").value_or(*dir);
    logger()->warn("smoke test tools are on (TAVRO_SMOKE_DIR)");
    transport_.set_extra_handler(
        "/__smoke/", [this](const WebviewTransport::ExtraRequest& r) { smoke_request(r); });
    transport_.set_observer([](const std::string& name, const RequestFacts& f, bool app_document,
                               unsigned status, const std::string& body) {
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

Json WindowShell::smoke_windows() {
    Json list = Json::array();
    for (const auto& [label, w] : windows_) {
        int width = 0, height = 0;
        gtk_window_get_size(w->window, &width, &height);
        GtkWindow* owner = gtk_window_get_transient_for(w->window);
        const char* uri = webkit_web_view_get_uri(w->view);
        list.push_back(
            Json{{"label", label},
                 {"uri", uri ? uri : ""},
                 {"title", gtk_window_get_title(w->window) ? gtk_window_get_title(w->window) : ""},
                 {"visible", static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w->window)))},
                 {"decorated", static_cast<bool>(gtk_window_get_decorated(w->window))},
                 {"keep_above", w->keep_above},
                 {"owner",
                  owner && owner == (find("main") ? find("main")->window : nullptr) ? "main" : ""},
                 {"width", width},
                 {"height", height}});
    }
    return list;
}

Status WindowShell::smoke_screenshot(const std::string& name, std::string& path_out) {
    Win* w = find("main");
    if (!w) return fail("no main window");
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w->window));
    if (!gdk_window) return fail("the main window is not realized");
    const int width = gdk_window_get_width(gdk_window), height = gdk_window_get_height(gdk_window);
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk_window, 0, 0, width, height);
    if (!pixbuf) return fail("cannot read the window's pixels");
    std::error_code ec;
    std::filesystem::create_directories(*smoke_artifacts_, ec);
    const auto path = *smoke_artifacts_ / (name + ".png");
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

void WindowShell::smoke_request(const WebviewTransport::ExtraRequest& r) {
    const std::string name = r.path.substr(std::string_view("/__smoke/").size());
    if (r.method == "GET") {
        const bool plain =
            !name.empty() &&
            name.find_first_not_of(
                "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") ==
                std::string::npos &&
            name[0] != '.';
        std::ifstream in(*smoke_dir_ / name, std::ios::binary);
        if (!plain || !in) {
            WebviewTransport::respond(r.request, 404, "text/plain", "not found");
            return;
        }
        std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string mime = name.ends_with(".html") ? "text/html"
                           : name.ends_with(".js") ? "text/javascript"
                                                   : "text/plain";
        WebviewTransport::respond(r.request, 200, mime, std::move(body));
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
        WebviewTransport::respond(r.request, 200, "application/json", smoke_windows().dump());
    } else if (name == "screenshot") {
        std::string path;
        auto ok = smoke_screenshot(r.body.empty() ? "window" : r.body, path);
        WebviewTransport::respond(r.request, ok ? 200 : 500, "application/json",
                                  ok ? Json(path).dump() : Json(ok.error()).dump());
    } else if (name == "close") {
        // What the window manager's close button does.
        if (Win* w = find("main")) gtk_window_close(w->window);
        WebviewTransport::respond(r.request, 200, "application/json", "null");
    } else if (name == "click") {
        // A real user gesture for the page (new-window links need one).
        Json at = Json::parse(r.body, nullptr, false);
        WebKitWebView* view = r.view;
        if (!at.is_object() || !view) {
            WebviewTransport::respond(r.request, 400, "text/plain", "bad click");
            return;
        }
        GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(view));
        for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
            GdkEvent* e = gdk_event_new(type);
            e->button.window = GDK_WINDOW(g_object_ref(gdk_window));
            e->button.send_event = TRUE;
            e->button.time = GDK_CURRENT_TIME;
            e->button.x = at.value("x", 0.0);
            e->button.y = at.value("y", 0.0);
            e->button.button = at.value("button", static_cast<guint>(GDK_BUTTON_PRIMARY));
            gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(
                                        gdk_window_get_display(gdk_window))));
            gtk_widget_event(GTK_WIDGET(view), e);
            gdk_event_free(e);
        }
        WebviewTransport::respond(r.request, 200, "application/json", "null");
    } else if (name == "key") {
        // A real key press and release, {key: a GDK key name, mods: ["control", "shift", "alt"]},
        // sent to the window, which hands it to the focused widget as typing does.
        Json k = Json::parse(r.body, nullptr, false);
        Win* w = find("main");
        const guint keyval =
            k.is_object() ? gdk_keyval_from_name(k.value("key", "").c_str()) : GDK_KEY_VoidSymbol;
        if (!w || keyval == GDK_KEY_VoidSymbol) {
            WebviewTransport::respond(r.request, 400, "text/plain", "bad key");
            return;
        }
        guint state = 0;
        for (const auto& m : k.value("mods", Json::array())) {
            const std::string mod = m.is_string() ? m.get<std::string>() : "";
            if (mod == "control") state |= GDK_CONTROL_MASK;
            if (mod == "shift") state |= GDK_SHIFT_MASK;
            if (mod == "alt") state |= GDK_MOD1_MASK;
        }
        GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w->window));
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
        for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
            GdkEvent* e = gdk_event_new(type);
            e->key.window = GDK_WINDOW(g_object_ref(gdk_window));
            e->key.send_event = TRUE;
            e->key.time = GDK_CURRENT_TIME;
            e->key.state = state;
            e->key.keyval = keyval;
            e->key.hardware_keycode = keycode;
            gdk_event_set_device(e, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
            gtk_widget_event(GTK_WIDGET(w->window), e);
            gdk_event_free(e);
        }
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

void WindowShell::shutdown() {
    MainThread::stop();
    transport_.close_all();
}

}  // namespace

plugins::WindowStateHooks window_state_hooks() {
    plugins::WindowStateHooks hooks;
    hooks.current_states = []() -> std::map<std::string, plugins::WindowStateRecord> {
        auto states = MainThread::call<std::map<std::string, plugins::WindowStateRecord>>(
            []() -> Result<std::map<std::string, plugins::WindowStateRecord>> {
                auto shell = current_shell();
                if (!shell) return std::map<std::string, plugins::WindowStateRecord>{};
                return shell->current_states();
            });
        return states ? *states : std::map<std::string, plugins::WindowStateRecord>{};
    };
    hooks.restore = [](const std::string& label, uint32_t flags) -> Status {
        auto done = MainThread::call<bool>([label, flags]() -> Result<bool> {
            auto shell = current_shell();
            if (!shell) return fail(fmt::format("window not found: {}", label));
            if (auto ok = shell->restore_state(label, flags); !ok) return ok.take_error();
            return true;
        });
        if (!done) return done.take_error();
        return {};
    };
    return hooks;
}

int run_window_shell(Router& router, EventBus& bus, WindowShellOptions options) {
    // The program name is the window class's instance part (and the Wayland app id).
    g_set_prgname(kAppId);
    g_set_application_name("Tavro");
    if (!gtk_init_check(nullptr, nullptr)) {
        logger()->error("cannot open a display for the window");
        return 1;
    }
    gdk_set_program_class(kAppId);
    set_default_icon();
    MainThread::init();
    register_clipboard_commands(router);

    auto shell = std::make_shared<WindowShell>(router, bus);
    {
        std::lock_guard lock(g_shell_mu);
        g_shell = shell;
    }
    shell->enable_smoke_tools();
    shell->init_web_context();
    shell->register_window_plugin();
    const auto publish = [&](SettingsOpener opener) {
        if (options.publish_settings_opener) options.publish_settings_opener(std::move(opener));
    };
    std::weak_ptr<WindowShell> weak = shell;
    publish([weak](const std::optional<std::string>& tab) -> Status {
        auto done = MainThread::call<bool>([weak, tab]() -> Result<bool> {
            auto self = weak.lock();
            if (!self) return main_thread_gone();
            if (auto ok = self->open_settings(tab); !ok) return ok.take_error();
            return true;
        });
        if (!done) return done.take_error();
        return {};
    });

    if (auto ok = shell->setup_main_window(); !ok) {
        logger()->error("Failed to setup app: {}", ok.error());
        publish(nullptr);
        shell->shutdown();
        return 101;
    }

    // An interrupt or a polite kill ends the app the way closing its window does.
    auto on_signal = [](gpointer) -> gboolean {
        auto self = current_shell();
        if (Win* main = self ? self->find("main") : nullptr) {
            self->destroy_window(*main);
        } else {
            gtk_main_quit();
        }
        return G_SOURCE_CONTINUE;
    };
    const guint on_int = g_unix_signal_add(SIGINT, on_signal, nullptr);
    const guint on_term = g_unix_signal_add(SIGTERM, on_signal, nullptr);

    gtk_main();

    g_source_remove(on_int);
    g_source_remove(on_term);

    publish(nullptr);
    shell->shutdown();
    {
        std::lock_guard lock(g_shell_mu);
        g_shell.reset();
    }
    if (options.on_exit) options.on_exit();
    platform::kill_all_children();
    // The router keeps the window commands; they find the shell gone and fail.
    return 0;
}

void show_startup_error(const std::string& message) {
    if (!gtk_init_check(nullptr, nullptr)) return;
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_CLOSE, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Tavro");
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

}  // namespace tavro::shell
