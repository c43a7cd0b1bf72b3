#pragma once
// The directory named on the command line, handed to the page once.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/args.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace tavro {

class LaunchDir {
  public:
    explicit LaunchDir(std::optional<std::string> dir) : dir_(std::move(dir)) {}
    // The launch directory on the first call, nothing afterwards.
    std::optional<std::string> take();

  private:
    std::mutex mu_;
    std::optional<std::string> dir_;
};

// The display form of the first argument (after argv[0]) that does not begin with '-' and
// canonicalizes to a directory.
std::optional<std::string> scan_launch_dir(const std::vector<std::string>& argv);

// `get_launch_dir`: the directory as a JSON string the first time, null afterwards.
Result<Json> get_launch_dir(LaunchDir& state, const NoArgs& = {});

}  // namespace tavro
