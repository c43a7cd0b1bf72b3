/*
 * Tells the registering side which arguments a window command declares, looked up by the command's
 * bare name, and reads the window label that those arguments may carry. A command gets one of
 * three answers: label plus value, label alone, or null.
 */
#include "shell/window_args.hpp"

#include <algorithm>
#include <array>

namespace tavro::shell {

namespace {

struct WindowTargetValueArgs {
    std::optional<WindowLabel> label;
    std::string value;
    void fields(auto& f) { f("label", label), f("value", value); }
};

// The commands that read nothing of their call but their window.
constexpr std::array<std::string_view, 33> kTargetOnly = {
    "show",
    "hide",
    "close",
    "destroy",
    "title",
    "minimize",
    "unminimize",
    "maximize",
    "unmaximize",
    "toggle_maximize",
    "is_maximized",
    "is_minimized",
    "is_fullscreen",
    "is_focused",
    "is_visible",
    "is_decorated",
    "is_resizable",
    "is_closable",
    "is_minimizable",
    "is_maximizable",
    "is_enabled",
    "is_always_on_top",
    "scale_factor",
    "theme",
    "set_focus",
    "start_dragging",
    "inner_size",
    "outer_size",
    "inner_position",
    "outer_position",
    "current_monitor",
    "primary_monitor",
    "available_monitors",
};

}  // namespace

// A missing key leaves through TRY with the error of required(). The out parameter is written only
// after the type check, so a failed read leaves it as it was.
Status read_arg(const Args& a, const char* key, WindowLabel& out) {
    const Json* v = TRY(a.required(key));
    if (!v->is_string()) return fail("invalid args `label`: expected a string");
    out.text = v->get<std::string>();
    return {};
}

DescribeArgs window_command_args(std::string_view command) {
    if (command == "set_title" || command == "set_background_color") {
        return &describe_args<WindowTargetValueArgs>;
    }
    // The list holds bare names: "show" matches, while "plugin:window|show" would fall through to
    // null.
    if (std::ranges::find(kTargetOnly, command) != kTargetOnly.end()) {
        return &describe_args<WindowTargetArgs>;
    }
    return nullptr;
}

}  // namespace tavro::shell
