#pragma once
// The files a chat turn hands the claude program so that it can start Tavro's MCP server: the
// server script, the terminal snapshot (when the turn has one) and the MCP configuration naming
// them and the turn's permission socket. Each turn gets a private folder (0700, files 0600)
// that goes away when the turn ends, so two turns never read each other's snapshot or answer
// each other's permission questions. The turn holds a lock on its folder while it runs, so
// the folders of a process that died can be told apart and swept at the next start.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace tavro::claude {

extern const char kTerminalMcpScript[];

inline constexpr const char* kMcpScriptName = "tavro-terminal-mcp.mjs";
inline constexpr const char* kSnapshotName = "terminal-snapshot.txt";
inline constexpr const char* kMcpConfigName = "terminal-mcp.json";
inline constexpr const char* kPermissionSocketName = "permit.sock";
inline constexpr const char* kTerminalToolName = "mcp__tavro-terminal__read_terminal";

class TurnFiles {
  public:
    // `lock`: the folder, opened and locked (flock) for as long as the turn runs.
    TurnFiles(std::filesystem::path dir, int lock) : dir_(std::move(dir)), lock_(lock) {}
    ~TurnFiles();  // removes the folder and everything in it, then lets the lock go
    TurnFiles(const TurnFiles&) = delete;
    TurnFiles& operator=(const TurnFiles&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path config() const { return dir_ / kMcpConfigName; }

  private:
    std::filesystem::path dir_;
    int lock_;
};

// Where the MCP server asks the app for permission: the socket and the token it must show.
struct PermissionEndpoint {
    std::filesystem::path socket;
    std::string token;
};

// The MCP configuration: compact JSON, keys sorted. The server offers the terminal tool only
// with a snapshot, and asks for permissions only with an endpoint. `user_servers` (an object of
// servers by name) come along; a server of theirs named like the app's is left out.
std::string terminal_mcp_config(const std::filesystem::path& script,
                                const std::optional<std::filesystem::path>& snapshot,
                                const std::optional<PermissionEndpoint>& permissions,
                                const Json& user_servers = Json::object());

// Where the claude program keeps the user's own configuration: ".claude.json" in
// $CLAUDE_CONFIG_DIR when that is set (for the program), else in the home folder.
std::optional<std::filesystem::path> user_config_file();
// The user's own MCP servers, the "mcpServers" object of that file; an empty object when the
// file or the object is missing or unreadable.
Json user_mcp_servers(const std::filesystem::path& config_file);

// Makes a fresh private folder under `root`, locked; nothing on failure.
std::unique_ptr<TurnFiles> make_turn_folder(const std::filesystem::path& root);

// Writes the script, the snapshot (only with one) and the configuration into the folder.
bool write_turn_files(const TurnFiles& files, std::optional<std::string_view> snapshot,
                      const std::optional<PermissionEndpoint>& permissions = std::nullopt,
                      const Json& user_servers = Json::object());

// Both: the folder with its files, or nothing on any failure (what was written is removed
// again).
std::unique_ptr<TurnFiles> prepare_turn_files(
    const std::filesystem::path& root, std::optional<std::string_view> snapshot,
    const std::optional<PermissionEndpoint>& permissions = std::nullopt);

// Removes the turn folders under `root` that no running turn holds (left by a process that
// ended without cleaning up). A folder younger than `min_age` is left alone: its turn may be
// between making it and locking it. Answers how many were removed.
size_t sweep_turn_files(const std::filesystem::path& root,
                        std::chrono::seconds min_age = std::chrono::seconds(60));

}  // namespace tavro::claude
