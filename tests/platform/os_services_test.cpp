// The OS services next to spawn: finding programs, feeding pipes, the /proc probe, WSL runs and
// pseudo-terminals.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "platform/pty.hpp"
#include "platform/wsl.hpp"
#include "test_util.hpp"

namespace tavro::platform {
namespace {

// Runs the platform helpers against real kernel objects: files in temporary directories, a pipe, a
// spawned child and a pseudo-terminal. The environment belongs to the whole process, so the
// fixture saves PATH and HOME before a test changes them and writes them back afterwards. Tests
// outside the fixture that touch PATH have to do the same themselves. Refusals are compared by
// their exact error text or as an empty optional.
class FindProgram : public testing::Test {
  protected:
    void SetUp() override {
        old_path_ = getenv("PATH") ? getenv("PATH") : "";
        old_home_ = getenv("HOME") ? getenv("HOME") : "";
    }
    void TearDown() override {
        setenv("PATH", old_path_.c_str(), 1);
        setenv("HOME", old_home_.c_str(), 1);
    }
    test::TempDir dir_;
    std::string old_path_, old_home_;
};

TEST_F(FindProgram, SearchesPathInOrderForExecutableFiles) {
    const auto a = dir_ / "a", b = dir_ / "b";
    std::filesystem::create_directories(a / "tool");  // a directory is not a program
    test::write_file(a / "plain", "#!/bin/sh\n");     // not executable
    test::write_file(b / "tool", "#!/bin/sh\n", true);
    test::write_file(b / "plain", "#!/bin/sh\n", true);
    // The value reads ":<a>::<b>", so the search also meets empty entries and has to carry on past
    // them. Directory a comes first and holds both names in a form that doesn't count, so both
    // hits must come from b.
    setenv("PATH", (":" + a.string() + "::" + b.string()).c_str(), 1);

    EXPECT_EQ(find_program("  tool  "), b / "tool");
    EXPECT_EQ(find_program("plain"), b / "plain");
    EXPECT_EQ(find_program("missing"), std::nullopt);
    // Blanks around a name are trimmed, which leaves nothing to look for here.
    EXPECT_EQ(find_program("   "), std::nullopt);

    // An unset PATH means no result; no built-in list of directories takes its place.
    unsetenv("PATH");
    EXPECT_EQ(find_program("tool"), std::nullopt);
}

TEST_F(FindProgram, TildeEntryAndPathNames) {
    test::write_file(dir_ / "bin" / "tool", "#!/bin/sh\n", true);
    setenv("HOME", dir_.path().c_str(), 1);
    // setenv expands nothing, so the tilde reaches find_program as it stands and is resolved
    // through the HOME set just above.
    setenv("PATH", "~/bin", 1);
    EXPECT_EQ(find_program("tool"), dir_ / "bin" / "tool");

    // A name with a separator is never searched in PATH.
    setenv("PATH", (dir_ / "bin").c_str(), 1);
    EXPECT_EQ(find_program("bin/tool"), std::nullopt);
    const auto cwd = std::filesystem::current_path();
    // A relative name with a separator is resolved against the working directory and comes back as
    // a full path. That directory is shared by the whole process, and EXPECT, unlike ASSERT, lets
    // the line that restores it run after a mismatch.
    std::filesystem::current_path(dir_.path());
    EXPECT_EQ(find_program("bin/tool"), dir_ / "bin" / "tool");
    std::filesystem::current_path(cwd);
    EXPECT_EQ(find_program((dir_ / "bin" / "tool").string()), dir_ / "bin" / "tool");
}

TEST(PipeWriteAll, WritesEverythingOrReportsTheError) {
    // Without this, writing to a pipe that has no reader would end the test process by signal
    // instead of returning an error.
    ignore_sigpipe();  // as the app does at start-up
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    EXPECT_TRUE(pipe_write_all(fds[1], ""));
    EXPECT_TRUE(pipe_write_all(fds[1], "hello"));
    char buf[8] = {};
    EXPECT_EQ(read(fds[0], buf, sizeof buf), 5);
    // With the only read end closed, the next write fails with EPIPE, which is error 32 on Linux.
    close(fds[0]);
    auto r = pipe_write_all(fds[1], "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Broken pipe (os error 32)");
    close(fds[1]);
}

TEST(WslRun, EveryRunChecksTheDistributionName) {
    using Args = std::vector<std::string>;
    struct Case {
        std::string distro;
        std::optional<std::string> cwd;
        // Empty when the distribution name must be refused.
        std::optional<Args> args;
    };
    const std::vector<Case> cases = {
        {"Ubuntu", std::nullopt, Args{"-d", "Ubuntu", "--exec", "git", "status"}},
        {"Ubuntu-22.04", "/home/u",
         Args{"-d", "Ubuntu-22.04", "--cd", "/home/u", "--exec", "git", "status"}},
        {"Ubuntu", "", Args{"-d", "Ubuntu", "--exec", "git", "status"}},  // no folder
        {"..", std::nullopt, std::nullopt},
        {"a;rm -rf ~", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wsl_exec_args(c.distro, c.cwd, {"git", "status"}), c.args) << c.distro;
    }
    // On a machine without wsl.exe this error appears only if the name is checked before the
    // program is looked up.
    auto refused = wsl_spawn_options("a;b", std::nullopt, {"sh"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "unsafe WSL distro name: a;b");
}

TEST(WslRun, SpawnOptionsNeedWslExeOnPath) {
    test::TempDir dir;
    const std::string old_path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", dir.path().c_str(), 1);
    auto missing = wsl_spawn_options("Ubuntu", std::nullopt, {"sh"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), kWslNotAvailable);

    test::write_file(dir / "wsl.exe", "#!/bin/sh\n", true);
    auto found = wsl_spawn_options("Ubuntu", "~", {"sh", "-l"});
    // PATH goes back before the next ASSERT, which would leave the test at once on failure.
    setenv("PATH", old_path.c_str(), 1);
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->program, dir / "wsl.exe");
    // The first argument is the bare program name, as argv[0], while the full path is in program.
    // The "~" is handed on unexpanded.
    EXPECT_EQ(found->args, (std::vector<std::string>{"wsl.exe", "-d", "Ubuntu", "--cd", "~",
                                                     "--exec", "sh", "-l"}));
}

// The kernel puts the command name in parentheses as the second field of the stat line, here "(a)
// (b c)". Stopping at the first ")" or splitting at spaces would shift the later fields, so they
// have to be counted from the last ")".
TEST(ProcStat, ReadsPastACommandNameWithParenthesesAndSpaces) {
    test::TempDir dir;
    // The command name comes from the program's file name.
    const auto odd = dir / "a) (b c";
    std::filesystem::copy_file("/bin/sleep", odd);
    SpawnOptions options;
    options.program = odd;
    options.args = {odd.string(), "30"};
    auto child = spawn(std::move(options));
    ASSERT_TRUE(child) << child.error();
    // The child names itself during its exec.
    std::optional<ProcStat> stat;
    // At most 500 rounds of 2 ms, so about one second of sleeping before the checks below run
    // anyway.
    for (int i = 0; i < 500; ++i) {
        stat = read_proc_stat(child->pid());
        std::string comm;
        std::FILE* f = std::fopen(("/proc/" + std::to_string(child->pid()) + "/comm").c_str(), "r");
        if (f) {
            char buf[64] = {};
            if (std::fgets(buf, sizeof buf, f)) comm = buf;
            std::fclose(f);
        }
        // The name is set before the new stack's tables: wait for both.
        if (comm.starts_with("a) (b c") && stat && stat->env_start != 0) break;
        usleep(2000);
    }
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->ppid, getpid());
    EXPECT_EQ(stat->pgrp, child->pid());  // its own group and session
    EXPECT_EQ(stat->session, child->pid());
    // The environment area is read past the odd name too.
    EXPECT_GT(stat->env_start, 0u);
    EXPECT_GT(stat->env_end, stat->env_start);
    // Needs the child still running, so it comes before the kill.
    EXPECT_TRUE(has_child_process(getpid()));
    child->kill();
    EXPECT_FALSE(read_proc_stat(-1));
    // The kernel reports 0 as the parent of init, so 0 must be turned down rather than matched
    // against parent ids.
    EXPECT_FALSE(has_child_process(0));
}

TEST(Pty, OpensAtASizeAndResizes) {
    auto pty = open_pty(120, 40);
    ASSERT_TRUE(pty) << pty.error();
    winsize ws{};
    // Both ends share one window size, so a size given through the master can be read from the
    // slave.
    ASSERT_EQ(ioctl(pty->slave.get(), TIOCGWINSZ, &ws), 0);
    EXPECT_EQ(ws.ws_col, 120);
    EXPECT_EQ(ws.ws_row, 40);
    EXPECT_TRUE(fcntl(pty->master.get(), F_GETFL) & O_NONBLOCK);

    ASSERT_TRUE(set_pty_size(pty->master.get(), 80, 24));
    ASSERT_EQ(ioctl(pty->slave.get(), TIOCGWINSZ, &ws), 0);
    EXPECT_EQ(ws.ws_col, 80);
    EXPECT_EQ(ws.ws_row, 24);
    auto bad = set_pty_size(-1, 80, 24);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "Bad file descriptor (os error 9)");
}

}  // namespace
}  // namespace tavro::platform
