// Branches and worktrees, the stash, remote URLs, fetch, pull and push against local bare
// remotes.
#include <gtest/gtest.h>

#include "git_fixture.hpp"
#include "modules/git/commands.hpp"

namespace tavro::git {
namespace {

using namespace fixture;

// Tests that need a remote call with_remote() first; the others build a Repo of their own and
// leave the three pointers null.
class GitRefs : public GitTest {
  protected:
    Json branches(const Repo& repo) {
        return ok("git_list_branches", obj({{"repoRoot", repo.path()}}))["branches"];
    }
    // A repository "mine" tracking main of a bare remote, and a second clone "theirs".
    void with_remote() {
        // The order matters: the push needs a commit, -u makes main track origin/main, and the
        // clone comes last so that "theirs" starts with that commit checked out.
        remote_ = std::make_unique<Repo>(root_ / "remote.git", true);
        mine_ = std::make_unique<Repo>(work() / "mine");
        mine_->commit("base", {{"a", "a\n"}});
        mine_->git({"remote", "add", "origin", remote_->path()});
        mine_->git({"push", "-q", "-u", "origin", "main"});
        test::run_git_in(root_, {"clone", "-q", remote_->path(), (root_ / "theirs").string()});
        theirs_ = std::make_unique<Repo>(root_ / "theirs");
    }
    Json repo_arg(const Repo& r) { return obj({{"repoRoot", r.path()}}); }

