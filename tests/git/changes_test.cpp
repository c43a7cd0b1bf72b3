// Staging, unstaging, discarding, committing and resolving a merge conflict.
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "git_fixture.hpp"

namespace tavro::git {
namespace {

using namespace fixture;

// These helpers go through the same commands the tests exercise, so a status is what git_status
// reports to the page and not what git prints when run directly.
class GitChanges : public GitTest {
  protected:
    std::string status_of(const Repo& repo, const std::string& path) {
        const Json status = ok("git_status", obj({{"repoRoot", repo.path()}}));
        for (const auto& e : status["changedFiles"]) {
            if (e["path"] == path)
                return e["indexStatus"].get<std::string>() + e["worktreeStatus"].get<std::string>();
        }
        return "clean";
    }
    // Hands back the command's answer as it is. A test that cares about success compares it with
    // null; the others rely on the status checks that follow.
    Json stage(const Repo& repo, const std::vector<std::string>& paths) {
        return call("git_stage", obj({{"repoRoot", repo.path()}, {"paths", paths}})).value;
    }
    // The flag picks what a discard does with the path: false restores the content from the index,
    // true deletes the file.
    Json entry(const std::string& path, bool untracked) {
        return obj({{"path", path}, {"untracked", untracked}});
    }
};

// Read as a glob, "[id]" is a character class that matches one "i" or "d". The pattern
// app/[id]/page.tsx would therefore hit app/i/page.tsx and miss the folder really called "[id]",
// which is why the test keeps both folders side by side.
TEST_F(GitChanges, PathsAreNamesNeverPatterns) {
    Repo repo(work() / "r");
    repo.commit("first", {{"app/[id]/page.tsx", "a\n"}, {"app/i/page.tsx", "b\n"}});
    repo.write("app/[id]/page.tsx", "a2\n");
    repo.write("app/i/page.tsx", "b2\n");
    repo.write("app/[id]/new.tsx", "n\n");
    repo.write("app/i/new.tsx", "n\n");

    EXPECT_TRUE(stage(repo, {"app/[id]/page.tsx"}).is_null());
    EXPECT_EQ(status_of(repo, "app/[id]/page.tsx"), "M ");
    EXPECT_EQ(status_of(repo, "app/i/page.tsx"), " M");
    ok("git_unstage",
       obj({{"repoRoot", repo.path()}, {"paths", Json::array({"app/[id]/page.tsx"})}}));
    EXPECT_EQ(status_of(repo, "app/[id]/page.tsx"), " M");

    // One call mixes a tracked and an untracked entry, so restoring and deleting both have to
    // treat the brackets literally.
    ok("git_discard", obj({{"repoRoot", repo.path()},
                           {"entries", Json::array({entry("app/[id]/page.tsx", false),
                                                    entry("app/[id]/new.tsx", true)})}}));
    // The unstage above set the index back to the commit, so restoring from the index gives the
    // committed text.
    EXPECT_EQ(repo.read("app/[id]/page.tsx"), "a\n");
    EXPECT_FALSE(repo.exists("app/[id]/new.tsx"));
    // The look-alikes a pattern would have matched are untouched.
    EXPECT_EQ(repo.read("app/i/page.tsx"), "b2\n");
    EXPECT_TRUE(repo.exists("app/i/new.tsx"));
}

// A file called "-rf" is taken for options by a command line that does not separate options from
// paths. Stage, unstage and discard each have to get it through as a name.
TEST_F(GitChanges, NamesThatLookLikeOptionsAndDeletedFiles) {
    Repo repo(work() / "r");
    repo.commit("first", {{"keep.txt", "k\n"}, {"gone.txt", "g\n"}});
    repo.write("-rf", "x\n");
    repo.write("with space.txt", "y\n");

    stage(repo, {"-rf", "with space.txt"});
    EXPECT_EQ(status_of(repo, "-rf"), "A ");
    EXPECT_EQ(status_of(repo, "with space.txt"), "A ");
    ok("git_unstage", obj({{"repoRoot", repo.path()}, {"paths", Json::array({"-rf"})}}));
    // The file was never committed, so taking it out of the index leaves it untracked, and the
    // discard below must then pass true to delete it.
    EXPECT_EQ(status_of(repo, "-rf"), "??");
    ok("git_discard",
       obj({{"repoRoot", repo.path()}, {"entries", Json::array({entry("-rf", true)})}}));
    EXPECT_FALSE(repo.exists("-rf"));
    EXPECT_TRUE(repo.exists("keep.txt"));

    // Staging a path with no file on disk is valid as long as git tracks it: the deletion itself
    // is staged. A path that is neither on disk nor tracked is an error, as the bulk test with
    // "vanished.txt" shows.
    fs::remove(repo.dir() / "gone.txt");
    stage(repo, {"gone.txt"});
    EXPECT_EQ(status_of(repo, "gone.txt"), "D ");
}

// More paths than one command line holds (about 2.2 MB of names): still one call that stages
// or unstages them all; git reads them from its standard input (restore goes the same way).
TEST_F(GitChanges, MorePathsThanACommandLineHolds) {
    Repo repo(work() / "r");
    repo.commit("first", {{"keep.txt", "k\n"}});
    // Few files (git's own work grows with their number), each with a long path.
    constexpr int kMany = 3000;
    // Each path is 735 bytes: "many/" 5, the number and dash 6, three names of 240, two slashes
    // between them and "/f" 2. Times 3000 that makes 2,205,000 bytes. The longest component is 6 +
    // 240 = 246 bytes, under the usual limit of 255 for one file name, so a longer name here could
    // make creating the folders fail.
    const std::string name(240, 'x');
    std::vector<std::string> paths;
    for (int i = 0; i < kMany; ++i) {
        paths.push_back(fmt::format("many/{:05}-{}/{}/{}/f", i, name, name, name));
        fs::create_directories((repo.dir() / paths.back()).parent_path());
        std::ofstream(repo.dir() / paths.back()) << i << '\n';
    }
    // Counts lines, one for each staged file, which works because none of these names contains a
    // newline. Asking git once also avoids a status_of call for each of the 3000 paths.
    const auto staged = [&] {
        const std::string names = repo.git({"diff", "--cached", "--name-only"});
        return std::count(names.begin(), names.end(), '\n');
    };
    EXPECT_EQ(stage(repo, paths), Json(nullptr));
    EXPECT_EQ(staged(), kMany);
    ok("git_unstage", obj({{"repoRoot", repo.path()}, {"paths", paths}}));
    // The files were new, so unstaging has to take them all out of the index again; a call that
    // handled only part of the list would leave a remainder here.
    EXPECT_EQ(staged(), 0);
}

// ':' (no drive letter on Linux, no pathspec magic behind --literal-pathspecs) and control
// characters are ordinary name bytes: such files are staged, diffed and discarded like others,
// alone and together with the rest in one call.
TEST_F(GitChanges, NamesWithColonsAndControlCharacters) {
    Repo repo(work() / "r");
    // Each name is a trap for a different reading: "1:z" looks like git's stage syntax in `:1:z`,
    // ":(glob)x" like a pathspec with magic, and "new\nline" splits in two wherever output is read
    // line by line.
    const std::vector<std::string> odd = {"notes 10:30.md", "1:z", ":(glob)x", "new\nline"};
    // Two of the odd names are tracked and two are not, so staging gives both "M " and "A " and
    // the discard at the end has to both restore and delete.
    repo.commit("first", {{"plain.txt", "p\n"}, {"notes 10:30.md", "n\n"}, {"1:z", "z\n"}});
    repo.write("plain.txt", "p2\n");
    repo.write("notes 10:30.md", "n2\n");
    repo.write("1:z", "z2\n");
    repo.write(":(glob)x", "g\n");
    repo.write("new\nline", "l\n");

    // Stage all: every listed path in one call.
    std::vector<std::string> all = {"plain.txt"};
    all.insert(all.end(), odd.begin(), odd.end());
    EXPECT_TRUE(stage(repo, all).is_null());
    EXPECT_EQ(status_of(repo, "plain.txt"), "M ");
    EXPECT_EQ(status_of(repo, "notes 10:30.md"), "M ");
    EXPECT_EQ(status_of(repo, "1:z"), "M ");
    EXPECT_EQ(status_of(repo, ":(glob)x"), "A ");
    EXPECT_EQ(status_of(repo, "new\nline"), "A ");

    // Both sides of a staged change; "1:z" is not stage 1 of "z".
    auto content = [&](const std::string& path, bool staged) {
        // With `staged` true the two sides are the commit and the index; with false they are the
        // index and the work tree.
        return ok("git_diff_content",
                  obj({{"repoRoot", repo.path()}, {"path", path}, {"staged", staged}}));
    };
    const Json notes = content("notes 10:30.md", true);
    EXPECT_EQ(notes["originalContent"], "n\n");
    EXPECT_EQ(notes["modifiedContent"], "n2\n");
    EXPECT_NE(notes["fallbackPatch"].get<std::string>().find("+n2"), std::string::npos);
    EXPECT_EQ(content("1:z", true)["modifiedContent"], "z2\n");
    // "1:z" now has three versions: "z" in the commit, "z2" in the index and "z3" on disk. The
    // unstaged diff must start from "z2", so mixing up the sides would show.
    repo.write("1:z", "z3\n");
    const Json z = content("1:z", false);
    EXPECT_EQ(z["originalContent"], "z2\n");
    EXPECT_EQ(z["modifiedContent"], "z3\n");

    // Only the odd names are unstaged. plain.txt is left out on purpose and must keep its "M ".
    ok("git_unstage", obj({{"repoRoot", repo.path()}, {"paths", odd}}));
    EXPECT_EQ(status_of(repo, "notes 10:30.md"), " M");
    EXPECT_EQ(status_of(repo, "new\nline"), "??");
    EXPECT_EQ(status_of(repo, "plain.txt"), "M ");

    ok("git_discard",
       obj({{"repoRoot", repo.path()},
            {"entries", Json::array({entry("notes 10:30.md", false), entry("1:z", false),
                                     entry(":(glob)x", true), entry("new\nline", true)})}}));
    EXPECT_EQ(repo.read("notes 10:30.md"), "n\n");
    // The work tree held "z3" and the index had held "z2", but the unstage put the index back to
    // the commit, so the discard ends at "z".
    EXPECT_EQ(repo.read("1:z"), "z\n");
    EXPECT_FALSE(repo.exists(":(glob)x"));
    EXPECT_FALSE(repo.exists("new\nline"));
    EXPECT_EQ(repo.read("plain.txt"), "p2\n");
}

// A bulk action either does all of it or, when one path cannot be done, nothing, and says which.
TEST_F(GitChanges, ABulkStageThatFailsOnOnePathNamesItAndStagesNothing) {
    Repo repo(work() / "r");
    repo.commit("first", {{"a.txt", "a\n"}});
    repo.write("a.txt", "a2\n");
    repo.write("b 10:30.txt", "b\n");
    // The bad path comes last, so staging one path after another would already have staged the two
    // good ones. "vanished.txt" is neither on disk nor tracked, which is what makes git refuse it.
    const std::string answer =
        err("git_stage", obj({{"repoRoot", repo.path()},
                              {"paths", Json::array({"a.txt", "b 10:30.txt", "vanished.txt"})}}));
    EXPECT_NE(answer.find("git add failed"), std::string::npos) << answer;
    EXPECT_NE(answer.find("vanished.txt"), std::string::npos) << answer;
    EXPECT_EQ(status_of(repo, "a.txt"), " M");
    EXPECT_EQ(status_of(repo, "b 10:30.txt"), "??");
}

TEST_F(GitChanges, DiscardRestoresTrackedFilesAndDeletesUntrackedOnes) {
    Repo repo(work() / "r");
    repo.commit("first", {{"a.txt", "a\n"}, {"b.txt", "b\n"}, {".gitignore", "*.log\n"}});
    // a.txt ends up with three versions: "a" in the commit, "changed" in the index and "changed
    // twice" on disk. That tells a restore from the index apart from a restore from the commit.
    repo.write("a.txt", "changed\n");
    repo.git({"add", "a.txt"});
    repo.write("a.txt", "changed twice\n");
    fs::remove(repo.dir() / "b.txt");
    repo.write("dir/u1", "u");
    repo.write("dir/u2", "u");
    repo.write("dir/keep.log", "ignored");

    // b.txt is missing from disk but still in the index, so discarding a deletion brings the file
    // back. Of the untracked files only dir/u1 is named, and its neighbour dir/u2 must survive.
    ok("git_discard", obj({{"repoRoot", repo.path()},
                           {"entries", Json::array({entry("a.txt", false), entry("b.txt", false),
                                                    entry("dir/u1", true)})}}));
    EXPECT_EQ(repo.read("a.txt"), "changed\n");  // back to the index: staged stays staged
    EXPECT_EQ(status_of(repo, "a.txt"), "M ");
    EXPECT_EQ(repo.read("b.txt"), "b\n");
    EXPECT_FALSE(repo.exists("dir/u1"));
    EXPECT_TRUE(repo.exists("dir/u2"));

    // An untracked entry may also name a folder: what is untracked below it goes, while the folder
    // stays because the ignored file is still in it.
    ok("git_discard",
       obj({{"repoRoot", repo.path()}, {"entries", Json::array({entry("dir", true)})}}));
    EXPECT_FALSE(repo.exists("dir/u2"));
    EXPECT_TRUE(repo.exists("dir/keep.log"));  // ignored files are never cleaned
}

// A repository inside the workspace whose own configuration (core.worktree) puts its work tree
// outside: git would discard, stash, check out or overwrite files there. Every change is
// refused, and the files outside stay as they were.
TEST_F(GitChanges, AWorkTreeConfiguredOutsideIsNeverChanged) {
    const fs::path outside = root_ / "outside";
    Repo tree(outside);
    tree.commit("first", {{"a.txt", "a\n"}});
    tree.write("a.txt", "changed\n");
    tree.write("new.txt", "untracked\n");
    Repo repo(work() / "r");
    repo.git({"config", "core.worktree", outside.string()});
    // The refusal names the resolved work tree, not the repository's own path, which does lie
    // inside the workspace.
    const std::string refused =
        "path is outside the authorized workspace: " + fs::canonical(outside).string();

    // The arguments special to each command; the loop adds repoRoot. Several calls would fail
    // anyway, such as aborting when no merge is running or committing with nothing staged.
    // Expecting the same refusal from each shows that the place of the work tree is checked before
    // the command's own conditions.
    const std::pair<const char*, Json> changes[] = {
        {"git_stage", obj({{"paths", Json::array({"a.txt"})}})},
        {"git_unstage", obj({{"paths", Json::array({"a.txt"})}})},
        {"git_discard",
         obj({{"entries", Json::array({entry("a.txt", false), entry("new.txt", true)})}})},
        {"git_commit", obj({{"message", "m"}})},
        {"git_merge_abort", obj({})},
        {"git_merge_continue", obj({})},
        {"git_resolve_conflict", obj({{"path", "a.txt"}, {"content", "x\n"}})},
        {"git_checkout_branch", obj({{"branch", "main"}})},
        {"git_stash_push", obj({})},
        {"git_stash_pop", obj({})},
        {"git_pull_ff_only", obj({})},
    };
    for (const auto& [name, extra] : changes) {
        // The table is const, so the root goes into a copy.
        Json args = extra;
        args["repoRoot"] = repo.path();
        EXPECT_EQ(err(name, args), refused) << name;
    }
    EXPECT_EQ(tree.read("a.txt"), "changed\n");
    EXPECT_EQ(tree.read("new.txt"), "untracked\n");
    // Asked of the outside repository itself: " M" shows that its index was not touched either,
    // and new.txt is still untracked.
    EXPECT_EQ(tree.git({"status", "--porcelain"}), " M a.txt\n?? new.txt\n");

    // Its own files are the workspace's: changes there work as before.
    Repo inside(work() / "inside");
    inside.commit("first", {{"a.txt", "a\n"}});
    Repo linked(work() / "linked");
    linked.git({"config", "core.worktree", inside.path()});
    inside.write("a.txt", "changed\n");
    EXPECT_TRUE(ok("git_discard", obj({{"repoRoot", inside.path()},
                                       {"entries", Json::array({entry("a.txt", false)})}}))
                    .is_null());
    EXPECT_EQ(inside.read("a.txt"), "a\n");
}

TEST_F(GitChanges, BadPathsChangeNothing) {
    Repo repo(work() / "r");
    repo.commit("first", {{"a.txt", "a\n"}});
    repo.write("a.txt", "changed\n");
    // The valid a.txt comes first and is still not staged: one bad path refuses the whole list
    // before anything changes.
    EXPECT_EQ(err("git_stage",
                  obj({{"repoRoot", repo.path()}, {"paths", Json::array({"a.txt", "../x"})}})),
              "invalid path: ../x");
    EXPECT_EQ(status_of(repo, "a.txt"), " M");
    // An absolute path gets a different message from one with "..", and here too the good entry
    // before it is not discarded.
    EXPECT_EQ(
        err("git_discard",
            obj({{"repoRoot", repo.path()},
                 {"entries", Json::array({entry("a.txt", false), entry("/etc/passwd", true)})}})),
        "path is outside the authorized workspace: /etc/passwd");
    EXPECT_EQ(repo.read("a.txt"), "changed\n");
    // `untracked` has no default. A missing flag is an error rather than a guess between restoring
    // and deleting.
    EXPECT_EQ(err("git_discard", obj({{"repoRoot", repo.path()},
                                      {"entries", Json::array({obj({{"path", "a"}})})}})),
              "invalid args `entries` for command `git_discard`: missing field `untracked`");
    EXPECT_EQ(err("git_discard", obj({{"repoRoot", repo.path()}, {"entries", Json::array({"a"})}})),
              "invalid args `entries` for command `git_discard`: invalid type: string \"a\", "
              "expected struct DiscardEntry");
    // An empty list is a success that does nothing, not an error.
    EXPECT_TRUE(
        ok("git_discard", obj({{"repoRoot", repo.path()}, {"entries", Json::array()}})).is_null());
}

// Before the first commit there is no HEAD to reset the index to, so unstaging needs a way that
// works without one. It must empty the index entry and leave the file on disk.
TEST_F(GitChanges, UnstageWithoutCommitsAndWhenTheIndexIsLocked) {
    Repo repo(work() / "r");
    repo.write("first.txt", "f\n");
    stage(repo, {"first.txt"});
    EXPECT_EQ(status_of(repo, "first.txt"), "A ");
    EXPECT_TRUE(
        ok("git_unstage", obj({{"repoRoot", repo.path()}, {"paths", Json::array({"first.txt"})}}))
            .is_null());
    EXPECT_EQ(status_of(repo, "first.txt"), "??");
    EXPECT_EQ(repo.read("first.txt"), "f\n");

    repo.commit("first");
    repo.write("first.txt", "g\n");
    stage(repo, {"first.txt"});
    // Git creates index.lock before it writes the index and gives up if the file is already there,
    // so an empty file is enough to imitate a second git process at work.
    test::write_file(repo.dir() / ".git" / "index.lock", "");
    const std::string e =
        err("git_unstage", obj({{"repoRoot", repo.path()}, {"paths", Json::array({"first.txt"})}}));
    // Only the start is compared, because git goes on with the path of the lock and advice whose
    // wording is its own.
    EXPECT_TRUE(e.starts_with("git reset failed: fatal: Unable to create")) << e;
}

TEST_F(GitChanges, CommitsWhatIsStaged) {
    Repo repo(work() / "r");
    repo.commit("first", {{"a.txt", "a\n"}});
    EXPECT_EQ(err("git_commit", obj({{"repoRoot", repo.path()}, {"message", " \n\t\u3000\n"}})),
              "commit message cannot be empty");
    EXPECT_EQ(err("git_commit", obj({{"repoRoot", repo.path()}, {"message", "nothing"}})),
              "git commit: nothing staged");

    repo.write("a.txt", "b\n");
    stage(repo, {"a.txt"});
    // Blank lines around the message and the indent of its first line are dropped, while the empty
    // line between subject and body stays. The summary is the first line that is left.
    const Json done =
        ok("git_commit",
           obj({{"repoRoot", repo.path()}, {"message", "\n\n  Subject line\n\nBody text\n\n"}}));
    EXPECT_EQ(done["commitSha"], repo.head());
    EXPECT_EQ(done["summary"], "Subject line");
    // The message ends in one newline and `git log` adds another after each entry, hence two at
    // the end.
    EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}), "Subject line\n\nBody text\n\n");

    // The hook writes to standard error and exits with 1, which stops the commit. Its text has to
    // reach the user, since it is the only explanation of the failure.
    test::write_file(repo.dir() / ".git" / "hooks" / "pre-commit",
                     "#!/bin/sh\necho 'lint: 3 problems' >&2\nexit 1\n", true);
    repo.write("a.txt", "c\n");
    stage(repo, {"a.txt"});
    EXPECT_EQ(err("git_commit", obj({{"repoRoot", repo.path()}, {"message", "x"}})),
              "git commit failed: lint: 3 problems");
}

