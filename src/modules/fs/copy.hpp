#pragma once
// Copies of files and folders dropped onto the explorer from outside the application.
#include <filesystem>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "modules/fs/args.hpp"
#include "modules/fs/read_dir.hpp"

namespace tavro::fs {

// Copies each source into `dest_dir` under its own name, in order; the first failure ends the
// command and what was copied before stays. Folders are copied whole; a link to a folder is
// copied as a link, a link to a file as the file; files keep their mode and last-write time.
// Nothing existing is ever replaced, and a folder is never copied into itself. The sources are
// used as given (they come from the desktop's drag and drop); `dest_dir` is mapped.
// Holes of sparse files stay holes. `wanted` is asked between pieces of a file (and between
// entries): once it turns false the copy stops with kCopyStopped, and the file it was writing
// is removed.
Result<Json> fs_copy(const CopyArgs& a, const StillWanted& wanted = {});

// The error of a copy whose caller left, or whose app quits.
inline constexpr const char* kCopyStopped =
    "copy stopped: the page that asked for it is gone, or the app is quitting";

// The recursive copy itself: `target` must not exist. Error: the system's error text, or
// "not a regular file: {}" for a FIFO, socket or device, which is never opened.
Status copy_tree(const std::filesystem::path& source, const std::filesystem::path& target,
                 const StillWanted& wanted = {});

}  // namespace tavro::fs
