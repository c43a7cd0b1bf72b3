#pragma once
// A page path mapped to this machine, shared by the file commands.
#include <filesystem>
#include <string>

#include "modules/workspace/workspace_env.hpp"

namespace tavro::fs {

// A WSL path maps to a UNC or drive path, which names nothing on Linux: such a path is
// treated as missing rather than taken relative to the current folder.
struct HostPath {
    std::filesystem::path path;
    bool usable = true;

    std::string text() const { return path.string(); }
};

inline HostPath map_path(const std::string& text, const workspace::WorkspaceEnv& env) {
    HostPath h{workspace::to_host_path(text, env)};
    h.usable = !env.is_wsl() || h.path.is_absolute();
    return h;
}

}  // namespace tavro::fs