TEST_F(GitChanges, AMergeConflictResolvedThroughTheCommands) {
    Repo repo(work() / "r");
    repo.commit("base", {{"c.txt", "base\n"}, {"e.txt", "e\n"}});
    repo.git({"checkout", "-q", "-b", "side"});
    repo.commit("side", {{"c.txt", "side\n"}, {"e.txt", "side e\n"}});
    repo.git({"checkout", "-q", "main"});
    repo.commit("main", {{"c.txt", "main\n"}, {"e.txt", "main e\n"}});
    // `git merge` exits with a non-zero code when it stops on conflicts, so failure is the
    // expected result. Both branches changed both files, which gives two conflicts.
    EXPECT_NE(repo.try_git({"merge", "side"}).code, 0);

    const Json s = ok("git_status", obj({{"repoRoot", repo.path()}}));
    ASSERT_EQ(s["changedFiles"].size(), 2u);
    EXPECT_EQ(s["changedFiles"][0]["statusLabel"], "Unmerged");

    EXPECT_EQ(err("git_resolve_conflict",
                  obj({{"repoRoot", repo.path()}, {"path", "../c.txt"}, {"content", "x"}})),
              "invalid path: ../c.txt");
    // The folder no/such does not exist, and resolving must not create it: a conflicted file
    // already has its folder.
    EXPECT_TRUE(err("git_resolve_conflict",
                    obj({{"repoRoot", repo.path()}, {"path", "no/such/c.txt"}, {"content", "x"}}))
                    .starts_with("io error: No such file or directory"));
    EXPECT_FALSE(repo.exists("no"));

    ok("git_resolve_conflict",
       obj({{"repoRoot", repo.path()}, {"path", "c.txt"}, {"content", "main and side\n"}}));
    // Empty content is a valid resolution and leaves an empty file; it does not count as a missing
    // argument.
    ok("git_resolve_conflict",
       obj({{"repoRoot", repo.path()}, {"path", "e.txt"}, {"content", ""}}));
    EXPECT_EQ(repo.read("c.txt"), "main and side\n");
    EXPECT_EQ(repo.read("e.txt"), "");
    // Resolving also stages the file, so it is no longer unmerged and the commit below can go
    // through.
    EXPECT_EQ(status_of(repo, "c.txt"), "M ");

    ok("git_commit", obj({{"repoRoot", repo.path()}, {"message", "merge side"}}));
    const Json log = ok("git_log", obj({{"repoRoot", repo.path()}, {"limit", 1}}));
    // The commit was made while the merge was still open, so it records both branches as parents.
    // With a single parent the merge would have been lost.
    EXPECT_EQ(log[0]["parents"].size(), 2u);
}

