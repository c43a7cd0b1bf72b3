#pragma once
// What every plugin shares: its command table entries. Plugins read their arguments with the
// one argument reader (base/args.hpp) and its plugin wording, kPluginArgs.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/args.hpp"
#include "base/call.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace tavro::shell::plugins {

using PluginHandler = std::function<Result<Json>(const Call&)>;

struct PluginCommand {
    std::string name;  // "plugin:<plugin>|<command>"
    PluginHandler handler;
};
using PluginCommands = std::vector<PluginCommand>;

inline std::string command_name(std::string_view plugin, std::string_view command) {
    std::string s = "plugin:";
    s.append(plugin).append("|").append(command);
    return s;
}

// A plugin command's arguments.
inline Args plugin_args(const Call& call) {
    return Args(call, kPluginArgs);
}

// A non-negative whole number, however the JSON holds it.
std::optional<uint64_t> as_u64(const Json& v);

}  // namespace tavro::shell::plugins
