// Start-up and the run loop of the window shell; the windows themselves are in windows.cpp.
#include "shell/window_shell.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <atomic>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "platform/process.hpp"
#include "shell/app_icons.hpp"
#include "shell/clipboard.hpp"
#include "shell/session_end.hpp"
#include "shell/window_shell_internal.hpp"
#include "shell/window_smoke.hpp"

// From gdk/gdkx.h, which would bring Xlib's macros (Status, None, ...) into the whole batch.
extern "C" unsigned long gdk_x11_window_get_xid(GdkWindow* window);

namespace tavro::shell {

namespace {

// The desktop knows the app by this id: the window class and the desktop entry's name.
constexpr const char* kAppId = "app.tavro.desktop";

// Every window's icon, from the PNGs the program carries (PNG needs no loader beyond
// gdk-pixbuf's own; the SVG one would map librsvg into the process for good).
void set_default_icon() {
    GList* icons = nullptr;
    for (std::size_t i = 0; i < kAppIconCount; ++i) {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
        if (!loader) break;
        if (gdk_pixbuf_loader_write(loader, kAppIcons[i].png, kAppIcons[i].length, nullptr) &&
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

// The running shell, for the window-state hooks and the signal handlers.
std::mutex g_shell_mu;
std::weak_ptr<WindowShell> g_shell;

std::shared_ptr<WindowShell> current_shell() {
    std::lock_guard lock(g_shell_mu);
    return g_shell.lock();
}

std::atomic<bool> g_unsaved_work{false};
// The session manager's client, while the loop runs (main thread only).
SessionClient* g_session = nullptr;

// Longer than the page waits for its own writes before it closes the window.
constexpr guint kPageCloseLimitS = 6;

// A stop signal as it arrives, before the loop hears of it (set in the signal handler), and when
// the loop last began a stop (main thread). A signal sent to the whole process group ends the
// page's process too, and that end may reach the loop before the signal does.
std::atomic<bool> g_stop_signalled{false};
gint64 g_stop_began_us = 0;
struct sigaction g_next_handler[2];  // glib's, for SIGINT and SIGTERM

void on_stop_signal(int sig, siginfo_t* info, void* context) {
    g_stop_signalled.store(true, std::memory_order_relaxed);
    const struct sigaction& next = g_next_handler[sig == SIGTERM ? 1 : 0];
    if ((next.sa_flags & SA_SIGINFO) != 0) {
        if (next.sa_sigaction) next.sa_sigaction(sig, info, context);
    } else if (next.sa_handler != SIG_DFL && next.sa_handler != SIG_IGN) {
        next.sa_handler(sig);
    }
}

// Puts a handler that notes the signal in front of glib's own (installed by g_unix_signal_add).
void note_stop_signals() {
    g_stop_signalled.store(false);
    for (const int sig : {SIGINT, SIGTERM}) {
        struct sigaction& next = g_next_handler[sig == SIGTERM ? 1 : 0];
        if (::sigaction(sig, nullptr, &next) != 0) continue;
        struct sigaction ours = next;
        ours.sa_flags |= SA_SIGINFO;
        ours.sa_sigaction = on_stop_signal;
        ::sigaction(sig, &ours, nullptr);
    }
}

void begin_stop() {
    g_stop_signalled.store(false);
    g_stop_began_us = g_get_monotonic_time();
}

// Unsaved work is asked about: the window comes forward and its page puts the question.
void ask_before_closing() {
    begin_stop();
    auto self = current_shell();
    if (Win* main = self ? self->find("main") : nullptr) self->ask_to_close(*main);
}

void close_main_window() {
    auto self = current_shell();
    if (Win* main = self ? self->find("main") : nullptr) {
        self->destroy_window(*main);
    } else {
        gtk_main_quit();
    }
}

// Ends the app the way its close button does, so that what the page keeps for a moment before
// storing it (the layout) is stored. A page that has not closed the window by the limit is not
// waited for, unless it now holds unsaved work: then it is asking the user.
void close_main_window_through_page() {
    begin_stop();
    auto self = current_shell();
    Win* main = self ? self->find("main") : nullptr;
    if (!main) {
        gtk_main_quit();
        return;
    }
    self->request_close(*main);
    g_timeout_add_seconds(
        kPageCloseLimitS,
        [](gpointer) -> gboolean {
            if (!has_unsaved_work()) close_main_window();
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

uint32_t main_window_xid() {
    auto self = current_shell();
    Win* main = self ? self->find("main") : nullptr;
    GdkWindow* gdk_window = main ? gtk_widget_get_window(GTK_WIDGET(main->window)) : nullptr;
    const GType x11 = g_type_from_name("GdkX11Window");
    if (!gdk_window || x11 == 0 || !G_TYPE_CHECK_INSTANCE_TYPE(gdk_window, x11)) return 0;
    return static_cast<uint32_t>(gdk_x11_window_get_xid(gdk_window));
}

}  // namespace

bool app_stopping() {
    if (g_stop_signalled.load(std::memory_order_relaxed)) return true;
    // A stop that waits for the user's answer is over for this purpose once the page had its time.
    return g_stop_began_us != 0 &&
           g_get_monotonic_time() - g_stop_began_us < gint64{kPageCloseLimitS} * G_USEC_PER_SEC;
}

void set_unsaved_work(bool unsaved) {
    if (g_unsaved_work.exchange(unsaved) == unsaved) return;
    MainThread::post([unsaved] {
        if (g_session) g_session->set_unsaved(unsaved);
    });
}

bool has_unsaved_work() {
    return g_unsaved_work.load();
}

void WindowShell::ask_to_close(Win& w) {
    gtk_window_present(w.window);
    request_close(w);
}

void WindowShell::shutdown() {
    MainThread::stop();
    transport_.close_all();
}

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
        return MainThread::call<void>([label, flags]() -> Status {
            auto shell = current_shell();
            if (!shell) return fail(fmt::format("window not found: {}", label));
            return shell->restore_state(label, flags);
        });
    };
    return hooks;
}

plugins::NotificationHooks notification_hooks() {
    plugins::NotificationHooks hooks;
    hooks.present = [](const std::string& label) {
        MainThread::post([label] {
            auto shell = current_shell();
            if (Win* w = shell ? shell->find(label) : nullptr) gtk_window_present(w->window);
        });
    };
    return hooks;
}

plugins::TrayHooks tray_hooks() {
    plugins::TrayHooks hooks;
    hooks.popup_menu = [](uint32_t rid) {
        MainThread::post([rid] {
            auto shell = current_shell();
            Win* w = shell ? shell->find("main") : nullptr;
            if (!w) return;
            if (auto ok = shell->popup_menu(*w, rid, "Menu"); !ok) {
                if (auto sub = shell->popup_menu(*w, rid, "Submenu"); !sub) {
                    window_logger()->warn("tray menu: {}", ok.error());
                }
            }
        });
    };
    return hooks;
}

int run_window_shell(Router& router, EventBus& bus, WindowShellOptions options) {
    // The program name is the window class's instance part (and the Wayland app id).
    g_set_prgname(kAppId);
    g_set_application_name("Tavro");
    if (!gtk_init_check(nullptr, nullptr)) {
        window_logger()->error("cannot open a display for the window");
        return 1;
    }
    gdk_set_program_class(kAppId);
    // A focused text field's blinking caret keeps WebKit drawing and its frame clock ticking, and
    // the terminal's hidden input is focused whenever a terminal is: at a bare prompt that cost
    // several times the CPU of the whole page at rest. The carets of the app's fields stay lit
    // instead (an endless blink period: turning blinking off outright left WebKit redrawing
    // every frame now and then). The terminal draws its own cursor, with its own blink setting.
    g_object_set(gtk_settings_get_default(), "gtk-cursor-blink-time", G_MAXINT, nullptr);
    MainThread::init();
    register_clipboard_commands(router);

    auto shell = std::make_shared<WindowShell>(router, bus);
    {
        std::lock_guard lock(g_shell_mu);
        g_shell = shell;
    }
    shell->set_main_config(options.main_window);
    if (options.page_console_to_stdout) shell->set_console_to_stdout(true);
    if (options.smoke_tools) options.smoke_tools->attach(*shell);
    shell->init_web_context();
    shell->register_window_plugin();
    shell->set_menus(options.menus);
    shell->register_menu_commands();
    const auto publish = [&](SettingsOpener opener) {
        if (options.publish_settings_opener) options.publish_settings_opener(std::move(opener));
    };
    std::weak_ptr<WindowShell> weak = shell;
    publish([weak](const std::optional<std::string>& tab) -> Status {
        return with_shell<void>(weak, [tab](WindowShell& self) { return self.open_settings(tab); });
    });

    if (auto ok = shell->setup_main_window(); !ok) {
        window_logger()->error("Failed to setup app: {}", ok.error());
        publish(nullptr);
        shell->shutdown();
        return 101;
    }
    // The icon is drawn while the page loads: the window takes it when it is first shown, which
    // its page asks for only once it has drawn.
    g_idle_add(
        [](gpointer) -> gboolean {
            set_default_icon();
            return G_SOURCE_REMOVE;
        },
        nullptr);

    // An interrupt or a polite kill ends the app the way closing its window does: the page
    // stores its layout first, and with unsaved work the first one asks, as the close button
    // does. The next one ends the app at once.
    static bool signalled_before = false;
    signalled_before = false;
    auto on_signal = [](gpointer) -> gboolean {
        if (std::exchange(signalled_before, true)) {
            close_main_window();
        } else if (has_unsaved_work()) {
            window_logger()->warn("asked to quit with unsaved changes: asking first");
            ask_before_closing();
        } else {
            close_main_window_through_page();
        }
        return G_SOURCE_CONTINUE;
    };
    const guint on_int = g_unix_signal_add(SIGINT, on_signal, nullptr);
    const guint on_term = g_unix_signal_add(SIGTERM, on_signal, nullptr);
    g_stop_began_us = 0;
    note_stop_signals();

    // The desktop's logout waits while there is unsaved work (see set_unsaved_work).
    SessionClient session(kAppId, SessionHooks{
                                      .unsaved = has_unsaved_work,
                                      .ask = ask_before_closing,
                                      .stop = close_main_window_through_page,
                                      .toplevel = main_window_xid,
                                  });
    g_session = &session;
    session.set_unsaved(has_unsaved_work());
    GCancellable* bus_cancel = g_cancellable_new();
    g_bus_get(
        G_BUS_TYPE_SESSION, bus_cancel,
        [](GObject*, GAsyncResult* result, gpointer) {
            GError* error = nullptr;
            GDBusConnection* bus = g_bus_get_finish(result, &error);
            if (!bus) {
                if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                    window_logger()->debug("no session bus: {}", error->message);
                }
                g_error_free(error);
                return;
            }
            if (g_session) g_session->start(bus);
            g_object_unref(bus);
        },
        nullptr);

    gtk_main();

    g_cancellable_cancel(bus_cancel);
    g_object_unref(bus_cancel);
    g_session = nullptr;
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
