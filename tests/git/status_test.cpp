// Status, repository resolution and the panel snapshot against real repositories.
#include <fcntl.h>
#include <sys/stat.h>

#include <set>

#include <gtest/gtest.h>

#include "git_fixture.hpp"
#include "modules/git/operations.hpp"

namespace tavro::git {
namespace {

using namespace fixture;

// changedFiles by path.
std::map<std::string, Json> by_path(const Json& status) {
    // Entries are keyed by path, so a path listed twice would keep just its last entry; callers
    // that check the size of the map count distinct paths.
    std::map<std::string, Json> out;
    for (const auto& e : status["changedFiles"]) out[e["path"].get<std::string>()] = e;
    return out;
}

class GitStatus : public GitTest {};

TEST_F(GitStatus, ACleanRepositoryHasNoChanges) {
    Repo repo(work() / "clean");
    repo.commit("first", {{"a.txt", "a\n"}});
    const Json s = ok("git_status", obj({{"repoRoot", repo.path()}}));
    EXPECT_EQ(s.dump(),
              R"({"repoRoot":")" + repo.path() +
                  R"(","branch":"main","upstream":null,"ahead":0,"behind":0,)"
                  R"("isDetached":false,"truncated":false,"totalChanges":0,"changedFiles":[],)"
                  R"("stashCount":0,"merge":null})");
}

// More changes than the output cap holds: whole entries only (never a path cut in half that
// git never listed), and the number git listed, so the panel can say what it leaves out.
TEST_F(GitStatus, AListingPastTheCapKeepsWholeEntriesAndCountsThemAll) {
    Repo repo(work() / "r");
    repo.commit("first", {{"a.txt", "a\n"}});
    // Long names make a listing over 2 MiB out of a few hundred files.
    fs::path deep = repo.dir();
    // Twelve parts of 240 bytes with their separators give a prefix of 2892 bytes, and each file
    // name adds 205 to 207 more. 720 such paths come to some 2.2 million bytes, past 2 MiB
    // (2097152). Each part stays below the usual 255-byte limit for a name, and the sum leaves
    // room under Linux's 4096-byte path limit for the temporary folder.
    for (int i = 0; i < 12; ++i) deep /= std::string(240, static_cast<char>('a' + i));
    fs::create_directories(deep);
    const size_t files = 720;
    std::set<std::string> names;
    const std::string prefix = fs::relative(deep, repo.dir()).string() + "/";
    for (size_t i = 0; i < files; ++i) {
        std::string name = std::to_string(i) + std::string(200, 'x') + ".txt";
        test::write_file(deep / name, "x");
        names.insert(prefix + name);
    }
    const Json s = ok("git_status", obj({{"repoRoot", repo.path()}}));
    EXPECT_EQ(s["truncated"], true);
    // A total of 720 also shows that the untracked folder is opened up: reported as a single
    // folder, it would count as one change.
    EXPECT_EQ(s["totalChanges"], files);
    const auto& listed = s["changedFiles"];
    EXPECT_GT(listed.size(), 100u);
    EXPECT_LT(listed.size(), files);
    for (const auto& e : listed) {
        // A last entry cut in the middle of its name would not be in the set, and would count 0
        // here.
        EXPECT_EQ(names.count(e["path"].get<std::string>()), 1u) << e["path"];
    }
    const Json snap = ok("git_panel_snapshot", obj({{"cwd", repo.path()}}));
    EXPECT_EQ(snap["status"]["totalChanges"], files);
}

