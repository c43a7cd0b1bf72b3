#pragma once
// The files a chat turn hands the claude program so that it can start the terminal MCP server:
// the server script, the terminal snapshot and the MCP configuration naming both. Each turn
// gets a private folder (0700, files 0600) that goes away when the turn ends, so two turns
// never read each other's snapshot.
#include <filesystem>
#include <memory>
#include <string_view>

#include "base/json.hpp"

namespace tavro::claude {

extern const char kTerminalMcpScript[];

inline constexpr const char* kMcpScriptName = "tavro-terminal-mcp.mjs";
inline constexpr const char* kSnapshotName = "terminal-snapshot.txt";
inline constexpr const char* kMcpConfigName = "terminal-mcp.json";
inline constexpr const char* kTerminalToolName = "mcp__tavro-terminal__read_terminal";

class TurnFiles {
  public:
    explicit TurnFiles(std::filesystem::path dir) : dir_(std::move(dir)) {}
    ~TurnFiles();  // removes the folder and everything in it
    TurnFiles(const TurnFiles&) = delete;
    TurnFiles& operator=(const TurnFiles&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path config() const { return dir_ / kMcpConfigName; }

  private:
    std::filesystem::path dir_;
};

// The MCP configuration: compact JSON, keys sorted.
std::string terminal_mcp_config(const std::filesystem::path& script,
                                const std::filesystem::path& snapshot);

// Makes a fresh private folder under `root` and writes the three files; nothing on any failure
// (what was written is removed again).
std::unique_ptr<TurnFiles> prepare_turn_files(const std::filesystem::path& root,
                                              std::string_view snapshot);

}  // namespace tavro::claude
