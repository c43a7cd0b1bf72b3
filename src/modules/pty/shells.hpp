#pragma once
// The shells a terminal can run: what is installed, which one runs by default, and the check
// that lets the page choose one of them.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/args.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace tavro::pty {

struct ShellInfo {
    std::string name;         // display name: "Bash", "Zsh", "Fish", "PowerShell", "Dash", "sh"
    std::string path;         // the executable as found (not resolved through links)
    bool integrated = false;  // whether the terminal installs shell integration for it
};

// {"name","path","integrated"} in this order.
Json shell_info_to_json(const ShellInfo& info);

// The installed shells, at most one per name and per executable, looked up anew each call.
std::vector<ShellInfo> list_shells();

// $SHELL, else the user's passwd shell, else /bin/sh (each must be an executable file).
std::filesystem::path default_shell();

// The default shell's file stem in lower case ("bash", "zsh", "pwsh"...); "" when it has none
// or it is not valid UTF-8.
std::string pty_shell_name();

// The commands: the installed shells as shell_info_to_json objects, and pty_shell_name().
Result<Json> pty_list_shells(const NoArgs&);
Result<Json> pty_shell_name(const NoArgs&);

// The `shell` argument of pty_open: a listed shell's path, or nothing (no override given, or
// one that names no listed shell, which is logged and ignored).
std::optional<std::string> accept_shell_override(const std::optional<std::string>& shell);

enum class ShellKind { Other, Bash, Zsh, Fish, PowerShell };
// From the file name alone: "bash", "zsh", "fish", "pwsh"/"powershell".
ShellKind shell_kind(const std::filesystem::path& program);

namespace detail {
// The default shell from the two candidates (either may be missing or unusable).
std::filesystem::path pick_default_shell(const std::optional<std::string>& env_shell,
                                         const std::optional<std::string>& passwd_shell);
}  // namespace detail

}  // namespace tavro::pty
