#pragma once
// The arguments of the "plugin:window|…" commands, shared by the real window and the headless
// stand-in so that both declare the same ones.
#include <optional>
#include <string>
#include <string_view>

#include "base/args.hpp"

namespace tavro::shell {

// A window's label as a command names it. The one argument text of its own: it has always
// named no command.
struct WindowLabel {
    std::string text;
};

Status read_arg(const Args& a, const char* key, WindowLabel& out);
inline const char* ts_type(const WindowLabel*) {
    return "string";
}

// The window a command acts on: `label`, else the caller's.
struct WindowTargetArgs {
    std::optional<WindowLabel> label;
    void fields(auto& f) { f("label", label); }
};

struct WindowValueArgs {
    std::string value;
    void fields(auto& f) { f("value", value); }
};

// What the page sends a window command by its name ("show", "set_title"); null for one that
// reads more of its call than its window and a `value`.
DescribeArgs window_command_args(std::string_view command);

}  // namespace tavro::shell