// Thousands of untracked files: the reply stays within its budget whatever git lists, keeps the
// tracked changes git lists first, and counts the rest.
TEST_F(GitStatus, AReplyStaysWithinItsBudgetAndCountsWhatItLeavesOut) {
    Repo repo(work() / "r");
    repo.commit("first", {{"a.txt", "a\n"}});
    repo.write("a.txt", "changed\n");
    const size_t files = 8000;
    for (size_t i = 0; i < files; ++i) {
        test::write_file(repo.dir() / "new" / ("f" + std::to_string(i) + ".txt"), "");
    }
    for (const char* command : {"git_status", "git_panel_snapshot"}) {
        Json s =
            ok(command,
               obj({{std::string(command) == "git_status" ? "repoRoot" : "cwd", repo.path()}}));
        // The snapshot nests the status beside the repository, the plain command returns it at the
        // top. After this step s is the status object alone in both cases, so the size check
        // measures just that part.
        if (s.contains("status")) s = s["status"];
        EXPECT_LE(s.dump().size(), kStatusReplyBudget + 4096) << command;
        EXPECT_EQ(s["truncated"], true) << command;
        EXPECT_EQ(s["totalChanges"], files + 1) << command;
        const auto& listed = s["changedFiles"];
        // An ASSERT because listed[0] is read below: on an empty list the rest of the body must
        // not run.
        ASSERT_GT(listed.size(), 1000u) << command;
        EXPECT_LT(listed.size(), files) << command;
        // Git puts tracked changes before untracked files, so dropping entries from the end of the
        // list leaves a.txt in first place.
        EXPECT_EQ(listed[0]["path"], "a.txt");
        EXPECT_EQ(listed[0]["statusLabel"], "Modified");
    }
}

TEST_F(GitStatus, ListsEveryKindOfChangeWithOddNamesWhole) {
    Repo repo(work() / "r");
    // By default git status looks for renames only. With this setting it also looks for copies,
    // and without it copy.txt would be reported as Added.
    repo.git({"config", "status.renames", "copies"});
    const std::string body = "line one\nline two\nline three\nline four\nline five\n";
    const std::string other = "alpha\nbeta\ngamma\ndelta\nepsilon\n";
    repo.commit(
        "first",
        {{"tracked.txt", "t\n"}, {"gone.txt", "g\n"}, {"old.txt", body}, {"orig.txt", other}});
    repo.write("tracked.txt", "t2\n");
    fs::remove(repo.dir() / "gone.txt");
    repo.git({"mv", "old.txt", "renamed.txt"});
    // Copy detection takes as sources only files changed in the same step, so orig.txt has to be
    // modified and staged along with copy.txt. The copy matches the committed text of orig.txt,
    // not the new one.
    repo.write("orig.txt", other + "more\n");
    repo.write("copy.txt", other);
    repo.git({"add", "orig.txt", "copy.txt"});
    repo.write("staged.txt", "s\n");
    repo.git({"add", "staged.txt"});
    // Written again after the add: the index differs from HEAD and the file from the index, so one
    // entry is staged and unstaged at once.
    repo.write("staged.txt", "s2\n");
    // Each name would break a careless reading: one looks like an option, one has a space, one has
    // brackets that a pathspec would take as a pattern, one a line feed that would split a
    // line-based listing, and the last a Latin-1 byte that is not valid UTF-8.
    for (const std::string name :
         {"-rf", "with space.txt", "app/[id]/page.tsx", "new\nline", "caf\xe9.txt"}) {
        repo.write(name, "x\n");
    }

    const Json s = ok("git_status", obj({{"repoRoot", repo.path()}}));
    auto files = by_path(s);
    // Six tracked or staged paths (tracked, gone, renamed, orig, copy, staged) and five untracked
    // ones. old.txt has no entry of its own; it appears as the originalPath of renamed.txt.
    ASSERT_EQ(files.size(), 11u) << s.dump(1);
    EXPECT_EQ(files["tracked.txt"]["statusLabel"], "Modified");
    EXPECT_EQ(files["tracked.txt"]["unstaged"], true);
    EXPECT_EQ(files["tracked.txt"]["indexStatus"], " ");
    EXPECT_EQ(files["gone.txt"]["statusLabel"], "Deleted");
    EXPECT_EQ(files["renamed.txt"]["statusLabel"], "Renamed");
    EXPECT_EQ(files["renamed.txt"]["originalPath"], "old.txt");
    EXPECT_EQ(files["copy.txt"]["statusLabel"], "Copied");
    EXPECT_EQ(files["copy.txt"]["originalPath"], "orig.txt");
    EXPECT_EQ(files["staged.txt"]["statusLabel"], "Added");
    EXPECT_EQ(files["staged.txt"]["staged"], true);
    EXPECT_EQ(files["staged.txt"]["unstaged"], true);
    // The byte 0xE9 comes back as U+FFFD (EF BF BD), since JSON text has to be valid UTF-8; the
    // other names return byte for byte.
    for (const std::string name :
         {"-rf", "with space.txt", "app/[id]/page.tsx", "new\nline", "caf\xEF\xBF\xBD.txt"}) {
        ASSERT_TRUE(files.count(name)) << name;
        EXPECT_EQ(files[name]["untracked"], true) << name;
        EXPECT_EQ(files[name]["statusLabel"], "Untracked") << name;
    }
}

