#pragma once
#include "shell/router.hpp"

namespace tavro::shell {

// A headless instance has pages but no window: the window commands answer as for a window
// that is hidden, unfocused and never changes, so pages run unchanged.
void register_headless_window(Router& router);

}  // namespace tavro::shell
