// The commit log and the detail of one commit.
#include <gtest/gtest.h>

#include "git_fixture.hpp"

namespace tavro::git {
namespace {

using namespace fixture;

class GitHistory : public GitTest {
  protected:
    Json log(const Repo& repo, Json limit = nullptr, Json from = nullptr, Json skip = nullptr) {
        return ok(
            "git_log",
            obj({{"repoRoot", repo.path()}, {"limit", limit}, {"fromSha", from}, {"skip", skip}}));
    }
    static std::vector<std::string> subjects(const Json& commits) {
        std::vector<std::string> out;
        for (const auto& c : commits) out.push_back(c["subject"]);
        return out;
    }
};

TEST_F(GitHistory, PagesThroughTheBranchNewestFirst) {
    Repo repo(work() / "r");
    for (int i = 1; i <= 5; ++i) {
        repo.commit("commit " + std::to_string(i), {{"f.txt", std::string(i, 'x') + "\n"}});
    }
    const Json page = log(repo, 2);
    EXPECT_EQ(subjects(page), (std::vector<std::string>{"commit 5", "commit 4"}));
    const Json next = log(repo, 2, page[0]["sha"], 2);
    EXPECT_EQ(subjects(next), (std::vector<std::string>{"commit 3", "commit 2"}));
    // The walk stays where the first page started, also when the branch moves on meanwhile.
    repo.commit("commit 6");
    EXPECT_EQ(subjects(log(repo, 2, page[0]["sha"], 4)), (std::vector<std::string>{"commit 1"}));
    EXPECT_EQ(subjects(log(repo, 2, nullptr, 1)),
              (std::vector<std::string>{"commit 5", "commit 4"}));
    EXPECT_EQ(log(repo, 0).size(), 1u);
    EXPECT_EQ(log(repo, 500).size(), 6u);
    EXPECT_EQ(log(repo).size(), 6u);
    EXPECT_EQ(log(repo, 2, "").size(), 2u);  // an empty cursor is no cursor

    const Json c = page[0];  // "commit 5"
    EXPECT_EQ(c["shortSha"], c["sha"].get<std::string>().substr(0, 7));
    EXPECT_EQ(c["author"], "Ada Lovelace");
    EXPECT_EQ(c["authorEmail"], "ada@example.com");
    EXPECT_EQ(c["timestampSecs"], 1704164645);
    EXPECT_EQ(c["parents"].size(), 1u);
    EXPECT_EQ(c["filesChanged"], 1);
    EXPECT_EQ(c["insertions"], 1);
    EXPECT_EQ(c["deletions"], 1);

    // Past the root commit the history ends.
    EXPECT_TRUE(log(repo, 10, page[0]["sha"], 5).empty());
}

// Side-branch commits older than a page's last main-line commit: a page that started below
// that commit's first parent would never list them.
TEST_F(GitHistory, PagesKeepEveryCommitOfAMergeHistoryOnceInGitsOrder) {
    Repo repo(work() / "r");
    int clock = 0;
    auto commit = [&](const std::string& subject) {
        const std::string date = "@" + std::to_string(1700000000 + 100 * ++clock) + " +0000";
        env_.set("GIT_COMMITTER_DATE", date);
        env_.set("GIT_AUTHOR_DATE", date);
        repo.commit(subject, {{subject + ".txt", subject + "\n"}});
    };
    commit("base");
    repo.git({"checkout", "-q", "-b", "side"});
    commit("side 1");
    commit("side 2");
    commit("side 3");
    repo.git({"checkout", "-q", "main"});
    commit("main 1");
    commit("main 2");
    commit("main 3");
    const std::string date = "@" + std::to_string(1700000000 + 100 * ++clock) + " +0000";
    env_.set("GIT_COMMITTER_DATE", date);
    repo.git({"merge", "-q", "--no-ff", "-m", "merge side", "side"});
    repo.commit("after merge");

    auto all = repo.git({"log", "--format=%s"});
    std::vector<std::string> expected;
    for (std::string_view rest = all; !rest.empty();) {
        const size_t nl = rest.find('\n');
        expected.emplace_back(rest.substr(0, nl));
        rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    }
    ASSERT_EQ(expected.size(), 9u);
    // The side branch's commits come after "main 1" in git's order.
    ASSERT_EQ(expected[4], "main 1");

    for (int size : {1, 2, 3, 4}) {
        std::vector<std::string> listed;
        Json tip = nullptr;
        // Bounded: a cursor that does not move the walk on would page forever.
        for (int guard = 0; guard < 20; ++guard) {
            const Json page = log(repo, size, tip, listed.size());
            for (const auto& s : subjects(page)) listed.push_back(s);
            if (tip.is_null() && !page.empty()) tip = page[0]["sha"];
            if (page.size() < static_cast<size_t>(size)) break;
        }
        EXPECT_EQ(listed, expected) << "pages of " << size;
    }
}

// Paging keeps one git walk open: page after page reads on where the last one stopped, so a
// page deep in a long history costs no more than the first.
TEST_F(GitHistory, PagingKeepsOneWalkOpen) {
    Repo repo(work() / "r");
    for (int i = 1; i <= 10; ++i) repo.commit("commit " + std::to_string(i));
    // A git that notes each walk it starts, in front of the real one.
    const fs::path bin = root_ / "counting";
    const fs::path count = root_ / "walks";
    const auto real = platform::find_program("git");
    ASSERT_TRUE(real);
    test::write_file(bin / "git",
                     "#!/bin/sh\ncase \" $* \" in *\" log \"*) echo walk >> '" + count.string() +
                         "';; esac\nexec '" + real->string() + "' \"$@\"\n",
                     true);
    env_.set("PATH", bin.string() + ":" + getenv("PATH"));
    forget_git_availability();
    auto walks = [&] {
        const std::string text = test::read_file(count);
        return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    };

    std::vector<std::string> listed;
    Json first = log(repo, 3);
    for (const auto& s : subjects(first)) listed.push_back(s);
    const Json tip = first[0]["sha"];
    for (;;) {
        const Json page = log(repo, 3, tip, listed.size());
        for (const auto& s : subjects(page)) listed.push_back(s);
        if (page.size() < 3) break;
    }
    EXPECT_EQ(listed.size(), 10u);
    EXPECT_EQ(listed.front(), "commit 10");
    EXPECT_EQ(listed.back(), "commit 1");
    EXPECT_EQ(walks(), 1u);

    // A page asked for again (a reload of the view) starts a walk of its own, with the same
    // answer.
    EXPECT_EQ(subjects(log(repo, 3, tip, 3)),
              (std::vector<std::string>{"commit 7", "commit 6", "commit 5"}));
    EXPECT_EQ(walks(), 2u);
    EXPECT_EQ(subjects(log(repo, 3, tip, 6)),
              (std::vector<std::string>{"commit 4", "commit 3", "commit 2"}));
    EXPECT_EQ(walks(), 2u);
}

TEST_F(GitHistory, EmptyRepositoriesAndBadCursors) {
    Repo repo(work() / "r");
    EXPECT_TRUE(log(repo).empty());
    repo.commit("first");
    for (const std::string& bad :
         std::vector<std::string>{"xyz", std::string(65, 'a'), "-1", "HEAD"}) {
        EXPECT_EQ(err("git_log", obj({{"repoRoot", repo.path()}, {"fromSha", bad}})),
                  "git log: invalid cursor sha")
            << bad;
    }
    // A walk whose first commit is gone ends.
    EXPECT_TRUE(log(repo, 10, std::string(40, 'a'), 30).empty());
    EXPECT_TRUE(log(repo, 10, "abcdef1").empty());
    EXPECT_NE(err("git_log", obj({{"repoRoot", repo.path()}, {"limit", -1}})).find("u32"),
              std::string::npos);
}

TEST_F(GitHistory, MergesAndTextThatIsNotUtf8) {
    Repo repo(work() / "r");
    repo.commit("base", {{"a", "a\n"}});
    repo.git({"checkout", "-q", "-b", "side"});
    repo.commit("side", {{"b", "b\n"}});
    repo.git({"checkout", "-q", "main"});
    repo.commit("caf\u00e9 on main", {{"c", "c\n"}});
    // The user's own setting turns the log into Latin-1: that subject is not UTF-8 any more.
    repo.git({"config", "i18n.logOutputEncoding", "ISO-8859-1"});
    repo.git({"merge", "-q", "--no-ff", "-m", "merge side", "side"});

    const Json commits = log(repo);
    ASSERT_EQ(commits.size(), 4u);
    EXPECT_EQ(commits[0]["subject"], "merge side");
    EXPECT_EQ(commits[0]["parents"].size(), 2u);
    EXPECT_EQ(commits[0]["filesChanged"], 0);
    EXPECT_EQ(commits[0]["insertions"], 0);
    // One subject that is not UTF-8 is decoded on its own; the rest of the page stays.
    std::vector<std::string> s = subjects(commits);
    EXPECT_NE(std::find(s.begin(), s.end(), "caf\xEF\xBF\xBD on main"), s.end());
}

TEST_F(GitHistory, CommitFilesCarryStatusAndLineCounts) {
    Repo repo(work() / "r");
    const std::string body = "one\ntwo\nthree\nfour\nfive\nsix\n";
    const std::string root =
        repo.commit("first", {{"a.txt", "a\nb\n"}, {"old name.txt", body}, {"d.txt", "d\n"}});
    repo.write("a.txt", "a\nB\nc\nd\n");
    repo.write("img.bin", std::string("\0\1\2", 3));
    repo.git({"mv", "old name.txt", "new name.txt"});
    fs::remove(repo.dir() / "d.txt");
    const std::string second = repo.commit("second");

    const Json files = ok("git_commit_files", obj({{"repoRoot", repo.path()}, {"sha", second}}));
    std::map<std::string, Json> by;
    for (const auto& f : files) by[f["path"]] = f;
    ASSERT_EQ(by.size(), 4u) << files.dump(1);
    EXPECT_EQ(by["a.txt"]["status"], "M");
    EXPECT_EQ(by["a.txt"]["added"], 3);
    EXPECT_EQ(by["a.txt"]["removed"], 1);
    EXPECT_EQ(by["img.bin"]["statusLabel"], "Added");
    EXPECT_EQ(by["img.bin"]["isBinary"], true);
    EXPECT_EQ(by["new name.txt"]["statusLabel"], "Renamed");
    EXPECT_EQ(by["new name.txt"]["originalPath"], "old name.txt");
    EXPECT_EQ(by["d.txt"]["statusLabel"], "Deleted");
    EXPECT_EQ(by["d.txt"]["removed"], 1);

    // diff-tree is not asked to compare a root commit with the empty tree.
    EXPECT_TRUE(ok("git_commit_files", obj({{"repoRoot", repo.path()}, {"sha", root}})).empty());
    EXPECT_EQ(err("git_commit_files", obj({{"repoRoot", repo.path()}, {"sha", "--all"}})),
              "git diff-tree: invalid commit sha");
}

TEST_F(GitHistory, ShowCommitAndOneFileOfIt) {
    Repo repo(work() / "r");
    const std::string root =
        repo.commit("first", {{"old.txt", "same\n"}, {"bin", std::string("\0x", 2)}});
    repo.git({"mv", "old.txt", "new.txt"});
    repo.write("new.txt", "same\nmore\n");
    const std::string second = repo.commit("second");

    const Json shown = ok("git_show_commit", obj({{"repoRoot", repo.path()}, {"sha", second}}));
    EXPECT_NE(shown["diffText"].get<std::string>().find("second"), std::string::npos);
    EXPECT_NE(shown["diffText"].get<std::string>().find("+more"), std::string::npos);
    EXPECT_EQ(err("git_show_commit", obj({{"repoRoot", repo.path()}, {"sha", "zz"}})),
              "git show: invalid commit identifier");
    EXPECT_TRUE(
        err("git_show_commit", obj({{"repoRoot", repo.path()}, {"sha", std::string(40, 'a')}}))
            .starts_with("git show failed: fatal:"));

    auto file_diff = [&](const std::string& sha, const std::string& path, Json original) {
        return ok("git_commit_file_diff", obj({{"repoRoot", repo.path()},
                                               {"sha", sha},
                                               {"path", path},
                                               {"originalPath", original}}));
    };
    const Json renamed = file_diff(second, "new.txt", "old.txt");
    EXPECT_EQ(renamed["originalContent"], "same\n");
    EXPECT_EQ(renamed["modifiedContent"], "same\nmore\n");
    EXPECT_NE(renamed["fallbackPatch"].get<std::string>().find("old.txt"), std::string::npos);
    EXPECT_NE(renamed["fallbackPatch"].get<std::string>().find("new.txt"), std::string::npos);

    const Json first = file_diff(root, "old.txt", nullptr);
    EXPECT_EQ(first["originalContent"], "");
    EXPECT_EQ(first["modifiedContent"], "same\n");
    const Json binary = file_diff(root, "bin", nullptr);
    EXPECT_EQ(binary["isBinary"], true);
    EXPECT_EQ(binary["modifiedContent"], "");

    // A hash in capitals is handed to git as it is.
    std::string upper = second;
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(ch));
    EXPECT_EQ(file_diff(upper, "new.txt", "old.txt")["modifiedContent"], "same\nmore\n");
    EXPECT_EQ(err("git_commit_file_diff",
                  obj({{"repoRoot", repo.path()}, {"sha", "HEAD"}, {"path", "new.txt"}})),
              "git show: invalid commit sha");
}

}  // namespace
}  // namespace tavro::git