TEST_F(GitStatus, DetachedHeadAndStashes) {
    Repo repo(work() / "r");
    repo.commit("one", {{"a", "1"}});
    const std::string first = repo.head();
    repo.commit("two", {{"a", "2"}});
    repo.git({"checkout", "-q", first});
    repo.write("a", "changed");
    repo.git({"stash", "push", "-q"});
    // A stash push puts the file back to its committed state, and with nothing changed it saves
    // nothing, so the second stash needs a change of its own.
    repo.write("a", "changed again");
    repo.git({"stash", "push", "-q"});

    const Json s = ok("git_status", obj({{"repoRoot", repo.path()}}));
    EXPECT_EQ(s["branch"], "(detached)");
    EXPECT_EQ(s["isDetached"], true);
    EXPECT_EQ(s["stashCount"], 2);
}

// A merge stopped by conflicts: each kind of unmerged path is a conflict (and only those), with
// git's letters; the merge itself names the current branch and the merged one.
TEST_F(GitStatus, AStoppedMergeListsItsConflictsAndNamesBothSides) {
    Repo repo(work() / "r");
    repo.commit("base", {{"both.txt", "base\n"},
                         {"gone-there.txt", "g\n"},
                         {"gone-here.txt", "h\n"},
                         {"clean.txt", "1\n2\n3\n4\n5\n"}});
    repo.git({"checkout", "-q", "-b", "feature"});
    repo.git({"rm", "-q", "gone-there.txt"});
    repo.commit("feature", {{"both.txt", "feature\n"},
                            {"gone-here.txt", "changed there\n"},
                            {"added.txt", "feature added\n"},
                            {"clean.txt", "1\n2\n3\n4\nfive\n"}});
    const std::string feature = repo.head();
    repo.git({"checkout", "-q", "main"});
    repo.git({"rm", "-q", "gone-here.txt"});
    repo.commit("main", {{"both.txt", "main\n"},
                         {"gone-there.txt", "changed here\n"},
                         {"added.txt", "main added\n"}});
    // Git exits with a non-zero code when conflicts stop a merge, and leaves the merge in progress
    // for the status to read.
    EXPECT_NE(repo.try_git({"merge", "feature"}).code, 0);

    const Json s = ok("git_status", obj({{"repoRoot", repo.path()}}));
    struct Row {
        const char* path;
        const char* x;
        const char* y;
        bool conflicted;
        const char* label;
    };
    // Each row follows from the two sides: gone-there.txt was removed on feature but edited on
    // main, hence UD; gone-here.txt the other way round, hence DU. The label follows the letters
    // (both A gives Added, a D gives Deleted), so conflicted is the field that tells these from
    // ordinary changes.
    const Row rows[] = {
        {"both.txt", "U", "U", true, "Unmerged"},       // both modified
        {"added.txt", "A", "A", true, "Added"},         // added by both
        {"gone-there.txt", "U", "D", true, "Deleted"},  // deleted by them
        {"gone-here.txt", "D", "U", true, "Deleted"},   // deleted by us
        {"clean.txt", "M", " ", false, "Modified"},     // merged cleanly, staged
    };
    auto files = by_path(s);
    ASSERT_EQ(files.size(), std::size(rows)) << s.dump();
    for (const auto& r : rows) {
        const Json& e = files[r.path];
        EXPECT_EQ(e["indexStatus"], r.x) << r.path;
        EXPECT_EQ(e["worktreeStatus"], r.y) << r.path;
        EXPECT_EQ(e["conflicted"], r.conflicted) << r.path;
        EXPECT_EQ(e["statusLabel"], r.label) << r.path;
    }
    EXPECT_EQ(s["merge"].dump(),
              R"({"ours":"main","theirs":"feature","theirsCommit":")" + feature + R"("})");
    // The panel snapshot reads the same.
    const Json snap = ok("git_panel_snapshot", obj({{"cwd", repo.path()}}));
    EXPECT_EQ(snap["status"]["merge"], s["merge"]);

    repo.git({"merge", "--abort"});
    EXPECT_TRUE(ok("git_status", obj({{"repoRoot", repo.path()}}))["merge"].is_null());
}

