#pragma once
// The desktop trash (freedesktop.org Trash specification): deleted items can be restored by
// the user's file manager. There is no fallback to a permanent delete.
#include <filesystem>

#include "base/result.hpp"

namespace tavro::platform {

// Moves one file, folder or link (the link itself, never its target) to the trash of the
// file system that holds it: $XDG_DATA_HOME/Trash for the home file system, else
// $topdir/.Trash/$uid or $topdir/.Trash-$uid. A relative path is taken from the current
// folder. Fails with "cannot move <path> to the trash: <reason>" and leaves the item in place
// when it cannot be trashed.
Status move_to_trash(const std::filesystem::path& item);

}  // namespace tavro::platform
