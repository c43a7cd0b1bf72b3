#pragma once
// Builds a terminal's child command: the shell, its arguments, the environment added for it
// and its working directory, with the shell-integration scripts in place.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/process.hpp"

namespace tavro::pty {

// cwd: the accepted working directory (already authorized), distro: a WSL distribution or
// nothing, blocks: block mode, shell: an accepted override. The result's terminal_fd is left
// for the caller to set.
Result<platform::SpawnOptions> build_pty_command(const std::optional<std::string>& cwd,
                                                 const std::optional<std::string>& distro,
                                                 bool blocks,
                                                 const std::optional<std::string>& shell);

// TERM, COLORTERM, TAVRO_TERMINAL, TAVRO_BLOCKS (block mode only), the locale, and the
// working directory: cwd, else the launch directory, else home, else the app's own.
void apply_terminal_env(platform::SpawnOptions& command, const std::optional<std::string>& cwd,
                        bool blocks);
// Adds LANG when none of LC_ALL, LC_CTYPE, LANG in the app's environment names UTF-8.
void ensure_utf8_locale(platform::SpawnOptions& command);
// Replaces the file atomically unless it already holds exactly these bytes.
Status write_if_changed(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tavro::pty