// The merged side is named as it was given to git: a branch, a remote-tracking branch, a tag, a
// commit; a message of the user's own leaves the name to the refs. A detached HEAD is its hash.
TEST_F(GitStatus, AMergeInProgressNamesTheMergedSideAsItWasGiven) {
    Repo repo(work() / "r");
    repo.commit("base", {{"a.txt", "a\n"}});
    const std::string base = repo.head();
    repo.git({"checkout", "-q", "-b", "feature"});
    const std::string feature = repo.commit("feature", {{"f.txt", "f\n"}});
    // The tagged commit is made on a detached HEAD, so no branch holds it: the tag is the only ref
    // that leads there.
    repo.git({"checkout", "-q", "--detach", base});
    const std::string tagged = repo.commit("tagged", {{"t.txt", "t\n"}});
    // An annotated tag is an object with a hash of its own. The case for v1 expects the commit
    // behind it, not the tag object.
    repo.git({"tag", "-a", "-m", "release", "v1"});
    repo.git({"checkout", "-q", "main"});
    repo.commit("main", {{"m.txt", "m\n"}});
    // A remote-tracking ref can be made without any remote. It points at the same commit as
    // feature, so the refs alone could not tell which of the two names was given to the merge.
    repo.git({"update-ref", "refs/remotes/origin/topic", feature});

    struct Case {
        std::vector<std::string> merge;
        std::string theirs;
        std::string commit;
    };
    // A commit given by hash is shown by its first 7 characters even though v1 points at it. In
    // the last case the message carries no name; two refs match the commit, and the local branch
    // is expected over origin/topic.
    const Case cases[] = {
        {{"feature"}, "feature", feature},
        {{"origin/topic"}, "origin/topic", feature},
        {{"v1"}, "v1", tagged},
        {{tagged}, tagged.substr(0, 7), tagged},
        {{"-m", "Bring the work in", "feature"}, "feature", feature},
    };
    for (const auto& c : cases) {
        // --no-commit stops after the merge is worked out, so it is still in progress when the
        // status is read; --no-ff rules out a fast-forward, which would leave no merge at all.
        std::vector<std::string> args = {"merge", "-q", "--no-ff", "--no-commit"};
        args.insert(args.end(), c.merge.begin(), c.merge.end());
        repo.git(args);
        const Json merge = ok("git_status", obj({{"repoRoot", repo.path()}}))["merge"];
        EXPECT_EQ(merge["ours"], "main") << c.theirs;
        EXPECT_EQ(merge["theirs"], c.theirs);
        EXPECT_EQ(merge["theirsCommit"], c.commit) << c.theirs;
        repo.git({"merge", "--abort"});
    }

    const std::string head = repo.head();
    repo.git({"checkout", "-q", "--detach"});
    repo.git({"merge", "-q", "--no-ff", "--no-commit", "feature"});
    const Json merge = ok("git_status", obj({{"repoRoot", repo.path()}}))["merge"];
    EXPECT_EQ(merge["ours"], head.substr(0, 7));
    EXPECT_EQ(merge["theirs"], "feature");
}

