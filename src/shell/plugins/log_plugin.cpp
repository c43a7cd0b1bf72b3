/*
 * Writes log records sent by pages to the app's "webview" logger. The level is parsed first, then
 * records below info are dropped, and the rest are escaped into a single line that may start with
 * the page's location.
 */
#include "shell/plugins/log_plugin.hpp"

#include <fmt/format.h>

#include "base/logging.hpp"
#include "base/text.hpp"

namespace tavro::shell::plugins {

namespace {

std::string escape_controls(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    // Invalid UTF-8 is replaced first. Bytes from 0x80 up then belong to multi-byte characters and
    // pass through; a control byte with no short form is written in hex, as 0x01 would be with
    // \x01.
    for (unsigned char c : text::utf8_lossy(s)) {
        if (const char* named = text::short_escape(c)) {
            out += named;
        } else if (c < 0x20 || c == 0x7f) {
            out += fmt::format("\\x{:02x}", c);
        } else {
            out += static_cast<char>(c);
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
                // A number outside 1 to 5 leaves the switch and reaches the error below.
                break;
        }
    } else if (level.is_string()) {
        // Names match exactly, in lower case: "INFO" is an error.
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
    // An empty location counts as none, so no line starts with a bare ": ".
    if (location && !location->empty()) {
        return escape_controls(*location) + ": " + escape_controls(message);
    }
    return escape_controls(message);
}

namespace {

// A record's level, judged as it is read (before the message).
struct PageLevel {
    spdlog::level::level_enum level = spdlog::level::info;
};

Status read_arg(const Args& a, const char* key, PageLevel& out) {
    auto value = TRY(a.value(key));
    out.level = TRY(parse_log_level(value));
    return {};
}

struct LogArgs {
    PageLevel level;
    ContentText message;
    std::optional<std::string> location;
    void fields(auto& f) { f("level", level), f("message", message), f("location", location); }
};

}  // namespace

void add_log_commands(PluginCommands& out) {
    out.push_back({command_name("log", "log"), with_args([](LogArgs a) -> Result<Json> {
                       // spdlog orders its levels from trace upward, so this drops trace and debug
                       // before a line is built.
                       if (a.level.level < spdlog::level::info) return Json();
                       // The page's text is an argument, never the format string, so braces in it
                       // are printed as they are.
                       log::get("webview")->log(a.level.level, "{}",
                                                page_log_line(a.message.text, a.location));
                       return Json();
                   })});
}

}  // namespace tavro::shell::plugins
