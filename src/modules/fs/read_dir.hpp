#pragma once
// One-level folder listings for the explorer tree, path completion and the breadcrumb.
#include <functional>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"
#include "modules/fs/args.hpp"

namespace tavro::fs {

// Whether the caller still wants the answer (its page is still there); asked every few hundred
// entries, so a huge folder nobody waits for stops being read. Empty: always.
using StillWanted = std::function<bool()>;

// The error of a listing whose caller left.
inline constexpr const char* kCallerGone = "the page that asked for this listing is gone";

// Array of {name, kind, size, mtime, gitignored}: folders, then links that cannot be
// resolved, then files, each group by lower-cased name. Links are followed, so a link to a
// folder lists as "dir". `git_decorations` marks the entries git's ignore rules exclude.
Result<Json> fs_read_dir(const ReadDirArgs& a, const StillWanted& wanted = {});

// Sorted names of the sub-folders, links to folders included.
Result<Json> list_subdirs(const ListSubdirsArgs& a, const StillWanted& wanted = {});

// Unicode lower case with full case mapping and the final-sigma rule.
std::string lower_name(const std::string& name);
// The listing order of two names: by lower-cased name, byte by byte.
bool name_less(const std::string& a, const std::string& b);

}  // namespace tavro::fs