TEST_F(GitStatus, AheadAndBehindItsUpstreamInALocalBareRemote) {
    Repo remote(root_ / "remote.git", true);
    Repo mine(work() / "mine");
    mine.commit("base", {{"a", "a"}});
    mine.git({"remote", "add", "origin", remote.path()});
    // -u records origin/main as the upstream of main; without it there would be nothing to count
    // ahead or behind of.
    mine.git({"push", "-q", "-u", "origin", "main"});
    // Somebody else pushes one commit; I make two of my own.
    test::run_git_in(root_, {"clone", "-q", remote.path(), (root_ / "theirs").string()});
    Repo theirs(root_ / "theirs");
    theirs.commit("theirs", {{"b", "b"}});
    theirs.git({"push", "-q"});
    mine.commit("mine 1", {{"c", "c"}});
    mine.commit("mine 2", {{"d", "d"}});

    // Status compares with the local copy of the remote's branch. Until this fetch, origin/main in
    // mine still points at the base commit and behind would be 0.
    EXPECT_TRUE(ok("git_fetch", obj({{"repoRoot", mine.path()}})).is_null());
    const Json s = ok("git_status", obj({{"repoRoot", mine.path()}}));
    EXPECT_EQ(s["upstream"], "origin/main");
    EXPECT_EQ(s["ahead"], 2);
    EXPECT_EQ(s["behind"], 1);
}

TEST_F(GitStatus, FrameErrors) {
    test::write_file(work() / "file", "x");
    EXPECT_EQ(err("git_status", obj({{"repoRoot", (work() / "file").string()}})),
              "not a directory: " + (work() / "file").string());
    fs::create_directories(root_ / "elsewhere");
    EXPECT_EQ(err("git_status", obj({{"repoRoot", (root_ / "elsewhere").string()}})),
              "path is outside the authorized workspace: " + (root_ / "elsewhere").string());
    const std::string no_repo = err("git_status", obj({{"repoRoot", work().string()}}));
    // Only the start is compared, as git goes on with more text. Git also searches parent folders,
    // so this holds only while no folder above work() is a repository.
    EXPECT_TRUE(no_repo.starts_with("git status failed: fatal: not a git repository")) << no_repo;
    EXPECT_TRUE(err("git_status", obj({})).find("missing required key repoRoot") !=
                std::string::npos);
}

TEST_F(GitStatus, WithoutGitOnPathEveryCommandGivesTheAvailabilityAnswer) {
    Repo repo(work() / "r");
    env_.set("PATH", path_with_only({}));
    const std::string answer = "git is not available on PATH. Install Git and retry.";
    EXPECT_EQ(err("git_status", obj({{"repoRoot", repo.path()}})), answer);
    EXPECT_EQ(err("git_panel_snapshot", obj({{"cwd", repo.path()}})), answer);
    // The frame's checks come before the empty-list shortcut.
    EXPECT_EQ(err("git_stage", obj({{"repoRoot", repo.path()}, {"paths", Json::array()}})), answer);
    // Git refuses a remote name with a space, yet the expected answer is about git itself:
    // availability is settled before the name matters.
    EXPECT_EQ(err("git_remote_url", obj({{"repoRoot", repo.path()}, {"name", "bad name"}})),
              answer);
}

TEST_F(GitStatus, BackgroundReadsNeitherStartTheFsmonitorHookNorRewriteTheIndex) {
    Repo repo(work() / "r");
    repo.commit("first", {{"a.txt", "a\n"}});
    const fs::path marker = root_ / "hook-ran";
    // The script leaves a file behind when run, and its exit code 1 makes git fall back to looking
    // at the files itself.
    test::write_file(root_ / "hook.sh", "#!/bin/sh\ntouch '" + marker.string() + "'\nexit 1\n",
                     true);
    repo.git({"config", "core.fsmonitor", (root_ / "hook.sh").string()});
    // Make the index stale, so that a refreshing status would write it.
    struct stat before {};
    ASSERT_EQ(::stat((repo.dir() / ".git" / "index").c_str(), &before), 0);
    // The same text with a new modification time: the index entry no longer matches the file's
    // stat data, so an ordinary status compares the contents, finds them equal and writes the
    // refreshed entry back.
    repo.write("a.txt", "a\n");
    ::utimensat(AT_FDCWD, (repo.dir() / "a.txt").c_str(), nullptr, 0);

    ok("git_status", obj({{"repoRoot", repo.path()}}));
    ok("git_panel_snapshot", obj({{"cwd", repo.path()}}));
    EXPECT_FALSE(fs::exists(marker));
    struct stat after {};
    ASSERT_EQ(::stat((repo.dir() / ".git" / "index").c_str(), &after), 0);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);

    // The hook is real: the user's own git runs it.
    repo.try_git({"status"});
    EXPECT_TRUE(fs::exists(marker));
}