// main and "side" both change c.txt; the merge stops on it. d.txt merges cleanly.
class GitMerge : public GitChanges {
  protected:
    // Each test starts in the middle of the merge: c.txt is unmerged and d.txt, changed only on
    // "side", already holds "side d". The commit ids are kept so that tests can check where HEAD
    // stands and which parents a merge got.
    void SetUp() override {
        GitChanges::SetUp();
        repo_ = std::make_unique<Repo>(work() / "r");
        repo_->commit("base", {{"c.txt", "base\n"}, {"d.txt", "d\n"}});
        repo_->git({"checkout", "-q", "-b", "side"});
        side_ = repo_->commit("side", {{"c.txt", "side\n"}, {"d.txt", "side d\n"}});
        repo_->git({"checkout", "-q", "main"});
        main_ = repo_->commit("main", {{"c.txt", "main\n"}});
        EXPECT_NE(repo_->try_git({"merge", "side"}).code, 0);
    }
    Json repo_arg() const { return obj({{"repoRoot", repo_->path()}}); }
    // MERGE_HEAD exists only while a merge is open. A non-zero exit is a normal answer here, so
    // this uses try_git and reads the code.
    bool merging() const {
        return repo_->try_git({"rev-parse", "-q", "--verify", "MERGE_HEAD"}).code == 0;
    }

