// The git runner: command building (local and WSL), output caps, time limits, the line
// routines, failure classification and the availability check.
#include <gtest/gtest.h>

#include "git_fixture.hpp"
#include "modules/git/errors.hpp"
#include "modules/git/process.hpp"

namespace tavro::git {
namespace {

using namespace fixture;

// Copies the pieces into owned strings, so that a whole result can be compared with a vector
// literal.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> out;
    for (auto l : split_lines(text)) out.emplace_back(l);
    return out;
}

TEST(GitCommand, LocalRunsGitInTheGivenFolderOnly) {
    // Without a distro the folder travels as the working directory of the process and never shows
    // up among the arguments.
    auto cmd = git_command({std::nullopt, "/repo"}, {"status", "-z"});
    ASSERT_TRUE(cmd.ok());
    EXPECT_EQ(cmd->program, "git");
    EXPECT_EQ(cmd->args, (std::vector<std::string>{"status", "-z"}));
    EXPECT_EQ(cmd->cwd, "/repo");

    // An empty folder has to become no working directory at all, not an empty path handed to the
    // process start.
    auto no_dir = git_command({std::nullopt, ""}, {"--version"});
    ASSERT_TRUE(no_dir.ok());
    EXPECT_FALSE(no_dir->cwd.has_value());
}

TEST(GitCommand, WslGoesThroughWslExeWithCdOnlyForADirectory) {
    auto cmd = git_command({"Ubuntu", "/home/me/src"}, {"log", "-1"});
    ASSERT_TRUE(cmd.ok());
    EXPECT_EQ(cmd->program, "wsl.exe");
    // The folder is a path inside the distro, so it goes to wsl.exe as --cd and cwd stays unset.
    // With --exec no Linux shell sits in between to expand git's arguments.
    EXPECT_EQ(cmd->args, (std::vector<std::string>{"-d", "Ubuntu", "--cd", "/home/me/src", "--exec",
                                                   "git", "log", "-1"}));
    EXPECT_FALSE(cmd->cwd.has_value());

    // An empty folder drops --cd together with its value; the other arguments keep their order.
    auto no_dir = git_command({"Ubuntu", ""}, {"--version"});
    ASSERT_TRUE(no_dir.ok());
    EXPECT_EQ(no_dir->args,
              (std::vector<std::string>{"-d", "Ubuntu", "--exec", "git", "--version"}));
}

TEST(GitCommand, UnsafeDistroNamesFailBeforeAnythingStarts) {
    // These go through run_git rather than git_command, to show that the refusal of a name comes
    // back as the runner's own error.
    for (const std::string name : {"..", "a/b", "a;b", ".x"}) {
        auto cmd = run_git({name, ""}, Access::Read, {"--version"});
        ASSERT_FALSE(cmd.ok()) << name;
        EXPECT_EQ(cmd.error(), "unsafe WSL distro name: " + name);
    }
    // An empty detail leaves the label alone.
    EXPECT_EQ(run_git({"", ""}, Access::Read, {"--version"}).error(), "unsafe WSL distro name");
}

TEST(GitSplitLines, FollowsTheLineRule) {
    // The last newline ends a line and does not open another, while the blank line in the middle
    // is kept: three entries, not four.
    EXPECT_EQ(lines_of("a\n\nb\n"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(lines_of("a\r\nb"), (std::vector<std::string>{"a", "b"}));
    // Every carriage return before the newline goes, not just one.
    EXPECT_EQ(lines_of("a\r\r\n"), (std::vector<std::string>{"a"}));
    // A lone newline is one empty line; empty text has no lines at all.
    EXPECT_EQ(lines_of("\n"), (std::vector<std::string>{""}));
    EXPECT_TRUE(lines_of("").empty());
}

TEST(GitClassifyFailure, PicksTheErrorFromGitsOutput) {
    struct Case {
        std::optional<int> status;
        bool timed_out;
        // The field text is the expected error, and an empty one means that the run counts as a
        // success.
        std::string err, out, text;
    };
    // The rows fix an order of preference. Exit 0 is a success even with a warning on stderr, and
    // a time limit needs no exit status. Otherwise stderr gives the detail, then trimmed stdout
    // when stderr is only whitespace, then "unknown git error". Authentication failures quote just
    // the first line, so "more" is dropped, and a host key failure has a fixed text that quotes
    // nothing of git's.
    const Case cases[] = {
        {0, false, "warning", "", ""},
        {std::nullopt, true, "", "", "git fetch failed timed out"},
        {1, false, "", "", "git fetch failed: unknown git error"},
        {1, false, "  \n", "  some output \n", "git fetch failed: some output"},
        {128, false, "fatal: not a git repository\n", "x",
         "git fetch failed: fatal: not a git repository"},
        {128, false, "fatal: Authentication failed for 'https://h/r.git/'\nmore\n", "",
         "authentication required: fatal: Authentication failed for 'https://h/r.git/'. "
         "Configure a credential helper or SSH key."},
        {128, false, "fatal: could not read Username for 'https://h': terminal prompts disabled",
         "",
         "authentication required: fatal: could not read Username for 'https://h': terminal "
         "prompts disabled. Configure a credential helper or SSH key."},
        {128, false, "git@h: Permission denied (publickey).\nfatal: Could not read", "",
         "authentication required: git@h: Permission denied (publickey).. Configure a "
         "credential helper or SSH key."},
        {128, false, "Host key verification failed.\nfatal: Could not read from remote", "",
         "host key verification failed. Run the command once in the terminal to trust the host."},
    };
    for (const auto& c : cases) {
        GitOutput o;
        o.status = c.status;
        o.timed_out = c.timed_out;
        o.err = c.err;
        o.out = c.out;
        auto r = classify_git_failure(o, "git fetch failed");
        if (c.text.empty()) {
            EXPECT_TRUE(r.ok()) << c.err;
        } else {
            ASSERT_FALSE(r.ok()) << c.err;
            EXPECT_EQ(r.error(), c.text);
        }
    }
    // With no detail the label stands alone, without a colon behind it.
    EXPECT_EQ(error::command_failed("failed to resolve HEAD").text, "failed to resolve HEAD");
}

TEST(GitVersion, ParsesAndComparesAgainstTheMinimum) {
    // The text stops before ".windows.1", and the dot in front of that suffix goes too.
    EXPECT_EQ(git_version_text("git version 2.45.1.windows.1\n"), "2.45.1");
    EXPECT_EQ(git_version_text("git version 2.39.5"), "2.39.5");
    EXPECT_EQ(git_version_text("git version 2"), "2");
    EXPECT_EQ(git_version_text("no digits here"), "unknown");
    // Each piece between dots gives one number: "2" is 2, "+45" is 45, and both "x" and the empty
    // piece after the last dot are 0.
    EXPECT_EQ(parse_git_version("2.+45.x."), (std::vector<uint32_t>{2, 45, 0, 0}));
    // This is 2^32, one more than a uint32_t can hold, and it reads as 0.
    EXPECT_EQ(parse_git_version("4294967296"), (std::vector<uint32_t>{0}));
    // The first differing number decides, so 3.0 passes although its 0 is below 23.
    for (const char* v : {"2.45.1", "2.23.0", "2.23", "3.0"})
        EXPECT_TRUE(version_at_least(v, "2.23")) << v;
    // "unknown" is what git_version_text gives for text without digits, so an unreadable version
    // fails the minimum as well. A bare "2" ranks below 2.23.
    for (const char* v : {"2.22.9", "2", "unknown", "1.99"})
        EXPECT_FALSE(version_at_least(v, "2.23")) << v;
    EXPECT_EQ(error::too_old("2.22.9").text,
              "git 2.22.9 is too old; Tavro needs git 2.23 or newer.");
}

// Gives the tests that need a prepared environment their own group; they use work(), root_ and
// env_ from GitTest.
class GitRunner : public GitTest {};

TEST_F(GitRunner, KeepsExactlyTwoMebibytesAndFlagsTheRest) {
    Repo repo(work() / "r");
    // The two files sit on either side of the limit. The one extra byte is a "c" after all the
    // "b"s, so a cut in the wrong place would show in the content.
    repo.commit("big", {{"exact", std::string(kOutputCap, 'a')},
                        {"over", std::string(kOutputCap, 'b') + "c"}});
    const RunTarget target{std::nullopt, repo.path()};

    auto exact = run_git(target, Access::Read, {"show", "HEAD:exact"});
    ASSERT_TRUE(exact.ok()) << exact.error();
    EXPECT_EQ(exact->status, 0);
    EXPECT_EQ(exact->out.size(), kOutputCap);
    // Filling the cap is not truncation; it takes one byte more to set the flag.
    EXPECT_FALSE(exact->out_truncated);

    auto over = run_git(target, Access::Read, {"show", "HEAD:over"});
    ASSERT_TRUE(over.ok()) << over.error();
    // Cut output is not a failure: the status is still git's own 0, so a caller who needs the full
    // text must look at out_truncated.
    EXPECT_EQ(over->status, 0);
    EXPECT_EQ(over->out, std::string(kOutputCap, 'b'));
    EXPECT_TRUE(over->out_truncated);
}

TEST_F(GitRunner, PassesArgumentsAsTheyAreAndSetsTheFixedEnvironment) {
    Repo repo(work() / "r");
    const RunTarget target{std::nullopt, repo.path()};
    // A shell would expand these; git must see them unchanged.
    auto out = run_git(target, Access::Write,
                       {"-c",
                        "alias.echo=!f() { printf '%s|' \"$@\"; printf '%s|%s|%s' "
                        "\"$GIT_TERMINAL_PROMPT\" \"$GIT_OPTIONAL_LOCKS\" \"$LC_ALL\"; }; f",
                        "echo", "$HOME", "a b", "`id`", ";rm -rf x"});
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(out->status, 0) << out->err;
    // The alias prints its four arguments, each followed by "|", and then three variables.
    // GIT_TERMINAL_PROMPT=0 keeps git from waiting for a password, GIT_OPTIONAL_LOCKS=0 keeps it
    // from taking locks it can do without, and LC_ALL=C keeps its messages in the English that the
    // expected error texts quote.
    EXPECT_EQ(out->out, "$HOME|a b|`id`|;rm -rf x|0|0|C");
}

TEST_F(GitRunner, ReportsTheExitStatusWithoutJudgingIt) {
    auto out =
        run_git({std::nullopt, work().string()}, Access::Read, {"rev-parse", "--show-toplevel"});
    // An ok result says only that git ran. Turning 128 into an error is a separate step, done by
    // classify_git_failure.
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out->status, 128);
    EXPECT_FALSE(out->timed_out);
    EXPECT_NE(out->err.find("not a git repository"), std::string::npos);
}

TEST_F(GitRunner, LineRoutinesGiveNothingForAFailedRunThatPrintedText) {
    Repo repo(work() / "unborn");
    const RunTarget target{std::nullopt, repo.path()};
    // On a branch without commits git prints "HEAD" and fails.
    auto lines = git_lines(target, {"rev-parse", "--abbrev-ref", "HEAD"});
    ASSERT_TRUE(lines.ok());
    // Stdout held "HEAD", yet the list is empty: the exit status decides, not whether something
    // was printed.
    EXPECT_TRUE(lines->empty());
    auto one = git_stdout_opt(target, {"rev-parse", "--abbrev-ref", "HEAD"});
    ASSERT_TRUE(one.ok());
    // The same failed run gives an empty optional inside an ok result, so callers must check both
    // levels.
    EXPECT_FALSE(one->has_value());

    // symbolic-ref only reads which branch HEAD points to, so it works before the first commit.
    auto name = git_stdout_opt(target, {"symbolic-ref", "--short", "HEAD"});
    ASSERT_TRUE(name.ok());
    EXPECT_EQ(name->value_or("?"), "main");
}

TEST_F(GitRunner, AMissingGitIsASpawnFailure) {
    env_.set("PATH", path_with_only({}));
    auto out = run_git({std::nullopt, work().string()}, Access::Read, {"status"});
    ASSERT_FALSE(out.ok());
    // Here no process ever started, so there is no status or output to return and the result
    // itself is the error. Error 2 is ENOENT.
    EXPECT_EQ(out.error(), "failed to spawn git: No such file or directory (os error 2)");
}

TEST_F(GitRunner, AvailabilityIsCheckedOnceAMinute) {
    // Copied into a string, because the pointer from getenv may not survive the change of PATH
    // below.
    const std::string saved = getenv("PATH");
    EXPECT_TRUE(git_available(std::nullopt).ok());

    // Without this the success from the line above would be repeated and the changed PATH would go
    // unnoticed.
    forget_git_availability();
    env_.set("PATH", path_with_only({}));
    auto missing = git_available(std::nullopt);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "git is not available on PATH. Install Git and retry.");

    // git is back, but the answer of the last minute stands.
    env_.set("PATH", saved);
    EXPECT_FALSE(git_available(std::nullopt).ok());
    // Forgetting is what makes the next call look again. Together with the check before it, this
    // shows that failures are remembered just like successes.
    forget_git_availability();
    EXPECT_TRUE(git_available(std::nullopt).ok());
}

// A stand-in git that outlives its limit: the real one cannot be made to hang on cue.
TEST_F(GitRunner, ATimedOutRunIsKilledAndKeepsWhatItPrinted) {
    const fs::path bin = root_ / "slowbin";
    // With exec the shell becomes the sleep, so there is one process to kill. A sleep left behind
    // as a child could hold the output pipe open.
    test::write_file(bin / "git", "#!/bin/sh\necho early\nexec sleep 30\n", true);
    env_.set("PATH", bin.string() + ":/usr/bin:/bin");

    const auto start = std::chrono::steady_clock::now();
    auto out = run_git({std::nullopt, work().string()}, Access::Write, {"status"}, 1);
    ASSERT_TRUE(out.ok()) << out.error();
    // The bound lies well below the 30 seconds of sleep, so passing means the run was cut short,
    // with slack for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_TRUE(out->timed_out);
    // A killed run has no exit status, so timed_out has to be checked before status is used.
    EXPECT_FALSE(out->status.has_value());
    EXPECT_EQ(out->out, "early\n");
    EXPECT_EQ(classify_git_failure(*out, "git status failed").error(),
              "git status failed timed out");
}

TEST_F(GitRunner, RunsInsideAWslDistributionThroughWslExe) {
    // A stand-in wsl.exe: WSL does not exist here.
    const fs::path bin = root_ / "wsl" / "bin";
    const fs::path state = root_ / "wsl" / "state";
    fs::create_directories(bin);
    fs::create_directories(state / "distros" / "Ubuntu");
    fs::copy_file(fs::path(TAVRO_FIXTURES) / "wsl" / "wsl-standin.sh", bin / "wsl.exe");
    // The copied script must be executable to be started, whatever mode the fixture file has.
    fs::permissions(bin / "wsl.exe", fs::perms::owner_all);
    test::write_file(state / "distros" / "Ubuntu" / "home", (root_ / "home").string());
    // The folder is put in front of PATH, not in its place, since the real git is still needed.
    env_.set("PATH", bin.string() + ":" + getenv("PATH"));

    Repo repo(work() / "in-wsl");
    repo.commit("first");
    auto top = git_stdout_opt({"Ubuntu", repo.path()}, {"rev-parse", "--show-toplevel"});
    ASSERT_TRUE(top.ok()) << top.error();
    EXPECT_EQ(top->value_or(""), repo.path());
    // A read puts --no-pager and the -c switches before the subcommand. The comparison covers the
    // whole log, so it also proves that this read made a single call.
    EXPECT_EQ(test::read_file(state / "calls"),
              "-d Ubuntu --cd " + repo.path() +
                  " --exec git --no-pager -c core.fsmonitor=false -c core.hooksPath=/dev/null -c "
                  "log.showSignature=false rev-parse --show-toplevel\n");
    EXPECT_TRUE(git_available("Ubuntu").ok());
}

}  // namespace
}  // namespace tavro::git