// The folders whose changes mean the repository moved, for a linked worktree whose git folder
// and common folder lie in a main repository that nothing authorized.
TEST_F(GitStatus, WatchFoldersOfALinkedWorktree) {
    Repo remote(root_ / "remote.git", true);
    Repo main(root_ / "main");
    main.commit("first", {{"a.txt", "a\n"}});
    main.git({"remote", "add", "origin", remote.path()});
    main.git({"push", "-q", "-u", "origin", "main"});
    const fs::path wt = work() / "wt";
    main.git({"worktree", "add", "-q", "-b", "topic", wt.string()});
    EXPECT_FALSE(app_->registry.is_authorized(fs::canonical(main.dir())));

    const Json folders = ok("git_watch_folders", obj({{"repoRoot", wt.string()}}));
    std::set<std::string> got;
    for (const auto& f : folders) got.insert(f.get<std::string>());
    // Asks git where a file of this worktree lives, then takes its folder. The index, HEAD and
    // logs/HEAD are the worktree's own; branches, packed-refs and the stash are shared and lie in
    // main's .git. The folder is made canonical and not the file, since packed-refs or refs/stash
    // may not exist yet.
    auto git_path = [&](const std::string& what) {
        std::string p =
            test::run_git_in(wt, {"rev-parse", "--path-format=absolute", "--git-path", what}).out;
        while (!p.empty() && p.back() == '\n') p.pop_back();
        return fs::canonical(fs::path(p).parent_path()).string();
    };
    // These seven files lie in six distinct folders, as index and HEAD share one; the upper bound
    // of 8 below keeps the list from growing to the whole .git tree.
    for (const char* file : {"index", "HEAD", "logs/HEAD", "refs/heads/topic", "packed-refs",
                             "refs/stash", "refs/remotes/origin/main"}) {
        EXPECT_EQ(got.count(git_path(file)), 1u) << file << " in " << folders.dump();
    }
    EXPECT_LE(got.size(), 8u) << folders.dump();

    // The file watcher takes every one of them.
    EXPECT_TRUE(ok("fs_watch_add", obj({{"paths", folders}})).is_null());
    for (const auto& f : got) EXPECT_EQ(app_->fs_watch.count_of(f), 1u) << f;
    ok("fs_watch_remove", obj({{"paths", folders}}));

    EXPECT_FALSE(call("git_watch_folders", obj({{"repoRoot", (root_ / "elsewhere").string()}})).ok);
}

class GitResolve : public GitTest {};

TEST_F(GitResolve, FindsTheTopLevelAndAuthorizesIt) {
    // The repository lies outside the authorized folder; only a folder inside it is authorized.
    Repo repo(root_ / "outer");
    repo.commit("first", {{"sub/deep/f.txt", "f"}});
    const std::string deep = (repo.dir() / "sub" / "deep").string();
    ASSERT_TRUE(app_->registry.authorize_path(deep).ok());
    EXPECT_FALSE(call("git_status", obj({{"repoRoot", repo.path()}})).ok);

    const Json info = ok("git_resolve_repo", obj({{"cwd", deep}}));
    EXPECT_EQ(info.dump(), R"({"repoRoot":")" + repo.path() +
                               R"(","branch":"main","upstream":null,"isDetached":false})");
    // The same call that failed above now succeeds: git_resolve_repo added the top level to the
    // authorized folders.
    EXPECT_TRUE(ok("git_status", obj({{"repoRoot", repo.path()}}))["changedFiles"].empty());

    const Json snap = ok("git_panel_snapshot", obj({{"cwd", deep}}));
    EXPECT_EQ(snap["repo"], info);
    EXPECT_EQ(snap["status"]["repoRoot"], repo.path());
}