    std::unique_ptr<Repo> repo_;
    std::string side_, main_;
};

TEST_F(GitMerge, AbortPutsTheFilesBackAsBeforeTheMerge) {
    // An edit made during the merge is thrown away by the abort, along with the conflict markers.
    repo_->write("c.txt", "half resolved\n");
    EXPECT_TRUE(ok("git_merge_abort", repo_arg()).is_null());
    EXPECT_FALSE(merging());
    EXPECT_EQ(repo_->head(), main_);
    EXPECT_EQ(repo_->read("c.txt"), "main\n");
    // The merge had already written "side d" to this file, so the abort must undo the clean part
    // too and not just the conflict.
    EXPECT_EQ(repo_->read("d.txt"), "d\n");
    EXPECT_TRUE(ok("git_status", repo_arg())["changedFiles"].empty());

    // A second abort has nothing to work on, and git's own message is passed on.
    EXPECT_EQ(err("git_merge_abort", repo_arg()),
              "git merge --abort failed: fatal: There is no merge to abort (MERGE_HEAD missing).");
}

// The merged side is named as the user named it to `git merge` (here a commit, which the
// fallback would call by its branch), also when the panel follows a folder below the top level:
// git gives the path of its message from the folder it runs in.
TEST_F(GitChanges, TheMergedSideIsNamedFromAnyFolderOfTheWorkTree) {
    Repo repo(work() / "m");
    repo.commit("base", {{"c.txt", "base\n"}, {"sub/s.txt", "s\n"}});
    repo.git({"checkout", "-q", "-b", "side"});
    const std::string side = repo.commit("side", {{"c.txt", "side\n"}});
    repo.git({"checkout", "-q", "main"});
    repo.commit("main", {{"c.txt", "main\n"}});
    // Merging by commit id rather than by branch name is what tells the two sources of the name
    // apart: the expected answer is the first seven characters of the id, not "side".
    EXPECT_NE(repo.try_git({"merge", side}).code, 0);
    for (const fs::path& cwd : {repo.dir(), repo.dir() / "sub"}) {
        const Json snap = ok("git_panel_snapshot", obj({{"cwd", cwd.string()}}));
        EXPECT_EQ(snap["repo"]["repoRoot"], repo.path()) << cwd;
        EXPECT_EQ(snap["status"]["repoRoot"], repo.path()) << cwd;
        EXPECT_EQ(snap["status"]["merge"]["ours"], "main") << cwd;
        EXPECT_EQ(snap["status"]["merge"]["theirs"], side.substr(0, 7)) << cwd;
        // The path is counted from the top of the work tree, also when the panel was asked from
        // "sub".
        EXPECT_EQ(snap["status"]["changedFiles"][0]["path"], "c.txt") << cwd;
    }
}

