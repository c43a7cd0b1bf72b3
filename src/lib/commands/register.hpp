#pragma once
// One registration function per module; register_commands calls them all.
#include "lib/dispatcher.hpp"

namespace tavro {

void register_workspace_commands(Dispatcher& d);

}  // namespace tavro
