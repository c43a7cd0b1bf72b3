#pragma once
// The claude agent's plugins and plugin marketplaces, managed through its own `plugin` command.
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace tavro::plugins {

// `plugin list --json` output → [{id, name, marketplace, version, scope, enabled, mcpServerCount}].
Result<Json> parse_plugin_list(std::string_view output);
// `plugin marketplace list --json` output → [{name, source, origin}].
Result<Json> parse_marketplace_list(std::string_view output);

Result<Json> claude_plugins_list();
Result<Json> claude_plugin_set_enabled(const std::string& plugin, bool enabled);
Result<Json> claude_marketplaces_list();
Result<Json> claude_marketplace_add(const std::string& source);
Result<Json> claude_marketplace_remove(const std::string& name);

}  // namespace tavro::plugins
