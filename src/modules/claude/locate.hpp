#pragma once
// Finding the claude program and the environment every run of it gets.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"

namespace tavro::claude {

inline constexpr std::string_view kNotInstalled = "Claude Code is not installed on this computer.";

// Process-wide variables set on every claude child after the inherited environment. Empty
// unless something adds to it; PATH in it also steers the search for the program.
std::map<std::string, std::string>& env_overlay();
// Sets the overlay's pairs on a child's options.
void apply_env_overlay(platform::SpawnOptions& options);

// The variable that hands a child with these options a model key of its own (ANTHROPIC_API_KEY,
// else ANTHROPIC_AUTH_TOKEN), when the options or the inherited environment set it non-empty.
std::optional<std::string> env_credential(const platform::SpawnOptions& options);

// The folders searched for `claude`: PATH (the overlay's, else the process's), then the places
// a desktop session leaves off PATH: ~/.local/bin, ~/.npm-global/bin and the npm prefix's bin
// (npm_config_prefix, or `prefix` in ~/.npmrc).
std::vector<std::filesystem::path> claude_search_dirs();

// The full path of the program, or nothing when it is not installed.
std::optional<std::filesystem::path> find_claude();

}  // namespace tavro::claude
