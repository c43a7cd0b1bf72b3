#pragma once
// The set of authorized roots: where the native side may start programs.
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "modules/workspace/workspace_env.hpp"

namespace tavro::workspace {

struct ResolvedPath {
    std::string display;
    std::filesystem::path host;
    std::optional<std::string> distro;
};

// Errors of canonicalize_cached, in source control's error shapes.
struct ResolveError {
    enum class Kind { NotADirectory, Io };
    Kind kind;
    std::string detail;        // the caller's text, or the system error's text
    std::string text() const;  // "not a directory: {}" / "io error: {}"
};

class WorkspaceRegistry {
  public:
    // Canonicalizes (must exist) and adds to the roots. Error: the system error's text.
    Result<std::filesystem::path> authorize_path(const std::filesystem::path& host);
    Result<std::filesystem::path> register_root(std::filesystem::path host);
    // Adds an already canonical path unless an equal one is present.
    void registry_insert(const std::filesystem::path& canonical);
    // True when the (canonical) path lies under a root, compared component by component.
    bool is_authorized(const std::filesystem::path& canonical) const;

    std::variant<ResolvedPath, ResolveError> canonicalize_cached(const std::string& text,
                                                                 const WorkspaceEnv& env);
    // Optional cwd of a command: none when absent/blank; must be an authorized directory.
    Result<std::optional<std::filesystem::path>> authorize_cwd(
        const std::optional<std::string>& cwd, const WorkspaceEnv& env);
    // A terminal's cwd: authorized on the way; any failure gives none and a warning.
    std::optional<std::filesystem::path> authorize_pty_cwd(const std::optional<std::string>& cwd,
                                                           const WorkspaceEnv& env);

    std::vector<std::filesystem::path> roots() const;
    size_t cache_size() const;

    static constexpr size_t kCacheLimit = 256;
    static constexpr std::chrono::milliseconds kCacheFresh{1000};

  private:
    struct CacheEntry {
        std::filesystem::path canonical;
        std::chrono::steady_clock::time_point inserted;
    };
    mutable std::mutex roots_mu_;
    std::vector<std::filesystem::path> roots_;
    mutable std::mutex cache_mu_;
    std::map<std::string, CacheEntry> cache_;
};

// Display form of a host path for the page (Linux adds no prefix: the name is kept as is,
// backslashes included; invalid UTF-8 becomes U+FFFD).
std::string display_path(const std::filesystem::path& p);
std::string normalize_display_path(const std::string& text);

// Canonical form of a host path (realpath). Host paths made for a WSL environment are
// Windows-style texts: when not absolute they fail with ENOENT instead of being resolved
// against the current directory. Error: the system error's text.
Result<std::filesystem::path> canonicalize_host(const std::filesystem::path& host,
                                                const WorkspaceEnv& env);

// The start directory, written once at start-up.
void init_start_dir(const std::optional<std::string>& launch_dir);
std::optional<std::filesystem::path> cached_launch_dir();
std::filesystem::path resolve_working_dir();
bool is_usable_dir(const std::filesystem::path& p);

namespace detail {
// The pure parts of the start directory and working directory rules, with the process
// state (current directory, start directory) passed in.
std::optional<std::filesystem::path> pick_start_dir(
    const std::optional<std::string>& launch_dir, const std::optional<std::filesystem::path>& cwd);
std::filesystem::path pick_working_dir(const std::optional<std::filesystem::path>& start_dir,
                                       const std::optional<std::filesystem::path>& cwd);
}  // namespace detail

}  // namespace tavro::workspace
