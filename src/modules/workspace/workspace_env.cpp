#include "modules/workspace/workspace_env.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "lib/text.hpp"
#include "modules/workspace/wsl.hpp"

namespace tavro::workspace {
namespace {

constexpr const char* kEnumExpected = "internally tagged enum WorkspaceEnv";

bool is_printable_in_debug(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;  // control characters
    // Invisible format characters and separators that would hide or reorder text in a log line.
    return !(c == 0xAD || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
             (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF);
}

// The text quoted and escaped the way the JSON reader and the log lines show it.
std::string debug_quoted(std::string_view raw) {
    const std::string s = text::utf8_lossy(raw);
    std::string out = "\"";
    size_t i = 0;
    while (i < s.size()) {
        const auto lead = static_cast<unsigned char>(s[i]);
        const size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        char32_t c = lead;
        if (len == 2) c = lead & 0x1F;
        if (len == 3) c = lead & 0x0F;
        if (len == 4) c = lead & 0x07;
        for (size_t k = 1; k < len; ++k)
            c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);

        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (is_printable_in_debug(c)) {
                    out.append(s, i, len);
                } else {
                    out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c));
                }
        }
        i += len;
    }
    out += '"';
    return out;
}

// A float as the reader prints it: shortest round-trip digits, never an exponent, and
// always a decimal point (1.0, 100000000000000000000.0, 0.0000001).
std::string float_text(double d) {
    std::string s = fmt::format("{}", d);
    if (s == "inf" || s == "-inf" || s == "nan") return s;
    const size_t e = s.find('e');
    if (e != std::string::npos) {
        const bool negative = s.front() == '-';
        const std::string mantissa = s.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
        const int exponent = std::stoi(s.substr(e + 1));
        std::string digits;
        int point = 0;
        const size_t dot = mantissa.find('.');
        if (dot == std::string::npos) {
            digits = mantissa;
            point = static_cast<int>(mantissa.size());
        } else {
            digits = mantissa.substr(0, dot) + mantissa.substr(dot + 1);
            point = static_cast<int>(dot);
        }
        point += exponent;
        std::string fixed;
        if (point <= 0) {
            fixed = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
        } else if (static_cast<size_t>(point) >= digits.size()) {
            fixed = digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
        } else {
            fixed = digits.substr(0, point) + "." + digits.substr(point);
        }
        s = (negative ? "-" : "") + fixed;
    }
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

Error invalid_type(const Json& value, std::string_view expected) {
    return fail(fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected));
}

}  // namespace

std::string describe_json_value(const Json& value) {
    using T = Json::value_t;
    switch (value.type()) {
        case T::null:
            return "null";
        case T::boolean:
            return fmt::format("boolean `{}`", value.get<bool>());
        case T::number_integer:
            return fmt::format("integer `{}`", value.get<int64_t>());
        case T::number_unsigned:
            return fmt::format("integer `{}`", value.get<uint64_t>());
        case T::number_float:
            return fmt::format("floating point `{}`", float_text(value.get<double>()));
        case T::string:
            return "string " + debug_quoted(value.get_ref<const std::string&>());
        case T::array:
            return "sequence";
        case T::object:
            return "map";
        case T::binary:
            return "byte array";
        default:
            return "unit value";
    }
}

Result<WorkspaceEnv> workspace_env_from_json(const Json& value) {
    if (value.is_null()) return WorkspaceEnv::local();
    // The tagged-array form is not accepted: the page only sends objects.
    if (!value.is_object()) return invalid_type(value, kEnumExpected);

    const auto kind = value.find("kind");
    if (kind == value.end()) return fail("missing field `kind`");
    if (!kind->is_string()) return invalid_type(*kind, "variant identifier");
    const auto& tag = kind->get_ref<const std::string&>();
    if (tag == "local") return WorkspaceEnv::local();
    if (tag != "wsl")
        return fail(fmt::format("unknown variant `{}`, expected `local` or `wsl`", tag));

    const auto distro = value.find("distro");
    if (distro == value.end()) return fail("missing field `distro`");
    if (!distro->is_string()) return invalid_type(*distro, "a string");
    return WorkspaceEnv::wsl(distro->get<std::string>());
}

Json workspace_env_to_json(const WorkspaceEnv& env) {
    if (!env.is_wsl()) return {{"kind", "local"}};
    return {{"kind", "wsl"}, {"distro", env.distro}};
}

std::string workspace_env_debug(const WorkspaceEnv& env) {
    if (!env.is_wsl()) return "Local";
    return "Wsl { distro: " + debug_quoted(env.distro) + " }";
}

Status require_wsl_available(const WorkspaceEnv& env) {
    if (env.is_wsl() && !wsl_available()) return fail(kWslNotAvailable);
    return {};
}

std::filesystem::path to_host_path(const std::string& text, const WorkspaceEnv& env) {
    if (!env.is_wsl()) return std::filesystem::path(text);

    std::string s = text;
    std::replace(s.begin(), s.end(), '\\', '/');
    if (s.size() >= 5 && s.starts_with("/mnt/")) {
        const std::string rest = s.substr(5);
        const size_t slash = rest.find('/');
        const std::string first = rest.substr(0, slash);
        const char letter = first.empty() ? '\0' : first[0];
        if (first.size() == 1 &&
            ((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z'))) {
            std::string tail = slash == std::string::npos ? "" : rest.substr(slash + 1);
            std::replace(tail.begin(), tail.end(), '/', '\\');
            const char drive = letter >= 'a' ? static_cast<char>(letter - 'a' + 'A') : letter;
            return std::filesystem::path(std::string(1, drive) + ":\\" + tail);
        }
    }
    return std::filesystem::path(wsl_unc_path(env.distro, text));
}

}  // namespace tavro::workspace
