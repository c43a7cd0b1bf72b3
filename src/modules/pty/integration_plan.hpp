#pragma once
// Shell integration as data: for each shell, the folders, files, environment and arguments its
// integration needs, decided without touching anything; one installer writes a plan on this
// machine, another inside a WSL distribution (through wsl.exe).
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace tavro::pty {

enum class ShellHost { Local, Wsl };

struct PlannedFile {
    std::string path;
    std::string content;
};

struct IntegrationPlan {
    std::vector<std::string> dirs;   // created first, with their parents
    std::vector<PlannedFile> files;  // written when they differ from what is there
    // Variables for the shell: set, or (nothing) removed from what it inherits.
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    std::vector<std::string> args;           // after the shell's own name
    std::vector<std::string> fallback_args;  // when the files cannot be written
};

struct PlanContext {
    ShellHost host = ShellHost::Local;
    // The user's home on that host, and our folder there (".cache/tavro/shell-integration",
    // under $XDG_CACHE_HOME on this machine when that is set).
    std::string home;
    std::string integration_dir;
    // zsh: the user's own folder for their files, when it is not ours.
    std::optional<std::string> user_zdotdir;
    // fish on this machine: the fish_features the app itself was given.
    std::string fish_features;
};

IntegrationPlan bash_plan(const PlanContext& c);
IntegrationPlan zsh_plan(const PlanContext& c);
IntegrationPlan fish_plan(const PlanContext& c);
// This machine only.
IntegrationPlan powershell_plan(const PlanContext& c);

// Writes a plan's folders and files here ("create {dir}: …", "write {temp}: …").
Status install_local(const IntegrationPlan& plan);
// The same inside the distribution, through wsl.exe ("create {dir}: …", "write {path}: …").
Status install_wsl(const std::string& distro, const IntegrationPlan& plan);

}  // namespace tavro::pty
