#include "shell/headless_window.hpp"

#include <string>

namespace tavro::shell {

void register_headless_window(Router& router) {
    const auto answer = [&router](const char* name, Json value) {
        router.add_plugin_command(std::string("plugin:window|") + name,
                                  [value](const Call&) -> Result<Json> { return value; });
    };
    for (const char* name :
         {"show", "hide", "close", "destroy", "set_title", "set_background_color", "minimize",
          "unminimize", "maximize", "unmaximize", "set_focus", "start_dragging",
          "start_resize_dragging"}) {
        answer(name, nullptr);
    }
    for (const char* name : {"is_maximized", "is_minimized", "is_fullscreen", "is_focused",
                             "is_visible", "is_decorated", "is_always_on_top"}) {
        answer(name, false);
    }
    answer("is_resizable", true);
    answer("scale_factor", 1.0);
    answer("title", "Tavro");
    answer("theme", nullptr);
}

}  // namespace tavro::shell
