#pragma once
// The page's typed command wrappers, rendered from the command table's declared arguments.
#include <map>
#include <string>

#include "lib/dispatcher.hpp"

namespace tavro {

// Where the rendering lives in the source tree, from its root.
inline constexpr const char* kCommandsTsPath = "frontend/src/lib/native-commands.gen.ts";

// TypeScript: one argument interface and one typed call per command that declares its
// arguments (commands that read their call themselves keep hand-written wrappers). Result types
// come from the page's own `CommandResults`.
std::string render_commands_ts(const Dispatcher& d);

// Where the plugin commands' rendering lives in the source tree, from its root.
inline constexpr const char* kPluginsTsPath = "frontend/src/lib/native-plugins.gen.ts";

// TypeScript: the same for the plugin commands ("plugin:<plugin>|<command>"), one object per
// plugin (`windowPlugin`), so a page bundle keeps only the plugins it uses. Result types come
// from the page's own `PluginResult`.
std::string render_plugins_ts(const std::map<std::string, DescribeArgs>& plugin_docs);

}  // namespace tavro
