#pragma once
// The desktop's selections for the pages, where the web view's own clipboard interface is refused
// or has no word for them (the primary selection):
//   "plugin:clipboard-manager|read_text" {selection?}        -> the text, "" when none
//   "plugin:clipboard-manager|write_text" {text, selection?} -> null
// `selection` is "clipboard" (the default) or "primary" (what is selected, pasted by the middle
// button).
#include <optional>
#include <string>

#include "shell/router.hpp"

namespace tavro::shell {

enum class Selection { Clipboard, Primary };

// "clipboard" or absent: the clipboard; "primary": the primary selection; else nothing.
std::optional<Selection> selection_from_name(const std::optional<std::string>& name);

// The GTK selections of the display; the GTK loop must run (MainThread).
void register_clipboard_commands(Router& router);

// A headless instance has no display: both selections live in the process, so pages and their
// tests behave as with a desktop that only this app writes to.
void register_headless_clipboard(Router& router);

}  // namespace tavro::shell
