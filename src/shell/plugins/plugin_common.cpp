/*
 * Gives a JSON integer as unsigned; a negative, or a float even when whole (3.0), gives nothing.
 */
#include "shell/plugins/plugin_common.hpp"

namespace tavro::shell::plugins {

std::optional<uint64_t> as_u64(const Json& v) {
    if (v.is_number_unsigned()) return v.get<uint64_t>();
    if (v.is_number_integer() && v.get<int64_t>() >= 0)
        return static_cast<uint64_t>(v.get<int64_t>());
    return std::nullopt;
}

}  // namespace tavro::shell::plugins
