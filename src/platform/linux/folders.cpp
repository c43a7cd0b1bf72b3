/*
 * Works out the per-user folders from the XDG variables, falling back to places under the home
 * folder. Settings, data and cache paths are only computed, not created; the temp folder is
 * created on first use and then stays the same for the process.
 */
#include "platform/folders.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace tavro::platform {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absolute_env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    fs::path p(v);
    // The XDG rules ignore relative values.
    if (!p.is_absolute()) return std::nullopt;
    return p;
}

fs::path xdg(const char* var, const char* fallback_under_home) {
    if (auto p = absolute_env(var)) return *p / kAppIdentifier;
    // With HOME=/home/u and XDG_CACHE_HOME unset or relative, the cache folder is /home/u/.cache/
    // plus kAppIdentifier; with no home at all it starts at the root.
    return home_dir().value_or(fs::path("/")) / fallback_under_home / kAppIdentifier;
}

// A folder we own with mode 0700, or nothing when it is missing, foreign or too open.
bool is_private_dir(const fs::path& p) {
    struct stat st {};
    // lstat does not follow links, so a symlink to a private folder is refused.
    if (lstat(p.c_str(), &st) != 0) return false;
    // Any group or other bit fails: 0750 & 077 leaves 050.
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

std::optional<fs::path> home_dir() {
    if (auto p = absolute_env("HOME")) return p;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed limit.
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd pw {};
    struct passwd* out = nullptr;
    // A user without an entry yields 0 with out left null, so both are checked.
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &out) == 0 && out && out->pw_dir &&
        *out->pw_dir) {
        return fs::path(out->pw_dir);
    }
    return std::nullopt;
}

fs::path config_dir() {
    return xdg("XDG_CONFIG_HOME", ".config");
}
fs::path data_dir() {
    return xdg("XDG_DATA_HOME", ".local/share");
}
fs::path cache_dir() {
    return xdg("XDG_CACHE_HOME", ".cache");
}
// Unlike cache_dir, adds no kAppIdentifier and returns nothing without a home.
std::optional<fs::path> cache_home() {
    if (auto p = absolute_env("XDG_CACHE_HOME")) return p;
    auto home = home_dir();
    if (!home) return std::nullopt;
    return *home / ".cache";
}
fs::path log_dir() {
    return data_dir() / "logs";
}

fs::path temp_dir() {
    static std::once_flag once;
    static fs::path dir;
    std::call_once(once, [] {
        if (auto rt = absolute_env("XDG_RUNTIME_DIR"); rt && is_private_dir(*rt)) {
            fs::path p = *rt / kAppIdentifier;
            // The result is ignored because the folder may already exist; the check below decides.
            mkdir(p.c_str(), 0700);
            if (is_private_dir(p)) {
                dir = p;
                return;
            }
        }
        // No private runtime folder: a fresh, unpredictable one in the system temp folder.
        fs::path base = absolute_env("TMPDIR").value_or(fs::path("/tmp"));
        std::string tmpl = (base / "tavro-XXXXXX").string();
        // mkdtemp replaces the X's in tmpl itself; on failure dir stays empty for good.
        if (mkdtemp(tmpl.data())) dir = tmpl;
    });
    return dir;
}

}  // namespace tavro::platform
