#pragma once
// The explorer's git marks: which names of one folder git's ignore rules exclude.
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/result.hpp"

namespace tavro::git {

// The names among `names` (entries of `folder`) that the ignore rules exclude: the .gitignore
// files of the folder and its parents, info/exclude and the global excludes file. Patterns
// only, whether a file is tracked or not. Runs like every git read of the app (the runner's
// environment, no fsmonitor hook), within 10 s; an error when git cannot answer.
Result<std::unordered_set<std::string>> ignored_names(const std::filesystem::path& folder,
                                                      const std::vector<std::string>& names);

}  // namespace tavro::git
