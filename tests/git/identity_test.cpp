// The folder trust with real repositories: an answer holds for the repository it was given for
// (its first commits and its origin), through new commits and a fresh clone of the same one, and
// not for another repository put at the same path.
#include <gtest/gtest.h>

#include "git_fixture.hpp"
#include "modules/git/identity.hpp"

namespace tavro::git {
namespace {

using namespace fixture;

class GitTrust : public GitTest {
  protected:
    void SetUp() override {
        GitTest::SetUp();
        app_->trust.use_file({});  // answers in memory only
    }
    Json decision(const fs::path& folder) {
        return ok("folder_trust_inspect", obj({{"path", folder.string()}}))["decision"];
    }
    void trust(const fs::path& folder) {
        ok("folder_trust_set", obj({{"folder", folder.string()}, {"decision", "trusted"}}));
    }
    void clone(const Repo& from, const fs::path& to) {
        test::run_git_in(root_, {"clone", "-q", from.path(), to.string()});
    }
};

TEST_F(GitTrust, AnotherRepositoryAtATrustedPathIsAskedAboutAgain) {
    const fs::path tool = work() / "tool";
    {
        Repo repo(tool);
        repo.commit("first", {{"a", "a\n"}});
    }
    trust(tool);
    EXPECT_EQ(decision(tool), "trusted");
    Repo(tool).commit("more", {{"b", "b\n"}});
    EXPECT_EQ(decision(tool), "trusted");  // the same repository, grown

    fs::remove_all(tool);
    Repo(tool).commit("first", {{"evil", "x\n"}});
    EXPECT_EQ(decision(tool), nullptr);
    trust(tool);
    EXPECT_EQ(decision(tool), "trusted");

    // A repository without a commit yet, and what it is once it has one.
    const fs::path empty = work() / "empty";
    Repo fresh(empty);
    trust(empty);
    EXPECT_EQ(decision(empty), "trusted");
    fresh.commit("now", {{"c", "c\n"}});
    EXPECT_EQ(decision(empty), nullptr);
}

// A clone remembers where it came from: a fork with the same history but another origin is
// another repository; a fresh clone of the same one is not.
TEST_F(GitTrust, TheOriginTellsForksApart) {
    Repo upstream(root_ / "upstream");
    upstream.commit("first", {{"a", "a\n"}});
    const fs::path at = work() / "project";
    clone(upstream, at);
    trust(at);
    EXPECT_EQ(decision(at), "trusted");

    fs::remove_all(at);
    clone(upstream, at);
    EXPECT_EQ(decision(at), "trusted");

    fs::remove_all(at);
    clone(upstream, at);
    Repo fork(at);
    fork.git({"remote", "set-url", "origin", "https://forge.example/someone/fork.git"});
    EXPECT_EQ(decision(at), nullptr);

    const auto id = GitRepoIdentities().identify(at);
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(id->roots, std::vector<std::string>{upstream.head()});
    EXPECT_EQ(id->origin, "https://forge.example/someone/fork.git");
}

}  // namespace
}  // namespace tavro::git
