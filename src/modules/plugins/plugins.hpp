#pragma once
// The claude agent's plugins and plugin marketplaces, managed through its own `plugin` command.
#include <string>
#include <string_view>

#include "base/args.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace tavro::plugins {

// `plugin list --json` output → [{id, name, marketplace, version, scope, enabled, mcpServerCount}].
Result<Json> parse_plugin_list(std::string_view output);
// `plugin marketplace list --json` output → [{name, source, origin}].
Result<Json> parse_marketplace_list(std::string_view output);

struct PluginEnabledArgs {
    std::string plugin;
    bool enabled = false;
    void fields(auto& f) { f("plugin", plugin), f("enabled", enabled); }
};

struct MarketplaceAddArgs {
    std::string source;  // a URL, a GitHub repository or a path
    void fields(auto& f) { f("source", source); }
};

struct MarketplaceRemoveArgs {
    std::string name;
    void fields(auto& f) { f("name", name); }
};

Result<Json> claude_plugins_list(const NoArgs& = {});
Result<Json> claude_plugin_set_enabled(const PluginEnabledArgs& a);
Result<Json> claude_marketplaces_list(const NoArgs& = {});
Result<Json> claude_marketplace_add(const MarketplaceAddArgs& a);
Result<Json> claude_marketplace_remove(const MarketplaceRemoveArgs& a);

}  // namespace tavro::plugins
