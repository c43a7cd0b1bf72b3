// A hostile repository: its own configuration names programs for every hook git offers to a
// command that only looks (content filters, textconv, an external diff, the fsmonitor hook,
// hooks, signature checks). Reading it runs none of them; a change the user asks for still
// goes through git's own behaviour.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "git_fixture.hpp"
#include "modules/git/process.hpp"

namespace tavro::git {
namespace {

using namespace fixture;

class GitHostileRepo : public GitTest {
  protected:
    void SetUp() override {
        GitTest::SetUp();
        repo_ = std::make_unique<Repo>(work() / "r");
        log_ = root_ / "ran.log";
        // Every program notes its name; filters and textconv pass the content on.
        rec_ = root_ / "rec.sh";
        test::write_file(rec_,
                         "#!/bin/sh\ntag=$1; shift\nprintf '%s\\n' \"$tag\" >> '" + log_.string() +
                             "'\ncase $tag in\n  clean|smudge) exec cat ;;\n"
                             "  textconv) exec cat \"$1\" ;;\nesac\nexit 0\n",
                         true);
        // gpg.program is started without a shell.
        gpg_ = root_ / "gpg";
        test::write_file(gpg_, "#!/bin/sh\nexec '" + rec_.string() + "' gpg\n", true);
        const fs::path hooks = root_ / "hooks";
        for (const char* hook : {"post-index-change", "pre-commit", "post-checkout"}) {
            test::write_file(hooks / hook, "#!/bin/sh\n'" + rec_.string() + "' " + hook + "\n",
                             true);
        }

        repo_->write(".gitattributes",
                     "* filter=rec diff=conv\n*.dat filter=proc\n*.md filter=odd.name\n");
        repo_->commit("first", {{"a.txt", "one\n"},
                                {"b.txt", "two\n"},
                                {"c.dat", "three\n"},
                                {"d.md", "four\n"},
                                {"img.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10)}});
        // A submodule whose own configuration names a filter, with a racily clean file.
        Repo sub(root_ / "sub");
        sub.write(".gitattributes", "* filter=subrec\n");
        sub.commit("sub", {{"s.txt", "sub\n"}});
        repo_->git(
            {"-c", "protocol.file.allow=always", "submodule", "add", "-q", sub.path(), "sub"});
        repo_->commit("second", {{"b.txt", "two\nand more\n"}});
        sign_head();

        const std::string rec = "'" + rec_.string() + "' ";
        for (const auto& [key, value] : std::initializer_list<std::pair<std::string, std::string>>{
                 {"filter.rec.clean", rec + "clean"},
                 {"filter.rec.smudge", rec + "smudge"},
                 {"filter.rec.required", "true"},
                 {"filter.proc.process", rec + "process"},
                 {"filter.odd.name.clean", rec + "clean"},
                 {"diff.conv.textconv", rec + "textconv"},
                 {"diff.external", rec + "external"},
                 {"core.fsmonitor", rec + "fsmonitor"},
                 {"core.hooksPath", hooks.string()},
                 {"log.showSignature", "true"},
                 {"gpg.program", gpg_.string()}}) {
            repo_->git({"config", key, value});
        }

        // A modified file, and files that look unchanged but are racily clean: the index is
        // older than they are, so a status compares their content through the clean filter.
        repo_->write("b.txt", "two\nchanged\n");
        test::run_git_in(repo_->dir() / "sub", {"config", "filter.subrec.clean", rec + "clean"});
        struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        for (const fs::path& index : {repo_->dir() / ".git" / "index",
                                      repo_->dir() / ".git" / "modules" / "sub" / "index"}) {
            ASSERT_EQ(::utimensat(AT_FDCWD, index.c_str(), times, 0), 0) << index;
        }
        fs::remove(log_);
    }

    // HEAD becomes a commit with a signature, which a log that checks signatures verifies.
    void sign_head() {
        std::string commit = repo_->git({"cat-file", "commit", "HEAD"});
        const size_t end = commit.find("\n\n");
        commit.insert(end,
                      "\ngpgsig -----BEGIN PGP SIGNATURE-----\n \n -----END PGP SIGNATURE-----");
        auto made = test::run_git_in(repo_->dir(), {"hash-object", "-t", "commit", "-w", "--stdin"},
                                     commit);
        ASSERT_EQ(made.code, 0) << made.err;
        std::string sha = made.out;
        while (!sha.empty() && sha.back() == '\n') sha.pop_back();
        repo_->git({"update-ref", "HEAD", sha});
    }

    std::string ran() {
        std::error_code ec;
        if (!fs::exists(log_, ec)) return {};
        std::string text = test::read_file(log_);
        fs::remove(log_);
        return text;
    }

    std::unique_ptr<Repo> repo_;
    fs::path log_, rec_, gpg_;
};

TEST_F(GitHostileRepo, ReadingRunsNothingTheRepositoryNames) {
    const std::string root = repo_->path();
    const std::string head = repo_->head();
    const std::vector<std::pair<std::string, Json>> reads = {
        {"git_status", obj({{"repoRoot", root}})},
        {"git_panel_snapshot", obj({{"cwd", root}})},
        {"git_resolve_repo", obj({{"cwd", root}})},
        {"git_watch_folders", obj({{"repoRoot", root}})},
        {"git_diff", obj({{"repoRoot", root}, {"staged", false}})},
        {"git_diff", obj({{"repoRoot", root}, {"path", "b.txt"}, {"staged", true}})},
        {"git_diff_content", obj({{"repoRoot", root}, {"path", "b.txt"}, {"staged", false}})},
        {"git_diff_content", obj({{"repoRoot", root}, {"path", "a.txt"}, {"staged", true}})},
        {"git_show_image_base64", obj({{"repoRoot", root}, {"spec", "HEAD:img.png"}})},
        {"git_log", obj({{"repoRoot", root}})},
        {"git_show_commit", obj({{"repoRoot", root}, {"sha", head}})},
        {"git_commit_files", obj({{"repoRoot", root}, {"sha", head}})},
        {"git_commit_file_diff", obj({{"repoRoot", root}, {"sha", head}, {"path", "b.txt"}})},
        {"git_list_branches", obj({{"repoRoot", root}})},
        {"git_remote_url", obj({{"repoRoot", root}})},
        {"fs_read_dir", obj({{"path", root}, {"showHidden", true}, {"gitDecorations", true}})},
    };
    for (const auto& [name, args] : reads) {
        ok(name, args);
        EXPECT_EQ(ran(), "") << name << " " << args.dump();
    }
    // The reads still see what is there.
    const Json status = ok("git_status", obj({{"repoRoot", root}}));
    ASSERT_EQ(status["changedFiles"].size(), 1u) << status.dump();
    EXPECT_EQ(status["changedFiles"][0]["path"], "b.txt");
    EXPECT_NE(ok("git_diff", obj({{"repoRoot", root}, {"staged", false}}))["diffText"]
                  .get<std::string>()
                  .find("+changed"),
              std::string::npos);
    EXPECT_EQ(ran(), "");

    // Staging is a change the user asked for: git cleans the file through the filter and runs
    // the hook, as it always does. (The stand-in process filter speaks no protocol, so it
    // would fail the stage.)
    repo_->git({"config", "--unset", "filter.proc.process"});
    ok("git_stage", obj({{"repoRoot", root}, {"paths", Json::array({"b.txt"})}}));
    const std::string staged = ran();
    EXPECT_NE(staged.find("clean\n"), std::string::npos) << staged;
    EXPECT_NE(staged.find("post-index-change\n"), std::string::npos) << staged;
}

// The argv of a read, and the filters it empties.
TEST(GitReadOnlyArgs, OptionsGoAroundTheSubcommand) {
    auto args = read_only_args({"--literal-pathspecs", "diff", "--cached", "--", "a"}, {"x.y"});
    ASSERT_TRUE(args.ok()) << args.error();
    EXPECT_EQ(*args, (std::vector<std::string>{"--no-pager",
                                               "-c",
                                               "core.fsmonitor=false",
                                               "-c",
                                               "core.hooksPath=/dev/null",
                                               "-c",
                                               "log.showSignature=false",
                                               "-c",
                                               "filter.x.y.clean=",
                                               "-c",
                                               "filter.x.y.smudge=",
                                               "-c",
                                               "filter.x.y.process=",
                                               "-c",
                                               "filter.x.y.required=false",
                                               "--literal-pathspecs",
                                               "diff",
                                               "--no-ext-diff",
                                               "--no-textconv",
                                               "--ignore-submodules=dirty",
                                               "--cached",
                                               "--",
                                               "a"}));

    auto status = read_only_args({"status", "-z"}, {});
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(std::vector<std::string>(status->end() - 3, status->end()),
              (std::vector<std::string>{"status", "--ignore-submodules=dirty", "-z"}));
    auto log = read_only_args({"log", "-1"}, {});
    ASSERT_TRUE(log.ok());
    EXPECT_EQ(std::vector<std::string>(log->end() - 4, log->end()),
              (std::vector<std::string>{"log", "--no-ext-diff", "--no-textconv", "-1"}));

    // "-c" splits at the first '=': such a name could not be switched off.
    auto refused = read_only_args({"status"}, {"a=b"});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(),
              "git: the repository configures a filter that cannot be switched off for "
              "reading: a=b");

    EXPECT_TRUE(may_filter_worktree({"status"}));
    EXPECT_TRUE(may_filter_worktree({"--literal-pathspecs", "diff"}));
    EXPECT_TRUE(may_filter_worktree({"stash", "show"}));
    EXPECT_FALSE(may_filter_worktree({"stash", "list"}));
    EXPECT_FALSE(may_filter_worktree({"rev-parse", "HEAD"}));
    EXPECT_FALSE(may_filter_worktree({"--version"}));
}

// The user's own filters (a large-file filter in the global configuration) stay in force;
// the repository's, included files too, are switched off.
TEST_F(GitHostileRepo, OnlyTheRepositorysOwnFiltersAreSwitchedOff) {
    const fs::path global = root_ / "global.cfg";
    test::write_file(global, "[filter \"mine\"]\n\tclean = cat\n");
    env_.set("GIT_CONFIG_GLOBAL", global.string());
    test::write_file(repo_->dir() / "more.cfg", "[filter \"included\"]\n\tsmudge = cat\n");
    repo_->git({"config", "include.path", "../more.cfg"});
    auto names = configured_filters({std::nullopt, repo_->path()});
    ASSERT_TRUE(names.ok()) << names.error();
    EXPECT_EQ(*names, (std::vector<std::string>{"rec", "proc", "odd.name", "included"}));
}

TEST_F(GitHostileRepo, AFilterNamedSoThatItCannotBeSwitchedOffFailsTheReadInstead) {
    repo_->git({"config", "filter.a=b.clean", "'" + rec_.string() + "' clean"});
    repo_->write(".gitattributes", "* filter=a=b\n");
    EXPECT_EQ(err("git_status", obj({{"repoRoot", repo_->path()}})),
              "git: the repository configures a filter that cannot be switched off for "
              "reading: a=b");
    EXPECT_EQ(ran(), "");
}

}  // namespace
}  // namespace tavro::git
