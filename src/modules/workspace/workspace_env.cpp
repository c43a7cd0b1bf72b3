/*
 * Converts a workspace environment between its JSON form, its log form and the host paths it
 * stands for. A command's argument comes in through read_arg(), which parses it and then checks
 * that WSL can be used before handing it over. Paths are mapped separately by to_host_path(),
 * which turns drive mounts into drive paths and leaves other WSL paths to wsl_unc_path().
 */
#include "modules/workspace/workspace_env.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.hpp"
#include "modules/workspace/wsl.hpp"

namespace tavro::workspace {
namespace {

constexpr const char* kEnumExpected = "internally tagged enum WorkspaceEnv";

Error invalid_type(const Json& value, std::string_view expected) {
    return fail(fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected));
}

}  // namespace

// Extra keys are ignored, and the distribution name is taken as it is, even when empty;
// wsl_unc_path() checks it when a path is built.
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

// Writes the shape workspace_env_from_json() reads; the local form carries no distro.
Json workspace_env_to_json(const WorkspaceEnv& env) {
    if (!env.is_wsl()) return {{"kind", "local"}};
    return {{"kind", "wsl"}, {"distro", env.distro}};
}

std::string workspace_env_debug(const WorkspaceEnv& env) {
    if (!env.is_wsl()) return "Local";
    return "Wsl { distro: " + text::debug_quote(env.distro) + " }";
}

Status require_wsl_available(const WorkspaceEnv& env) {
    if (env.is_wsl() && !wsl_available()) return fail(kWslNotAvailable);
    return {};
}

std::filesystem::path to_host_path(const std::string& text, const WorkspaceEnv& env) {
    if (!env.is_wsl()) return std::filesystem::path(text);

    std::string s = text;
    std::replace(s.begin(), s.end(), '\\', '/');
    // "/mnt/c/Users/a" splits into "c" and "Users/a" and becomes "C:\Users\a"; "/mnt/c" alone
    // becomes "C:\". "/mnt/data/x" is no drive, since "data" is longer than one letter, and falls
    // through to the share path.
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

// `out` is written only on success; on an error the caller's value stays as it was.
Status read_arg(const Args& args, const char* key, WorkspaceEnv& out) {
    const Json* v = args.find(key);
    if (!v) {
        out = WorkspaceEnv::local();
        return {};
    }
    auto env = workspace_env_from_json(*v);
    if (!env) return args.invalid(key, env.error());
    if (auto ok = require_wsl_available(*env); !ok) return ok;
    out = std::move(*env);
    return {};
}

}  // namespace tavro::workspace
