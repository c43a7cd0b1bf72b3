#pragma once
// Which repository a folder holds, for the folder trust: the commits its history starts with and
// the address it came from. Only reads, with no transport allowed (a partial clone would
// otherwise fetch a missing object through whatever its configuration names).
#include "modules/workspace/trust.hpp"

namespace tavro::git {

class GitRepoIdentities final : public workspace::RepoIdentities {
  public:
    Result<workspace::RepoIdentity> identify(const std::filesystem::path& root) const override;
    bool same(const std::filesystem::path& root,
              const workspace::RepoIdentity& known) const override;
};

}  // namespace tavro::git
