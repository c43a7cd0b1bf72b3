/*
 * Makes, fills and later clears the private folder through which a chat turn starts its MCP
 * server. make_turn_folder creates and locks the folder, write_turn_files puts the script,
 * snapshot and configuration in it, and the TurnFiles object owns folder and lock until it is
 * destroyed. The flock on the folder marks it as in use: sweep_turn_files removes just those old
 * enough whose lock it can take. The user's own servers are read separately and reach the
 * configuration when a caller passes them in.
 */
#include "modules/claude/turn_files.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "modules/claude/locate.hpp"
#include "platform/folders.hpp"

namespace tavro::claude {
namespace fs = std::filesystem;

namespace {

// The program's user configuration also keeps every project's history: far larger than its
// servers, but not without end.
constexpr size_t kUserConfigLimit = 64 << 20;

bool write_new_file(const fs::path& path, std::string_view content) {
    // O_EXCL makes an existing file or symbolic link of that name an error, so nothing already
    // there is followed or overwritten, and a second write into the same folder fails.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    if (write_all(fd, content) != 0) {
        close(fd);
        return false;
    }
    // A write error may surface only at close, so its result counts too.
    return close(fd) == 0;
}

}  // namespace

TurnFiles::~TurnFiles() {
    std::error_code ec;
    // Removed while the lock is still held, so that a sweep cannot take the folder halfway
    // through.
    fs::remove_all(dir_, ec);
    if (lock_ >= 0) close(lock_);
}

std::string terminal_mcp_config(const fs::path& script, const std::optional<fs::path>& snapshot,
                                const std::optional<PermissionEndpoint>& permissions,
                                const Json& user_servers) {
    // nlohmann::json keeps object keys sorted.
    nlohmann::json env = nlohmann::json::object();
    if (snapshot) env["TAVRO_TERMINAL_SNAPSHOT"] = snapshot->string();
    if (permissions) {
        env["TAVRO_PERMISSION_SOCKET"] = permissions->socket.string();
        env["TAVRO_PERMISSION_TOKEN"] = permissions->token;
    }
    nlohmann::json server = {
        {"args", nlohmann::json::array({script.string()})},
        {"command", "node"},
        {"env", env},
    };
    nlohmann::json servers = nlohmann::json::object();
    if (user_servers.is_object()) {
        for (const auto& [name, entry] : user_servers.items()) {
            if (entry.is_object()) servers[name] = entry;
        }
    }
    // Set after the user's entries, so the app's server wins over one of the same name.
    servers["tavro-terminal"] = server;
    nlohmann::json config = {{"mcpServers", servers}};
    // Bytes that are not valid UTF-8, as a path may hold, become replacement characters; the
    // default handler would throw.
    return config.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::unique_ptr<TurnFiles> make_turn_folder(const fs::path& root) {
    if (root.empty()) return nullptr;
    std::error_code ec;
    fs::create_directories(root, ec);
    std::string tmpl = (root / "turn-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so `tmpl` is the real path from here on.
    if (mkdtemp(tmpl.data()) == nullptr) return nullptr;  // mode 0700
    const int lock = open(tmpl.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    auto files = std::make_unique<TurnFiles>(fs::path(tmpl), lock);
    // On any failure from here the folder goes with `files`.
    if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) return nullptr;
    return files;
}

std::optional<fs::path> user_config_file() {
    // The program's own environment decides: the overlay first, then what it inherits.
    const auto& overlay = env_overlay();
    if (auto it = overlay.find("CLAUDE_CONFIG_DIR"); it != overlay.end()) {
        // An empty overlay value counts as unset and leads to the home folder; the inherited
        // variable is not consulted.
        if (!it->second.empty()) return fs::path(it->second) / ".claude.json";
    } else if (const char* dir = std::getenv("CLAUDE_CONFIG_DIR"); dir && *dir) {
        return fs::path(dir) / ".claude.json";
    }
    const auto home = platform::home_dir();
    if (!home) return std::nullopt;
    return *home / ".claude.json";
}

Json user_mcp_servers(const fs::path& config_file) {
    const auto read = read_file(config_file, kUserConfigLimit);
    if (!read || read.over_limit) return Json::object();
    // Broken JSON yields a discarded value, which is no object, so it ends in the empty result
    // below.
    Json doc = Json::parse(read.bytes, nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object() || !doc.contains("mcpServers") || !doc["mcpServers"].is_object()) {
        return Json::object();
    }
    return doc["mcpServers"];
}

bool write_turn_files(const TurnFiles& files, std::optional<std::string_view> snapshot,
                      const std::optional<PermissionEndpoint>& permissions,
                      const Json& user_servers) {
    const fs::path script = files.dir() / kMcpScriptName;
    std::optional<fs::path> snap;
    if (snapshot) snap = files.dir() / kSnapshotName;
    return write_new_file(script, kTerminalMcpScript) &&
           (!snap || write_new_file(*snap, *snapshot)) &&
           write_new_file(files.config(),
                          terminal_mcp_config(script, snap, permissions, user_servers));
}

std::unique_ptr<TurnFiles> prepare_turn_files(
    const fs::path& root, std::optional<std::string_view> snapshot,
    const std::optional<PermissionEndpoint>& permissions) {
    auto files = make_turn_folder(root);
    // No user servers are passed, so the configuration names the app's alone. After a failed write
    // the destructor of `files` removes what was written.
    if (!files || !write_turn_files(*files, snapshot, permissions)) return nullptr;
    return files;
}

size_t sweep_turn_files(const fs::path& root, std::chrono::seconds min_age) {
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    if (ec) return 0;
    const auto now = fs::file_time_type::clock::now();
    size_t removed = 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path dir = it->path();
        if (!dir.filename().string().starts_with("turn-")) continue;
        std::error_code entry_ec;
        // is_directory follows links, so a link to a folder has to be ruled out separately.
        if (!it->is_directory(entry_ec) || it->is_symlink(entry_ec)) continue;
        const auto written = fs::last_write_time(dir, entry_ec);
        // With 60 seconds, a folder last changed 59 seconds ago stays and one of 61 goes on to the
        // lock test. A time in the future gives a negative age and is skipped too.
        if (entry_ec || now - written < min_age) continue;
        // A running turn holds the lock; one that died let it go with its process.
        const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fs::remove_all(dir, entry_ec);
            removed += !entry_ec;
        }
        close(fd);
    }
    return removed;
}

}  // namespace tavro::claude
