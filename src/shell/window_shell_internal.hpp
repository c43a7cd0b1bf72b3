#pragma once
// The window shell's own pieces, shared by its files and nobody else:
//   window_shell.cpp      start-up, the run loop, the window-state hooks
//   windows.cpp           the windows: creation, show/center/close/destroy, GTK and web view
//                         signals, saved geometry
//   page_script.cpp       the script every app page gets before its own
//   window_commands.cpp   the commands "plugin:window|..." and "plugin:webview|..."
//   window_menus.cpp      the pages' menus drawn with GTK (pop-ups and menu bars)
//   window_drag_drop.cpp  files dragged in from the desktop
//   window_smoke.cpp      test tooling (TAVRO_SMOKE_DIR), an object of its own
// Everything here runs on the GTK main thread (MainThread) unless it says otherwise.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/call.hpp"
#include "base/json.hpp"
#include "base/logging.hpp"
#include "base/result.hpp"
#include "config/app_config.hpp"
#include "shell/main_thread.hpp"
#include "shell/plugins/menu.hpp"
#include "shell/plugins/window_state.hpp"
#include "shell/webview_transport.hpp"

namespace tavro::shell {

// ---- pieces with no display of their own (tested directly) ----

// "settings.html", or "settings.html?tab=<tab>" with the tab as given (not encoded).
std::string settings_page_path(const std::optional<std::string>& tab);

// The window edge under a pointer at (x, y) of a w × h window, with a border of `border` pixels;
// -1 when inside. The value is a GdkWindowEdge.
int resize_edge_at(double x, double y, int w, int h, int border);

// The GdkWindowEdge of a resize direction word ("North", "SouthEast", ...); -1 when unknown.
int resize_edge_from_name(const std::string& name);

// Whether a new-window request goes to the desktop's handler: http, https and mailto only.
bool hands_to_desktop(const std::string& url);

// Whether a frame inside a window may hold a document from this address: anything but the app's
// own pages (files shown from disk are framed by the app itself).
bool frames_may_show(const std::string& url);

// The script every app page gets before its own: the OS information, the window label and the
// guard that keeps plain link clicks and form posts from leaving the app.
// `test_run`: the page may load the automation doors of test runs (`__TAVRO_WINDOW__.testHooks`).
std::string page_script(const std::string& label, bool test_run = false);

// ---- shared by the shell's files ----

inline auto window_logger() {
    return log::get("tavro_lib::shell::window");
}

// An environment variable's value; nothing when it is unset or empty.
std::optional<std::string> env_value(const char* name);

// The mouse press a drag of the window may start from.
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

// A window's record; its GTK signals get it as their user data.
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
    // Whether the desktop composites the window: its page's transparent parts then show what lies
    // behind it, and its web view draws no background of its own.
    bool see_through = false;
    GtkCssProvider* background = nullptr;  // the window's own background, under the view
    bool maximized = false, minimized = false, fullscreen = false;
    int x = INT32_MIN, y = INT32_MIN, width = -1, height = -1;
    // A page's menu as the window's menu bar (else the app's, if any), in a column above the view.
    std::optional<uint32_t> window_menu;
    GtkWidget* box = nullptr;
    GtkWidget* menubar = nullptr;
    GtkAccelGroup* accels = nullptr;
    bool inspector_open = false;
    // The geometry outside maximized and full-screen states, in logical pixels.
    plugins::NormalGeometry normal;
    Press press;
    DragState drag;
    int cursor_edge = -1;
    // Page crashes that came one soon after another, and the reload that waits after the last.
    int quick_crashes = 0;
    gint64 last_crash_us = 0;
    guint reload_source = 0;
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
    // The pages' menus (plugins/menu.hpp), drawn as pop-ups and menu bars.
    void set_menus(std::shared_ptr<plugins::Menus> menus);
    void register_menu_commands();
    // Opens the menu `rid` over window `w`: at the pointer, or at `at` (logical pixels).
    Status popup_menu(Win& w, uint32_t rid, const std::string& kind,
                      std::optional<std::pair<double, double>> at = std::nullopt);
    void shutdown();

    // What a test run changes (window_smoke.hpp): the main window's page, pages' console
    // messages on standard output, the transport's extra handlers.
    void set_main_page(std::string path) { main_page_ = std::move(path); }
    void set_main_config(config::WindowConfig config) { main_config_ = std::move(config); }
    void set_console_to_stdout(bool on) { console_to_stdout_ = on; }
    // The pages load the automation doors of test runs (the smoke tools serve them).
    void set_test_run(bool on) { test_run_ = on; }
    WebviewTransport& transport() { return transport_; }
    // Every window by label, as built (find() skips destroyed ones).
    const std::map<std::string, Win*>& windows() const { return windows_; }

    std::map<std::string, plugins::WindowStateRecord> current_states();
    Status restore_state(const std::string& label, uint32_t flags);

    void destroy_window(Win& w) { destroy(w); }
    // Brings the window forward and hands its close to the page's guard.
    void ask_to_close(Win& w);
    // Hands the window's close to its page, as the close button does: the page stores what it has
    // not stored yet, then destroys the window.
    void request_close(Win& w);

    Win* find(const std::string& label) {
        auto it = windows_.find(label);
        return it == windows_.end() || it->second->destroyed ? nullptr : it->second;
    }

    // Signal handlers of the window and its web view.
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
    // Files dragged in from the desktop (window_drag_drop.cpp).
    static gboolean on_drag_motion(GtkWidget*, GdkDragContext* ctx, gint x, gint y, guint time,
                                   gpointer w);
    static void on_drag_leave(GtkWidget*, GdkDragContext* ctx, guint time, gpointer w);
    static gboolean on_drag_drop(GtkWidget*, GdkDragContext* ctx, gint x, gint y, guint time,
                                 gpointer w);
    static void on_drag_data(GtkWidget*, GdkDragContext* ctx, gint x, gint y,
                             GtkSelectionData* data, guint info, guint time, gpointer w);

  private:
    Result<Win*> create_window(const WindowSpec& spec);
    void stream_lost(Win& w);
    void destroy(Win& w);
    void show(Win& w);
    void center(Win& w);
    void paint_background(Win& w, const GdkRGBA& colour);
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
    // The same for a command of another plugin ("webview"), named in full.
    void add_view_command(const std::string& full_name, WindowOp op);
    void draw_menu_bar(Win& w);
    void redraw_menu_bars();

    Router& router_;
    EventBus& bus_;
    WebviewTransport transport_;
    WebKitWebContext* context_ = nullptr;
    std::map<std::string, Win*> windows_;    // live windows by label
    std::vector<std::unique_ptr<Win>> all_;  // every window record, kept until exit
    std::string main_page_ = "/index.html";
    config::WindowConfig main_config_ = config::main_window_config();
    bool console_to_stdout_ = false;
    bool test_run_ = false;
    // The theme's background as the main window's page last gave it: a new window is painted in
    // it before its own page has loaded.
    std::optional<GdkRGBA> app_background_;
    std::shared_ptr<plugins::Menus> menus_;
    std::optional<uint32_t> app_menu_;  // "plugin:menu|set_as_app_menu"
};

// Runs `fn` with the shell on the main thread, from any thread; fails with "the window shell has
// stopped" once the shell is gone.
template <class T, class F>
Result<T> with_shell(const std::weak_ptr<WindowShell>& weak, F fn) {
    return MainThread::call<T>([weak, fn = std::move(fn)]() -> Result<T> {
        auto self = weak.lock();
        if (!self) return main_thread_gone();
        return fn(*self);
    });
}

}  // namespace tavro::shell
