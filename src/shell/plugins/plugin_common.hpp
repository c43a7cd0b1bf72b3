#pragma once
// What every plugin shares: its command table entries and the reading of a call's arguments.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.hpp"
#include "lib/result.hpp"
#include "shell/ipc.hpp"

#ifndef TAVRO_TRY
// Makes `var` the value of a Result expression, or returns its error from the function.
#define TAVRO_TRY(var, expr)                             \
    auto var##_result = (expr);                          \
    if (!var##_result) return var##_result.take_error(); \
    auto var = std::move(*var##_result)
#endif

namespace tavro::shell::plugins {

using PluginHandler = std::function<Result<Json>(const shell::Call&)>;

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

// Reads members of a call's JSON argument object, with the same error texts as the
// program's own commands ("invalid args `key` for command `name`: ...").
class PluginArgs {
  public:
    explicit PluginArgs(const shell::Call& call) : call_(call) {}

    // The member, or nothing when it is absent or null.
    const Json* find(std::string_view key) const;

    Result<std::string> str(const char* key) const;
    Result<std::optional<std::string>> opt_str(const char* key) const;
    Result<std::optional<bool>> opt_bool(const char* key) const;
    Result<int32_t> i32(const char* key) const;
    Result<uint64_t> u64(const char* key) const;
    Result<std::vector<std::string>> str_list(const char* key) const;
    // Any JSON value, null included; only a missing key is an error.
    Result<Json> value(const char* key) const;

    Error missing(const char* key) const;
    Error type_error(const char* key, const Json& v, const char* expected) const;
    Error invalid(const char* key, const std::string& detail) const;

  private:
    const shell::Call& call_;
};

// A non-negative whole number, however the JSON holds it.
std::optional<uint64_t> as_u64(const Json& v);

// How a JSON value reads in an error text: "string \"x\"", "integer `3`", "map".
std::string describe_json(const Json& v);

}  // namespace tavro::shell::plugins
