/*
 * Builds an ordered list of folders, picks the first one holding an executable named claude, and
 * supplies the environment pairs a child is started with. The overlay map feeds both sides: its
 * PATH replaces the process's own for the search, and its pairs are appended to a child's options.
 * The functions here that read the map hold overlay_mutex while they do.
 */
#include "modules/claude/locate.hpp"

#include <cstdlib>
#include <fstream>
#include <mutex>

#include "base/files.hpp"
#include "base/text.hpp"
#include "platform/folders.hpp"

namespace tavro::claude {
namespace fs = std::filesystem;

namespace {

std::mutex& overlay_mutex() {
    static std::mutex mu;
    return mu;
}

// "~/x", "$HOME/x" and "${HOME}/x" under the home folder; other relative values are ignored.
std::optional<fs::path> expand_home(std::string_view value, const std::optional<fs::path>& home) {
    // Trimming comes before the quote check. The size test keeps a lone quote character from being
    // taken as both ends of a pair.
    value = text::trim(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    for (const std::string_view prefix : {"~", "$HOME", "${HOME}"}) {
        if (value == prefix) return home;
        // The prefix must be followed by a slash, so "~bob/x" matches nothing here and, not being
        // absolute, is ignored.
        if (value.starts_with(prefix) && value.size() > prefix.size() &&
            value[prefix.size()] == '/') {
            if (!home) return std::nullopt;
            // The slash is dropped with the prefix, because joining an absolute path onto home
            // would discard home. "~/x" leaves "x".
            return *home / std::string(value.substr(prefix.size() + 1));
        }
    }
    fs::path p{std::string(value)};
    if (p.is_absolute()) return p;
    return std::nullopt;
}

// Sources are tried in order: the lower-case variable, the upper-case one, then ~/.npmrc. A value
// that expand_home rejects doesn't end the search; the next source gets its turn.
std::optional<fs::path> npm_prefix(const std::optional<fs::path>& home) {
    for (const char* var : {"npm_config_prefix", "NPM_CONFIG_PREFIX"}) {
        if (const char* v = std::getenv(var); v && *v) {
            if (auto p = expand_home(v, home)) return p;
        }
    }
    if (!home) return std::nullopt;
    std::ifstream in(*home / ".npmrc");
    std::string line;
    while (std::getline(in, line)) {
        std::string_view l = text::trim(line);
        if (!l.starts_with("prefix")) continue;
        // Six is the length of "prefix". After trimming, the next character must be '=', which
        // rules out longer keys that merely begin with the word. "prefix = ~/n" leaves "= ~/n",
        // and expand_home trims the space after the sign.
        l.remove_prefix(6);
        l = text::trim(l);
        if (l.empty() || l.front() != '=') continue;
        if (auto p = expand_home(l.substr(1), home)) return p;
    }
    return std::nullopt;
}

}  // namespace

std::map<std::string, std::string>& env_overlay() {
    static std::map<std::string, std::string> overlay;
    return overlay;
}

void apply_env_overlay(platform::SpawnOptions& options) {
    std::lock_guard lock(overlay_mutex());
    // The pairs go at the end of the list, so they override earlier entries for the same key
    // wherever the last setting wins, as in env_credential.
    for (const auto& [key, value] : env_overlay()) options.env.emplace_back(key, value);
}

std::optional<std::string> env_credential(const platform::SpawnOptions& options) {
    for (const char* name : {"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN"}) {
        std::optional<std::string> value;
        if (!options.clear_env) {
            if (const char* inherited = std::getenv(name)) value = inherited;
        }
        // The last setting of the child's own list (a value, or its removal) wins.
        for (const auto& [key, set] : options.env) {
            if (key == name) value = set;
        }
        // An empty value counts as unset, so the next name is tried.
        if (value && !value->empty()) return std::string(name);
    }
    return std::nullopt;
}

std::vector<fs::path> claude_search_dirs() {
    std::string path_var;
    bool have_path = false;
    {
        std::lock_guard lock(overlay_mutex());
        // An overlay PATH counts even when it is empty; the process's PATH is then not consulted.
        if (auto it = env_overlay().find("PATH"); it != env_overlay().end()) {
            path_var = it->second;
            have_path = true;
        }
    }
    if (!have_path) {
        if (const char* p = std::getenv("PATH")) path_var = p;
    }
    std::vector<fs::path> dirs;
    std::string_view rest(path_var);
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        // Without a colon, the length is npos and the entry is all that remains.
        // "/usr/bin::bin:/opt" yields "/usr/bin" and "/opt".
        const std::string_view entry = rest.substr(0, colon);
        // An empty entry would mean the current folder: never searched implicitly.
        if (!entry.empty() && entry.front() == '/') dirs.emplace_back(std::string(entry));
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    const auto home = platform::home_dir();
    if (home) {
        dirs.push_back(*home / ".local" / "bin");
        dirs.push_back(*home / ".npm-global" / "bin");
    }
    if (auto prefix = npm_prefix(home)) dirs.push_back(*prefix / "bin");
    return dirs;
}

std::optional<fs::path> find_claude() {
    for (const auto& dir : claude_search_dirs()) {
        fs::path candidate = dir / "claude";
        if (is_executable_file(candidate)) return candidate;
    }
    return std::nullopt;
}

}  // namespace tavro::claude
