#pragma once
#include <string_view>

namespace tavro::platform {

// Writes bytes to the process's controlling terminal (/dev/tty), not to standard output.
// False when there is no controlling terminal or it cannot be opened.
bool write_to_controlling_terminal(std::string_view bytes);

}  // namespace tavro::platform