TEST_F(GitResolve, AWorkTreeConfiguredOutsideIsNotAuthorized) {
    // The folder is authorized and holds the repository, but the work tree git reports (from
    // the repository's own core.worktree) lies outside and does not hold the folder.
    const fs::path outside = root_ / "outside";
    fs::create_directories(outside);
    Repo repo(work() / "r");
    repo.git({"config", "core.worktree", outside.string()});
    const auto roots_before = app_->registry.roots();
    const std::string refused =
        "path is outside the authorized workspace: " + fs::canonical(outside).string();
    EXPECT_EQ(err("git_resolve_repo", obj({{"cwd", repo.path()}})), refused);
    EXPECT_EQ(err("git_panel_snapshot", obj({{"cwd", repo.path()}})), refused);
    EXPECT_EQ(app_->registry.roots(), roots_before);
    EXPECT_FALSE(app_->registry.is_authorized(fs::canonical(outside)));

    // Opened by the user too, that folder holds no repository of its own: git run there finds
    // none, so the answer is none.
    ASSERT_TRUE(app_->registry.authorize_path(outside).ok());
    EXPECT_TRUE(ok("git_resolve_repo", obj({{"cwd", repo.path()}})).is_null());
    EXPECT_EQ(ok("git_panel_snapshot", obj({{"cwd", repo.path()}})).dump(),
              R"({"repo":null,"status":null})");
}

TEST_F(GitResolve, OutsideAnyRepositoryTheAnswerIsEmpty) {
    fs::create_directories(work() / "plain");
    const auto roots_before = app_->registry.roots().size();
    EXPECT_TRUE(ok("git_resolve_repo", obj({{"cwd", (work() / "plain").string()}})).is_null());
    EXPECT_EQ(ok("git_panel_snapshot", obj({{"cwd", (work() / "plain").string()}})).dump(),
              R"({"repo":null,"status":null})");
    EXPECT_EQ(app_->registry.roots().size(), roots_before);
}

TEST_F(GitResolve, DetachedUnbornAndTrackingBranches) {
    // A repository with no commit yet: HEAD names main, but main has no commit to point at, so the
    // branch name cannot be had by resolving HEAD to a commit.
    Repo unborn(work() / "unborn");
    EXPECT_EQ(ok("git_resolve_repo", obj({{"cwd", unborn.path()}})).dump(),
              R"({"repoRoot":")" + unborn.path() +
                  R"(","branch":"main","upstream":null,"isDetached":false})");
    const Json unborn_snap = ok("git_panel_snapshot", obj({{"cwd", unborn.path()}}));
    EXPECT_EQ(unborn_snap["repo"]["branch"], "main");
    EXPECT_EQ(unborn_snap["status"]["ahead"], 0);

    Repo remote(root_ / "remote.git", true);
    Repo repo(work() / "r");
    repo.commit("one", {{"a", "1"}});
    repo.git({"remote", "add", "origin", remote.path()});
    repo.git({"push", "-q", "-u", "origin", "main"});
    EXPECT_EQ(ok("git_resolve_repo", obj({{"cwd", repo.path()}}))["upstream"], "origin/main");

    repo.git({"checkout", "-q", "--detach"});
    const Json info = ok("git_resolve_repo", obj({{"cwd", repo.path()}}));
    // Here a detached HEAD is given as HEAD, in the snapshot below as (detached); isDetached is
    // the field that reads the same in both.
    EXPECT_EQ(info["branch"], "HEAD");
    EXPECT_EQ(info["isDetached"], true);
    const Json snap = ok("git_panel_snapshot", obj({{"cwd", repo.path()}}));
    EXPECT_EQ(snap["repo"]["branch"], "(detached)");
    EXPECT_EQ(snap["repo"]["isDetached"], true);
}

}  // namespace
}  // namespace tavro::git