    // Null until with_remote() has run.
    std::unique_ptr<Repo> remote_, mine_, theirs_;
};

TEST_F(GitRefs, ListsLocalBranchesWorktreesAndRemoteBranches) {
    with_remote();
    Repo& repo = *mine_;
    repo.git({"branch", "feature"});
    repo.git({"branch", "Zeta"});
    // Now feature exists both locally and on the remote, which lets the listing show how such a
    // pair is treated.
    repo.git({"push", "-q", "origin", "feature"});
    theirs_->git({"push", "-q", "origin", "main:only-remote"});
    // The branch only-remote was pushed from the other clone, so this repository learns of it only
    // by fetching.
    repo.git({"fetch", "-q"});
    const fs::path tree = root_ / "feature-tree";
    repo.git({"worktree", "add", "-q", tree.string(), "feature"});

    const Json b = branches(repo);
    std::vector<std::string> rows;
    for (const auto& r : b)
        rows.push_back(r["kind"].get<std::string>() + " " + r["name"].get<std::string>());
    // Local rows come first, then worktrees, then remote branches. "Zeta" stands before "main"
    // because capitals sort first. origin/main and origin/feature are left out, since branches of
    // those names are already listed, feature even as a worktree row.
    EXPECT_EQ(rows, (std::vector<std::string>{"local Zeta", "local main", "worktree feature",
                                              "remote origin/only-remote"}));
    EXPECT_EQ(b[1]["isHead"], true);
    EXPECT_EQ(b[2]["worktreePath"], tree.string());

    // Removing the worktree gives the branch back as a plain local row.
    repo.git({"worktree", "remove", tree.string()});
    rows.clear();
    for (const auto& r : branches(repo))
        rows.push_back(r["kind"].get<std::string>() + " " + r["name"].get<std::string>());
    // feature moves to its sorted place among the local rows, and origin/feature stays hidden
    // behind it.
    EXPECT_EQ(rows, (std::vector<std::string>{"local Zeta", "local feature", "local main",
                                              "remote origin/only-remote"}));
}

TEST_F(GitRefs, DetachedHeadsAndFoldersThatAreNoRepository) {
    Repo repo(work() / "r");
    repo.commit("first", {{"a", "a"}});
    const std::string head = repo.head();
    // HEAD now names a commit and no branch, while main still exists.
    repo.git({"checkout", "-q", "--detach"});
    const Json b = branches(repo);
    ASSERT_EQ(b.size(), 3u) << b.dump(1);
    EXPECT_EQ(b[0]["kind"], "local");
    EXPECT_EQ(b[0]["isHead"], true);
    EXPECT_EQ(b[0]["isDetached"], true);
    // The label is built from the first seven digits of the commit.
    EXPECT_EQ(b[2]["name"], "(detached @ " + head.substr(0, 7) + ")");
    EXPECT_EQ(b[2]["isDetached"], true);

    fs::create_directories(work() / "plain");
    // A folder outside any repository gives an empty list, not an error.
    EXPECT_EQ(ok("git_list_branches", obj({{"repoRoot", (work() / "plain").string()}})).dump(),
              R"({"branches":[]})");
}

TEST_F(GitRefs, CheckoutSwitchesBranchesAndNeverTreatsANameAsAPath) {
    Repo repo(work() / "r");
    repo.commit("first", {{"docs/guide.md", "guide\n"}});
    repo.git({"branch", "feature"});
    // Uses call rather than ok or err because both outcomes are examined; after a failure, value
    // holds the error text.
    auto checkout = [&](const std::string& branch) {
        return call("git_checkout_branch", obj({{"repoRoot", repo.path()}, {"branch", branch}}));
    };
    EXPECT_TRUE(checkout("feature").ok);
    EXPECT_EQ(repo.git({"branch", "--show-current"}), "feature\n");

    // "docs" is a folder, not a branch: the uncommitted change must survive.
    repo.write("docs/guide.md", "my unsaved work\n");
    const auto docs = checkout("docs");
    EXPECT_FALSE(docs.ok);
    EXPECT_EQ(docs.value, "git checkout failed: fatal: invalid reference: docs");
    EXPECT_EQ(repo.read("docs/guide.md"), "my unsaved work\n");

    // A name with a leading dash would reach git as an option, so it is refused before git runs,
    // as is an empty one. That is why the text lacks the "git checkout failed" label.
    EXPECT_EQ(checkout("-b").value, "invalid path: -b");
    EXPECT_EQ(checkout("").value, "invalid path: ");
    // Confirms that no branch called "-b" came into being; try_git is used because this command is
    // expected to fail.
    EXPECT_NE(repo.try_git({"show-ref", "--verify", "-q", "refs/heads/-b"}).code, 0);
}

TEST_F(GitRefs, StashPushApplyPopAndDrop) {
    Repo repo(work() / "r");
    repo.commit("first", {{"a", "a\n"}});
    // Asks the status command afresh on each call, so the count is what a user of the commands
    // would see.
    auto count = [&] { return ok("git_status", repo_arg(repo))["stashCount"].get<int>(); };

    // Nothing to save: git says so and succeeds.
    EXPECT_TRUE(ok("git_stash_push", repo_arg(repo)).is_null());
    EXPECT_EQ(count(), 0);

    // By default git stash leaves untracked files alone, so the file vanishing shows that the
    // command includes them.
    repo.write("only-untracked.txt", "u\n");
    ok("git_stash_push", repo_arg(repo));
    EXPECT_FALSE(repo.exists("only-untracked.txt"));
    EXPECT_EQ(count(), 1);

    repo.git({"stash", "apply", "-q"});
    EXPECT_TRUE(repo.exists("only-untracked.txt"));
    // Applying keeps the entry, unlike the pop further down, which removes it.
    EXPECT_EQ(count(), 1);
    // Clears the file and the entry, so that the next part starts from a clean tree and a count of
    // 0.
    fs::remove(repo.dir() / "only-untracked.txt");
    repo.git({"stash", "drop", "-q"});
    EXPECT_EQ(count(), 0);

    repo.write("a", "changed\n");
    ok("git_stash_push", repo_arg(repo));
    EXPECT_EQ(repo.read("a"), "a\n");
    ok("git_stash_pop", repo_arg(repo));
    EXPECT_EQ(repo.read("a"), "changed\n");
    EXPECT_EQ(count(), 0);
    // Popping an empty stash is an error, although pushing with nothing to save is not.
    EXPECT_EQ(err("git_stash_pop", repo_arg(repo)),
              "git stash pop failed: No stash entries found.");
}

TEST_F(GitRefs, RemoteUrls) {
    with_remote();
    Repo& repo = *mine_;
    // The name mixes a dot, an underscore, a digit and a dash, all of which must be accepted.
    repo.git({"remote", "add", "my.remote_1-x", "https://example.com/x.git"});
    auto url = [&](Json name) {
        return ok("git_remote_url", obj({{"repoRoot", repo.path()}, {"name", name}}));
    };
    // A null name and a missing one both fall back to origin.
    EXPECT_EQ(url(nullptr), remote_->path());
    EXPECT_EQ(ok("git_remote_url", repo_arg(repo)), remote_->path());
    EXPECT_EQ(url("my.remote_1-x"), "https://example.com/x.git");
    // Malformed names, one of 65 characters and a well-formed name that does not exist all give
    // null; url() goes through ok, so none of them may be an error.
    for (const Json& bad :
         {Json("a/b"), Json("a b"), Json(""), Json(std::string(65, 'a')), Json("nothere")}) {
        EXPECT_TRUE(url(bad).is_null()) << bad;
    }
}

TEST_F(GitRefs, FetchPullAndPush) {
    with_remote();
    Repo& repo = *mine_;

    // Behind: a fast-forward pull.
    theirs_->commit("theirs 1", {{"t", "1\n"}});
    theirs_->git({"push", "-q"});
    // The count of commits behind is taken against the local copy of the remote branch, so it
    // becomes 1 only after this fetch.
    ok("git_fetch", repo_arg(repo));
    EXPECT_EQ(ok("git_status", repo_arg(repo))["behind"], 1);
    ok("git_pull_ff_only", repo_arg(repo));
    EXPECT_EQ(repo.read("t"), "1\n");

    // Ahead: a push to the upstream.
    repo.commit("mine 1", {{"m", "1\n"}});
    EXPECT_EQ(ok("git_push", repo_arg(repo)).dump(),
              R"({"remote":"origin","branch":"main","pushed":true})");
    // Read from the bare remote itself, to prove that the commit arrived. The newline is added
    // because git prints one and head() has none.
    EXPECT_EQ(remote_->git({"rev-parse", "main"}), repo.head() + "\n");

    // Diverged: the pull refuses to merge and the push is rejected.
    theirs_->git({"pull", "-q", "--ff-only"});
    theirs_->commit("theirs 2", {{"t", "2\n"}});
    theirs_->git({"push", "-q"});
    repo.commit("mine 2", {{"m", "2\n"}});
    ok("git_fetch", repo_arg(repo));
    const std::string pull = err("git_pull_ff_only", repo_arg(repo));
    // Only the label is compared, since the rest is git's own wording.
    EXPECT_TRUE(pull.starts_with("git pull --ff-only failed: ")) << pull;
    const std::string push = err("git_push", repo_arg(repo));
    EXPECT_TRUE(push.starts_with("git push failed: ")) << push;
    EXPECT_NE(push.find("rejected"), std::string::npos) << push;

    // No upstream: nothing is pushed.
    repo.git({"checkout", "-q", "-b", "lonely"});
    EXPECT_EQ(err("git_push", repo_arg(repo)),
              "no upstream configured. Run `git push -u <remote> <branch>` in the terminal first.");
    // With --verify -q a missing name ends quietly with status 1, so the remote never received the
    // branch.
    EXPECT_EQ(remote_->try_git({"rev-parse", "--verify", "-q", "lonely"}).code, 1);

    // A branch with a '/' in its name.
    repo.git({"checkout", "-q", "-b", "feature/x"});
    repo.git({"push", "-q", "-u", "origin", "feature/x"});
    // Gives the branch a commit that its upstream lacks, so there is something to push.
    repo.commit("on feature", {{"f", "f\n"}});
    // The upstream is "origin/feature/x"; cutting it at the last slash would have named a remote
    // "origin/feature".
    EXPECT_EQ(ok("git_push", repo_arg(repo)).dump(),
              R"({"remote":"origin","branch":"feature/x","pushed":true})");
}

TEST(GitSplitUpstream, CutsAtTheFirstSlash) {
    EXPECT_EQ(split_upstream("origin/feature/x").dump(),
              R"({"remote":"origin","branch":"feature/x"})");
    // Without a slash the whole text is the branch and the remote is null.
    EXPECT_EQ(split_upstream("lonely").dump(), R"({"remote":null,"branch":"lonely"})");
}

}  // namespace
}  // namespace tavro::git
