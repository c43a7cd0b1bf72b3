#include "shell/plugins/plugin_common.hpp"

#include <limits>

#include <fmt/format.h>

namespace tavro::shell::plugins {

std::string describe_json(const Json& v) { return describe_json_value(v); }

std::optional<uint64_t> as_u64(const Json& v) {
    if (v.is_number_unsigned()) return v.get<uint64_t>();
    if (v.is_number_integer() && v.get<int64_t>() >= 0)
        return static_cast<uint64_t>(v.get<int64_t>());
    return std::nullopt;
}

Error PluginArgs::invalid(const char* key, const std::string& detail) const {
    return fail(fmt::format("invalid args `{}` for command `{}`: {}", key, call_.name, detail));
}

Error PluginArgs::missing(const char* key) const {
    return invalid(key, fmt::format("command {} missing required key {}", call_.name, key));
}

Error PluginArgs::type_error(const char* key, const Json& v, const char* expected) const {
    return invalid(key, fmt::format("invalid type: {}, expected {}", describe_json(v), expected));
}

const Json* PluginArgs::find(std::string_view key) const {
    const Json& p = call_.payload.json;
    if (call_.payload.raw || !p.is_object()) return nullptr;
    auto it = p.find(key);
    if (it == p.end() || it->is_null()) return nullptr;
    return &*it;
}

Result<Json> PluginArgs::value(const char* key) const {
    const Json& p = call_.payload.json;
    if (call_.payload.raw || !p.is_object()) return missing(key);
    auto it = p.find(key);
    if (it == p.end()) return missing(key);
    return *it;
}

Result<std::string> PluginArgs::str(const char* key) const {
    const Json* v = find(key);
    if (!v) return missing(key);
    if (!v->is_string()) return type_error(key, *v, "a string");
    return v->get<std::string>();
}

Result<std::optional<std::string>> PluginArgs::opt_str(const char* key) const {
    const Json* v = find(key);
    if (!v) return std::optional<std::string>();
    if (!v->is_string()) return type_error(key, *v, "a string");
    return std::optional<std::string>(v->get<std::string>());
}

Result<std::optional<bool>> PluginArgs::opt_bool(const char* key) const {
    const Json* v = find(key);
    if (!v) return std::optional<bool>();
    if (!v->is_boolean()) return type_error(key, *v, "a boolean");
    return std::optional<bool>(v->get<bool>());
}

Result<int32_t> PluginArgs::i32(const char* key) const {
    const Json* v = find(key);
    if (!v) return missing(key);
    if (v->is_number_unsigned()) {
        const auto n = v->get<uint64_t>();
        if (n > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
            return invalid(key, fmt::format("invalid value: integer `{}`, expected i32", n));
        }
        return static_cast<int32_t>(n);
    }
    if (v->is_number_integer()) {
        const auto n = v->get<int64_t>();
        if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()) {
            return invalid(key, fmt::format("invalid value: integer `{}`, expected i32", n));
        }
        return static_cast<int32_t>(n);
    }
    return type_error(key, *v, "i32");
}

Result<uint64_t> PluginArgs::u64(const char* key) const {
    const Json* v = find(key);
    if (!v) return missing(key);
    if (auto n = as_u64(*v)) return *n;
    if (v->is_number_integer()) {
        return invalid(key,
                       fmt::format("invalid value: integer `{}`, expected u64", v->get<int64_t>()));
    }
    return type_error(key, *v, "u64");
}

Result<std::vector<std::string>> PluginArgs::str_list(const char* key) const {
    const Json* v = find(key);
    if (!v) return missing(key);
    if (!v->is_array()) return type_error(key, *v, "a sequence");
    std::vector<std::string> out;
    out.reserve(v->size());
    for (const auto& e : *v) {
        if (!e.is_string()) return type_error(key, e, "a string");
        out.push_back(e.get<std::string>());
    }
    return out;
}

}  // namespace tavro::shell::plugins
