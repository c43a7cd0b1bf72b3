#pragma once
// The window shell on GTK 3 + WebKitGTK: the main window and the settings window, the window
// commands the pages use ("plugin:window|..."), the window events they receive, and the run loop.
//
// Events sent to the pages of a window (payload in physical pixels):
//   "tavro://resize" {width, height}      "tavro://move" {x, y}
//   "tavro://focus" / "tavro://blur"      "tavro://scale-change" {scaleFactor, size}
//   "tavro://close-requested" null        the page runs its guard, then calls
//                                         "plugin:window|destroy" (or does nothing to stay open)
//   "tavro://drag-enter" {paths, position}  "tavro://drag-over" {position}
//   "tavro://drag-drop" {paths, position}   "tavro://drag-leave" null
// Window commands take an optional `label` (default: the calling window) and, where they set
// something, a `value`.
//
// Before any script of an app page runs, the page finds `window.__TAVRO_OS__` (platform, arch,
// family, os_type, version, exe_extension, eol, locale) and `window.__TAVRO_WINDOW__` ({label}).
// When the window's document was about to be replaced by a foreign page (vetoed), WebKit stops
// the page's event stream: the page then gets the DOM event "tavro:ipc-stream-lost" on `window`
// and may open a new stream (a new connection; channels of the old one are gone).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/call.hpp"
#include "base/result.hpp"
#include "config/app_config.hpp"
#include "shell/plugins/menu.hpp"
#include "shell/plugins/notification.hpp"
#include "shell/plugins/tray.hpp"
#include "shell/plugins/window_state.hpp"

namespace tavro::shell {

class Router;
class SmokeTools;

// Opens the settings window (or brings it forward on `tab`), from any thread.
using SettingsOpener = std::function<Status(const std::optional<std::string>& tab)>;

struct WindowShellOptions {
    // The main window as the application context configures it (title, sizes).
    config::WindowConfig main_window = config::main_window_config();
    // Runs on the main thread once the loop has ended, before child processes are killed
    // (stopping the language servers, for one).
    std::function<void()> on_exit;
    // Gets the settings-window opener once the shell runs, and an empty one when it stops.
    std::function<void(SettingsOpener)> publish_settings_opener;
    // The test tooling of a window smoke run (window_smoke.hpp); none in the product.
    std::shared_ptr<SmokeTools> smoke_tools;
    // The pages' console messages go to standard output too.
    bool page_console_to_stdout = false;
    // The pages' menus (the menu plugin's), drawn by the windows.
    std::shared_ptr<plugins::Menus> menus;
};

// Creates the main window (hidden; its page shows it) and runs the GTK loop until the main window
// is gone. Registers the window commands on `router` and publishes the settings-window opener.
// Call it on the process's main thread, after the router has its other plugins. Returns the exit
// code: 0 after the main window closed, 1 when no display could be opened.
int run_window_shell(Router& router, EventBus& bus, WindowShellOptions options = {});

// Whether the pages hold unsaved work (an editor with unsaved edits); from any thread. While they
// do, the desktop session's logout is held (the session manager's inhibitor, with the reason
// shown in the desktop's logout dialog), an end of session the desktop asks about is refused and
// the window's close question comes up, and the first SIGTERM or SIGINT asks the page as the
// close button does instead of ending the app (the next one ends it).
void set_unsaved_work(bool unsaved);
bool has_unsaved_work();

// Shows a start-up error in a dialog and waits for it to be closed; nothing without a display.
void show_startup_error(const std::string& message);

// What the window-geometry plugin needs from the windows. Usable before the shell runs (it then
// sees no window). The shell itself restores the main window's saved geometry when it builds it
// and saves every window's geometry when the window goes away.
plugins::WindowStateHooks window_state_hooks();

// What the notification plugin needs from the windows: bringing one forward after a click.
plugins::NotificationHooks notification_hooks();

// What the tray plugin needs from the windows: a tray icon's menu, opened over the main window.
plugins::TrayHooks tray_hooks();

}  // namespace tavro::shell
