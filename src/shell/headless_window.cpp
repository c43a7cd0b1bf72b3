/*
 * Registers fixed answers on a router for the window, webview and menu commands a page may call,
 * so page code gets a reply without a window behind it. Two local helpers do most of the work: one
 * binds a full command name to a constant JSON value, the other puts the window prefix in front
 * and hands on to it. Commands that would change the window succeed with null and alter nothing,
 * while a few others fail with a text saying why. No state is kept between calls: after
 * "maximize", "is_maximized" still answers false.
 */
#include "shell/headless_window.hpp"

#include <string>

namespace tavro::shell {

void register_headless_window(Router& router) {
    // The inner handler holds its own copy of the value, so it outlives this function; the router
    // is captured by reference just for the registration.
    const auto answer = [&router](const std::string& name, Json value) {
        router.add_plugin_command(name, [value](const Call&) -> Result<Json> { return value; });
    };
    const auto window = [&](const char* name, Json value) {
        answer(std::string("plugin:window|") + name, std::move(value));
    };
    for (const char* name :
         {"show", "hide", "close", "destroy", "set_title", "set_background_color", "minimize",
          "unminimize", "maximize", "unmaximize", "set_focus", "start_dragging",
          "start_resize_dragging", "toggle_maximize", "internal_toggle_maximize",
          // No screen: no monitor, and no activity or scene (Apple platforms' notions).
          "current_monitor", "primary_monitor", "monitor_from_point", "activity_name",
          "scene_identifier"}) {
        // Null is a success without data, so a page awaiting one of these carries on.
        window(name, nullptr);
    }
    for (const char* name : {"is_maximized", "is_minimized", "is_fullscreen", "is_focused",
                             "is_visible", "is_decorated", "is_always_on_top"}) {
        window(name, false);
    }
    for (const char* name :
         {"is_resizable", "is_closable", "is_minimizable", "is_maximizable", "is_enabled"}) {
        window(name, true);
    }
    // At scale 1 the 800 × 600 below is the same in physical and logical pixels.
    window("scale_factor", 1.0);
    window("title", "Tavro");
    window("theme", nullptr);
    window("available_monitors", Json::array());
    // The size the window would have: the configured 800 × 600 at the origin.
    for (const char* name : {"inner_size", "outer_size"}) {
        window(name, Json{{"width", 800}, {"height", 600}});
    }
    for (const char* name : {"inner_position", "outer_position"}) {
        window(name, Json{{"x", 0}, {"y", 0}});
    }
    // These labels must match the windowLabel values in the webview list below.
    window("get_all_windows", Json::array({"main", "settings"}));
    // A constant point would pass for a real pointer position, so this command fails instead.
    router.add_plugin_command("plugin:window|cursor_position", [](const Call&) -> Result<Json> {
        return fail("no pointer: this instance runs without a display");
    });

    answer("plugin:webview|get_all_webviews",
           Json::array({Json{{"label", "main"}, {"windowLabel", "main"}},
                        Json{{"label", "settings"}, {"windowLabel", "settings"}}}));
    answer("plugin:webview|webview_position", Json{{"x", 0}, {"y", 0}});
    answer("plugin:webview|webview_size", Json{{"width", 800}, {"height", 600}});
    router.add_plugin_command("plugin:webview|internal_toggle_devtools",
                              [](const Call&) -> Result<Json> {
                                  return fail(
                                      "no developer tools here: this instance runs without a "
                                      "window (the browser showing the page has its own)");
                              });
    for (const char* name : {"popup", "set_as_app_menu", "set_as_window_menu"}) {
        router.add_plugin_command(std::string("plugin:menu|") + name,
                                  [](const Call&) -> Result<Json> {
                                      return fail(
                                          "menus need a window: this instance runs "
                                          "without a display");
                                  });
    }
}

}  // namespace tavro::shell
