#include "shell/plugins/log_plugin.hpp"

#include <fmt/format.h>

#include "base/logging.hpp"
#include "base/text.hpp"

namespace tavro::shell::plugins {

namespace {

std::string escape_controls(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : text::utf8_lossy(s)) {
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += fmt::format("\\x{:02x}", c);
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

}  // namespace

Result<spdlog::level::level_enum> parse_log_level(const Json& level) {
    using L = spdlog::level::level_enum;
    if (auto n = as_u64(level)) {
        switch (*n) {
            case 1:
                return L::trace;
            case 2:
                return L::debug;
            case 3:
                return L::info;
            case 4:
                return L::warn;
            case 5:
                return L::err;
            default:
                break;
        }
    } else if (level.is_string()) {
        const auto& s = level.get_ref<const std::string&>();
        if (s == "trace") return L::trace;
        if (s == "debug") return L::debug;
        if (s == "info") return L::info;
        if (s == "warn" || s == "warning") return L::warn;
        if (s == "error") return L::err;
    }
    return fail(fmt::format("unknown log level {}", describe_json_value(level)));
}

std::string page_log_line(const std::string& message, const std::optional<std::string>& location) {
    if (location && !location->empty()) {
        return escape_controls(*location) + ": " + escape_controls(message);
    }
    return escape_controls(message);
}

void add_log_commands(PluginCommands& out) {
    out.push_back({command_name("log", "log"), [](const Call& call) -> Result<Json> {
                       auto args = plugin_args(call);
                       auto level_value = TRY(args.value("level"));
                       auto level = TRY(parse_log_level(level_value));
                       auto message = TRY(args.content("message"));
                       auto location = TRY(args.opt_str("location"));
                       if (level < spdlog::level::info) return Json();
                       log::get("webview")->log(level, "{}", page_log_line(message, location));
                       return Json();
                   }});
}

}  // namespace tavro::shell::plugins