// Continue commits with the message git prepared once nothing is unmerged, and never opens an
// editor: one that fails would fail the commit.
TEST_F(GitMerge, ContinueCommitsOnceEveryConflictIsResolvedWithoutAnEditor) {
    // GIT_EDITOR takes precedence over core.editor. Both are set to `false`, a program that just
    // exits with 1, so the commit fails whichever of them git starts.
    const test::ScopedEnv editor("GIT_EDITOR", "false");
    repo_->git({"config", "core.editor", "false"});

    const std::string refused = err("git_merge_continue", repo_arg());
    EXPECT_TRUE(refused.starts_with("git merge --continue failed: ")) << refused;
    EXPECT_NE(refused.find("unmerged"), std::string::npos) << refused;
    // A refused continue leaves the merge open and HEAD in place, so the user can resolve the rest
    // and try again, as the test does next.
    EXPECT_TRUE(merging());
    EXPECT_EQ(repo_->head(), main_);

    ok("git_resolve_conflict",
       obj({{"repoRoot", repo_->path()}, {"path", "c.txt"}, {"content", "both\n"}}));
    const Json done = ok("git_merge_continue", repo_arg());
    EXPECT_EQ(done["commitSha"], repo_->head());
    EXPECT_EQ(done["summary"], "Merge branch 'side'");
    // The list of conflicts git put in the message as comments is not part of it.
    EXPECT_EQ(repo_->git({"log", "-1", "--format=%B"}), "Merge branch 'side'\n\n");
    // %P lists the parents in order: first the branch merged into, then the branch merged.
    EXPECT_EQ(repo_->git({"log", "-1", "--format=%P"}), main_ + " " + side_ + "\n");
    EXPECT_FALSE(merging());
    EXPECT_TRUE(ok("git_status", repo_arg())["merge"].is_null());

    EXPECT_EQ(err("git_merge_continue", repo_arg()), "git merge --continue: no merge in progress");
}

TEST_F(GitChanges, AConflictFileThatIsALinkIsNotWrittenThrough) {
    Repo repo(work() / "r");
    repo.commit("first", {{"a.txt", "a\n"}});
    test::write_file(root_ / "outside.txt", "keep\n");
    // The link lies inside the repository but points outside it, so an ordinary write to link.txt
    // would overwrite the target. The error names the link and not where it leads.
    fs::create_symlink(root_ / "outside.txt", repo.dir() / "link.txt");
    EXPECT_EQ(err("git_resolve_conflict",
                  obj({{"repoRoot", repo.path()}, {"path", "link.txt"}, {"content", "evil"}})),
              "refusing to follow symlink: " + repo.path() + "/link.txt");
    EXPECT_EQ(test::read_file(root_ / "outside.txt"), "keep\n");
}

}  // namespace
}  // namespace tavro::git
