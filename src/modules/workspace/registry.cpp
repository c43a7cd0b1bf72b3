/*
 * Keeps the canonical roots under which programs may start, resolves the paths callers send, and
 * picks the start and working directories. Root checks compare whole components of canonical
 * paths, so a path has to go through canonicalize_host before it is stored or tested. The roots
 * and the cache of resolved paths have a mutex each, and no method holds both at once. The start
 * directory belongs to the process, not to a registry: init_start_dir sets it once, and until then
 * the working directory is chosen from the current directory, the home or "/".
 */
#include "modules/workspace/registry.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "base/errors.hpp"
#include "base/logging.hpp"
#include "base/text.hpp"
#include "platform/folders.hpp"

namespace tavro::workspace {
namespace fs = std::filesystem;

namespace {

constexpr const char* kLogTarget = "tavro_lib::modules::workspace";

// The meaningful components of a path: root name, root directory, then each name;
// empty elements (trailing or doubled separators) and "." do not count.
std::vector<fs::path> components(const fs::path& p) {
    // "/a//b/./" gives "/", "a" and "b". A ".." is kept as a name, so callers that need it
    // resolved must canonicalize first.
    std::vector<fs::path> out;
    for (const auto& c : p) {
        if (c.empty() || c == ".") continue;
        out.push_back(c);
    }
    return out;
}

bool same_path(const fs::path& a, const fs::path& b) {
    return components(a) == components(b);
}

bool is_component_prefix(const fs::path& root, const fs::path& p) {
    const auto r = components(root);
    const auto q = components(p);
    // Whole names are compared, not characters: "/home/al" is no prefix of "/home/alice". A path
    // is a prefix of itself, and "/" is one of every absolute path.
    if (r.size() > q.size()) return false;
    for (size_t i = 0; i < r.size(); ++i) {
        if (r[i] != q[i]) return false;
    }
    return true;
}

// A path holding a NUL byte would be cut short by the C calls and so name a different file.
bool has_nul(const fs::path& p) {
    return p.native().find('\0') != std::string::npos;
}

// Windows-style host texts of a WSL environment are not Linux paths: never look them up
// relative to the current directory.
bool unreachable_in(const fs::path& host, const WorkspaceEnv& env) {
    return env.is_wsl() && !host.is_absolute();
}

// Directory test following links; anything unreachable is not a directory.
bool is_dir(const fs::path& p) {
    if (has_nul(p)) return false;
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool host_is_dir(const fs::path& host, const WorkspaceEnv& env) {
    return !unreachable_in(host, env) && is_dir(host);
}

std::optional<fs::path> current_dir() {
    // The current directory may have been deleted; the error code turns that into none instead of
    // an exception.
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) return std::nullopt;
    return cwd;
}

std::optional<fs::path> exe_dir() {
    std::error_code ec;
    // On Linux this link points to the running program's file.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path()) return std::nullopt;
    return exe.parent_path();
}

std::string wsl_display(const std::string& text) {
    // Invalid bytes are replaced first, so the loop below works on valid UTF-8, where a backslash
    // byte is never part of a longer character.
    std::string out = text::utf8_lossy(text);
    for (auto& c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

// The start directory: written once under call_once, published through the flag.
std::once_flag g_start_once;
std::optional<fs::path> g_start_dir;
std::atomic<bool> g_start_written{false};

}  // namespace

Result<fs::path> canonicalize_host(const fs::path& host, const WorkspaceEnv& env) {
    if (unreachable_in(host, env)) return fail(os_error_text(ENOENT));
    if (has_nul(host)) return fail(os_error_text(EINVAL));
    // Given no buffer, realpath allocates the result with malloc, so it has to be released with
    // free once copied.
    char* resolved = ::realpath(host.c_str(), nullptr);
    if (!resolved) return fail(os_error_text(errno));
    fs::path out(resolved);
    std::free(resolved);
    return out;
}

std::string ResolveError::text() const {
    return kind == Kind::NotADirectory ? fmt::format("not a directory: {}", detail)
                                       : fmt::format("io error: {}", detail);
}

// Accepts whatever exists, files included; callers that need a directory check that themselves.
Result<fs::path> WorkspaceRegistry::authorize_path(const fs::path& host) {
    auto canonical = canonicalize_host(host, WorkspaceEnv::local());
    if (!canonical) return canonical.take_error();
    registry_insert(*canonical);
    return canonical;
}

Result<fs::path> WorkspaceRegistry::register_root(fs::path host) {
    return authorize_path(host);
}

// The path is stored as given, so the caller must have canonicalized it. Roots are only ever
// added: the class has no way to remove one.
void WorkspaceRegistry::registry_insert(const fs::path& canonical) {
    std::lock_guard lock(roots_mu_);
    for (const auto& r : roots_) {
        if (same_path(r, canonical)) return;
    }
    roots_.push_back(canonical);
}

bool WorkspaceRegistry::is_authorized(const fs::path& canonical) const {
    std::lock_guard lock(roots_mu_);
    for (const auto& r : roots_) {
        if (is_component_prefix(r, canonical)) return true;
    }
    return false;
}

// Resolves a directory's text to its canonical path, remembering results for a short time so that
// repeated calls skip realpath. It does not consult or change the roots.
std::variant<ResolvedPath, ResolveError> WorkspaceRegistry::canonicalize_cached(
    const std::string& text, const WorkspaceEnv& env) {
    const fs::path host = to_host_path(text, env);
    // Checked on every call: a cached directory may since have become a file.
    if (!host_is_dir(host, env)) {
        return ResolveError{ResolveError::Kind::NotADirectory, text::utf8_lossy(text)};
    }
    // The key is the converted host path, not the caller's text, so texts that convert to the same
    // path share an entry.
    const std::string& key = host.native();
    const auto now = [] { return std::chrono::steady_clock::now(); };

    std::optional<fs::path> canonical;
    {
        // Held for the lookup alone; realpath below runs unlocked, so a slow disk does not stall
        // other callers. Two threads may then resolve the same path, and the later result replaces
        // the earlier one.
        std::lock_guard lock(cache_mu_);
        auto it = cache_.find(key);
        // A link pointed elsewhere can still give its old target until the entry is 1000 ms old.
        if (it != cache_.end() && now() - it->second.inserted < kCacheFresh) {
            canonical = it->second.canonical;
        }
    }
    if (!canonical) {
        auto fresh = canonicalize_host(host, env);
        if (!fresh) return ResolveError{ResolveError::Kind::Io, fresh.error()};
        canonical = *fresh;
        std::lock_guard lock(cache_mu_);
        // Keeps the map at 256 entries or fewer: at the limit the expired ones go first, and if
        // all 256 are still fresh the whole map is emptied before the new one goes in.
        if (cache_.size() >= kCacheLimit) {
            const auto t = now();
            std::erase_if(cache_,
                          [&](const auto& kv) { return t - kv.second.inserted >= kCacheFresh; });
            if (cache_.size() >= kCacheLimit) cache_.clear();
        }
        cache_.insert_or_assign(key, CacheEntry{*canonical, now()});
    }

    ResolvedPath out;
    out.host = *canonical;
    if (env.is_wsl()) {
        // In WSL the page sees its own text with forward slashes, while host carries the canonical
        // path.
        out.display = wsl_display(text);
        out.distro = env.distro;
    } else {
        out.display = display_path(*canonical);
    }
    return out;
}

// Three outcomes: an error, success without a folder for a missing or blank text, and success with
// the canonical folder. It only checks against the roots and never adds to them.
Result<std::optional<fs::path>> WorkspaceRegistry::authorize_cwd(
    const std::optional<std::string>& cwd, const WorkspaceEnv& env) {
    if (!cwd) return std::optional<fs::path>{};
    const auto trimmed = text::trim(*cwd);
    if (trimmed.empty()) return std::optional<fs::path>{};
    const fs::path host = to_host_path(std::string(trimmed), env);
    // Resolved before the root check, so a link inside a root that leads elsewhere is judged by
    // its target.
    auto canonical = canonicalize_host(host, env);
    if (!canonical) return fail(fmt::format("cwd not accessible: {}", canonical.error()));
    const std::string shown = text::utf8_lossy(canonical->native());
    if (!is_dir(*canonical)) return fail(fmt::format("cwd is not a directory: {}", shown));
    if (!is_authorized(*canonical)) {
        return fail(fmt::format("cwd is outside the authorized workspace: {}", shown));
    }
    return std::optional<fs::path>(std::move(*canonical));
}

std::optional<fs::path> WorkspaceRegistry::authorize_pty_cwd(const std::optional<std::string>& cwd,
                                                             const WorkspaceEnv& env) {
    if (!cwd) return std::nullopt;
    const auto trimmed = text::trim(*cwd);
    if (trimmed.empty()) return std::nullopt;

    // Wrapped in a lambda so that each failure comes back as one Result and is logged in a single
    // place below.
    auto attempt = [&]() -> Result<fs::path> {
        const fs::path host = to_host_path(std::string(trimmed), env);
        auto canonical = canonicalize_host(host, env);
        if (!canonical) return fail(fmt::format("cwd not accessible: {}", canonical.error()));
        if (!is_dir(*canonical)) {
            return fail(
                fmt::format("cwd is not a directory: {}", text::utf8_lossy(canonical->native())));
        }
        // Unlike authorize_cwd, this adds the directory to the roots, so opening a terminal
        // somewhere authorizes that folder for later commands.
        return authorize_path(*canonical);
    };
    auto dir = attempt();
    if (dir) return std::move(dir).value();
    log::get(kLogTarget)
        ->warn("pty cwd {} unusable in {} ({}); opening home", text::debug_quote(trimmed),
               workspace_env_debug(env), dir.error());
    return std::nullopt;
}

// Returns a copy made under the lock, so the caller can walk it while other threads add roots.
std::vector<fs::path> WorkspaceRegistry::roots() const {
    std::lock_guard lock(roots_mu_);
    return roots_;
}

size_t WorkspaceRegistry::cache_size() const {
    std::lock_guard lock(cache_mu_);
    return cache_.size();
}

// Linux adds no prefix to canonical paths, and a backslash is an ordinary name byte.
std::string display_path(const fs::path& p) {
    return normalize_display_path(p.native());
}

std::string normalize_display_path(const std::string& text) {
    return text::utf8_lossy(text);
}

void init_start_dir(const std::optional<std::string>& launch_dir) {
    // The first call decides; later ones change nothing, whatever directory they pass.
    std::call_once(g_start_once, [&] {
        g_start_dir = detail::pick_start_dir(launch_dir, current_dir());
        // Stored last: the release pairs with the acquire in cached_launch_dir, so a reader that
        // sees true also sees the finished directory.
        g_start_written.store(true, std::memory_order_release);
    });
}

std::optional<fs::path> cached_launch_dir() {
    if (!g_start_written.load(std::memory_order_acquire)) return std::nullopt;
    return g_start_dir;
}

// Worked out anew on each call, so without a start directory the answer follows the process's
// current directory.
fs::path resolve_working_dir() {
    return detail::pick_working_dir(cached_launch_dir(), current_dir());
}

// Tells whether a current directory looks chosen by the user and not merely inherited from the way
// the program was started.
bool is_usable_dir(const fs::path& p) {
    if (!is_dir(p)) return false;
    if (same_path(p, "/")) return false;
    // Started from a desktop entry or file manager, the cwd is often the executable's folder.
    if (auto dir = exe_dir()) {
        // Both sides are canonicalized because p may reach the same folder through a link. If
        // either cannot be resolved, this test is skipped and does not rule the folder out.
        auto exe_canonical = canonicalize_host(*dir, WorkspaceEnv::local());
        auto canonical = canonicalize_host(p, WorkspaceEnv::local());
        if (exe_canonical && canonical && same_path(*exe_canonical, *canonical)) return false;
    }
    // A path inside a macOS application bundle.
    if (p.native().find(".app/Contents/") != std::string::npos) return false;
    return true;
}

namespace detail {

std::optional<fs::path> pick_start_dir(const std::optional<std::string>& launch_dir,
                                       const std::optional<fs::path>& cwd) {
    // An explicit launch directory only has to exist, so "/" is accepted here, while a current
    // directory of "/" is turned down by is_usable_dir.
    if (launch_dir && is_dir(fs::path(*launch_dir))) return fs::path(*launch_dir);
    if (cwd && is_usable_dir(*cwd)) return cwd;
    return std::nullopt;
}

fs::path pick_working_dir(const std::optional<fs::path>& start_dir,
                          const std::optional<fs::path>& cwd) {
    // Taken without the is_usable_dir test, since pick_start_dir has already applied its own
    // rules.
    if (start_dir) return *start_dir;
    if (cwd && is_usable_dir(*cwd)) return *cwd;
    if (auto home = platform::home_dir()) return *home;
    // The last resort when no home directory is known, so the caller is always given a path.
    return fs::path("/");
}

}  // namespace detail

}  // namespace tavro::workspace
