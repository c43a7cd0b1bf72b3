#pragma once
// The page's typed command wrappers, rendered from the command table's declared arguments.
#include <string>

#include "lib/dispatcher.hpp"

namespace tavro {

// Where the rendering lives in the source tree, from its root.
inline constexpr const char* kCommandsTsPath = "frontend/src/lib/native-commands.gen.ts";

// TypeScript: one argument interface and one typed call per command that declares its
// arguments (commands that read their call themselves keep hand-written wrappers). Result types
// come from the page's own `CommandResults`.
std::string render_commands_ts(const Dispatcher& d);

}  // namespace tavro
