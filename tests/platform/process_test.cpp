#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test_util.hpp"

using namespace std::chrono_literals;
using tavro::platform::run;
using tavro::platform::RunOptions;
using tavro::platform::spawn;
using tavro::platform::SpawnOptions;
using tavro::platform::Stdio;
using tavro::test::process_alive;

namespace {

SpawnOptions sh(const std::string& script) {
    SpawnOptions o;
    o.program = "/bin/sh";
    o.args = {"sh", "-c", script};
    return o;
}

// A child that prints its own blocked and ignored signal sets. It reads /proc/self itself: a
// shell in between would report the shell's mask, which dash fills while it waits for a child.
SpawnOptions reads_own_signal_state() {
    SpawnOptions o;
    o.program = "/bin/grep";
    o.args = {"grep", "-E", "^Sig(Blk|Ign)", "/proc/self/status"};
    return o;
}

// Waits (bounded) until the process is gone.
bool gone_soon(long pid) {
    return tavro::test::eventually([&] { return !process_alive(pid); });
}

long read_pid_line(tavro::platform::UniqueFd& fd) {
    std::string line;
    char c;
    while (read(fd.get(), &c, 1) == 1 && c != '\n') line.push_back(c);
    return std::stol(line);
}

// The signal state a headless instance runs with: SIGINT and SIGTERM blocked in every thread
// (one thread waits for them) and, when started in the background by a script, SIGQUIT ignored.
// Set before any thread exists, so the spawning thread inherits it.
const bool kSignalsLikeAHeadlessApp = [] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGQUIT, SIG_IGN);
    return true;
}();

}  // namespace

TEST(Process, ChildStartsWithAnEmptySignalMaskAndDefaultDispositions) {
    ASSERT_TRUE(kSignalsLikeAHeadlessApp);
    auto r = run(reads_own_signal_state());
    ASSERT_TRUE(r) << r.error();
    // Signals 32 and 33 belong to the C library, which lets nobody change them.
    const uint64_t libc_own = (1ull << 31) | (1ull << 32);
    const auto mask_of = [&](const char* key) {
        const auto at = r->out.find(key);
        return at == std::string::npos ? ~0ull : std::stoull(r->out.substr(at + 7), nullptr, 16);
    };
    EXPECT_EQ(mask_of("SigBlk:"), 0u) << r->out;
    EXPECT_EQ(mask_of("SigIgn:") & ~libc_own, 0u) << r->out;
}

TEST(Process, CapturesOutputExitCodeAndSignal) {
    auto r = run(sh("printf out; printf err >&2; exit 3"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->out, "out");
    EXPECT_EQ(r->err, "err");
    EXPECT_EQ(r->status.code, 3);
    EXPECT_EQ(r->status.shell_code(), 3);

    auto killed = run(sh("kill -TERM $$"));
    ASSERT_TRUE(killed);
    EXPECT_EQ(killed->status.signal, SIGTERM);
    EXPECT_EQ(killed->status.shell_code(), 128 + SIGTERM);
}

TEST(Process, ArgvEnvCwdAndInput) {
    tavro::test::TempDir dir;
    SpawnOptions o = sh("printf '%s|%s|%s|' \"$1\" \"$FOO\" \"${BAR-unset}\"; pwd; cat");
    o.args.push_back("sh");
    o.args.push_back("a b; $(rm -rf /)");
    o.env = {{"FOO", "x y"}, {"BAR", std::nullopt}};
    o.cwd = dir.path();
    o.in = Stdio::Pipe;
    setenv("BAR", "inherited", 1);
    RunOptions ro;
    ro.input = "from stdin";
    auto r = run(std::move(o), ro);
    unsetenv("BAR");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->out, "a b; $(rm -rf /)|x y|unset|" + dir.path().string() + "\nfrom stdin");
}

// What the app sets for its own web view's processes stays out of the programs it starts
// (a user's shell, a browser), unless a caller asks for it by name.
TEST(Process, PrivateEnvironmentStaysOutOfChildren) {
    tavro::platform::set_private_environment("TAVRO_TEST_PRIVATE", "own");
    EXPECT_STREQ(getenv("TAVRO_TEST_PRIVATE"), "own");
    EXPECT_EQ(tavro::platform::private_environment_names(),
              std::vector<std::string>{"TAVRO_TEST_PRIVATE"});
    auto inherited = run(sh("printf '%s' \"${TAVRO_TEST_PRIVATE-unset}\""));
    SpawnOptions asked = sh("printf '%s' \"${TAVRO_TEST_PRIVATE-unset}\"");
    asked.env = {{"TAVRO_TEST_PRIVATE", "asked"}};
    auto set = run(std::move(asked));
    unsetenv("TAVRO_TEST_PRIVATE");
    ASSERT_TRUE(inherited) << inherited.error();
    ASSERT_TRUE(set) << set.error();
    EXPECT_EQ(inherited->out, "unset");
    EXPECT_EQ(set->out, "asked");
}

TEST(Process, StartFailuresAreSystemErrors) {
    SpawnOptions missing;
    missing.program = "/nonexistent/tool";
    auto r = spawn(missing);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No such file or directory (os error 2)");

    SpawnOptions bad_cwd = sh("true");
    bad_cwd.cwd = "/nonexistent-dir";
    auto c = spawn(bad_cwd);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error(), "No such file or directory (os error 2)");
}

TEST(Process, TimeoutKillsGrandchildrenToo) {
    tavro::test::TempDir dir;
    const auto in_group = dir / "in_group", escaped = dir / "escaped";
    // One grandchild in the group, one that escapes into a session of its own.
    auto o = sh("sleep 1000 & echo $! > " + in_group.string() + "; setsid sh -c 'echo $$ > " +
                escaped.string() + "; exec sleep 1001' & wait");
    RunOptions ro;
    // Long enough for both pids to be written on a loaded machine.
    ro.timeout = 2s;
    auto r = run(std::move(o), ro);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->timed_out);
    EXPECT_TRUE(gone_soon(std::stol(tavro::test::read_file(in_group))));
    // The escaped one is found by the job's mark in its environment.
    EXPECT_TRUE(gone_soon(std::stol(tavro::test::read_file(escaped))));
}

TEST(Process, DroppingTheHandleEndsTheJob) {
    long grandchild;
    {
        auto c = spawn(sh("sleep 1000 & echo $!; wait"));
        ASSERT_TRUE(c) << c.error();
        grandchild = read_pid_line(c->stdout_pipe());
        ASSERT_TRUE(process_alive(grandchild));
    }
    EXPECT_TRUE(gone_soon(grandchild));

    // With job semantics, descendants go too when the child itself has already exited.
    auto o = sh("sleep 1000 & echo $!");
    o.kill_on_close = true;
    {
        auto c = spawn(std::move(o));
        ASSERT_TRUE(c);
        grandchild = read_pid_line(c->stdout_pipe());
        ASSERT_TRUE(c->wait());
        ASSERT_TRUE(process_alive(grandchild));
    }
    EXPECT_TRUE(gone_soon(grandchild));
}

// A reaped leader's descendants are found by their mark alone, also while they are inside execve:
// these exec themselves again and again, so a look at one may meet it between two images. A long
// environment draws out the part of the exec that writes its table.
TEST(Process, DroppingTheHandleEndsDescendantsThatKeepExecuting) {
    tavro::test::TempDir dir;
    const auto again = dir / "again";
    tavro::test::write_file(again, "#!/bin/sh\nexec \"$0\"\n");
    std::filesystem::permissions(again, std::filesystem::perms::owner_all);
    std::vector<long> pids;
    for (int job = 0; job < 10; ++job) {
        const size_t first = pids.size();
        {
            auto o = sh("for i in 1 2 3 4; do " + again.string() + " & echo $!; done");
            o.kill_on_close = true;
            for (int i = 0; i < 3000; ++i) o.env.emplace_back(fmt::format("TAVRO_TEST_{}", i), "x");
            auto c = spawn(std::move(o));
            ASSERT_TRUE(c) << c.error();
            for (int i = 0; i < 4; ++i) pids.push_back(read_pid_line(c->stdout_pipe()));
            ASSERT_TRUE(c->wait());
            for (size_t i = first; i < pids.size(); ++i) ASSERT_TRUE(process_alive(pids[i]));
        }
        for (size_t i = first; i < pids.size(); ++i) EXPECT_TRUE(gone_soon(pids[i])) << pids[i];
    }
    // What a failure left running must not spin on.
    for (long pid : pids) kill(static_cast<pid_t>(pid), SIGKILL);
}

TEST(Process, KillAllChildrenEndsLiveJobs) {
    auto c = spawn(sh("sleep 1000 & echo $!; wait"));
    ASSERT_TRUE(c);
    const long grandchild = read_pid_line(c->stdout_pipe());
    tavro::platform::kill_all_children();
    EXPECT_TRUE(gone_soon(grandchild));
    auto status = c->wait_for(5s);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, SIGKILL);
}

// Many jobs at once, in one look through the processes: each child and what it left behind
// ends, a reaped child's job included (found by its mark alone), and the others are untouched.
TEST(Process, KillChildrenEndsEachJobAndNothingElse) {
    std::vector<tavro::platform::Child> children;
    std::vector<long> grandchildren;
    for (int i = 0; i < 6; ++i) {
        auto o = sh(i == 0 ? "setsid sleep 1000 & echo $!" : "sleep 1000 & echo $!; wait");
        o.kill_on_close = true;
        auto c = spawn(std::move(o));
        ASSERT_TRUE(c) << c.error();
        grandchildren.push_back(read_pid_line(c->stdout_pipe()));
        children.push_back(std::move(*c));
    }
    // The first child has exited and is reaped; its grandchild left the session.
    ASSERT_TRUE(children[0].wait());
    auto bystander = spawn(sh("sleep 1000 & echo $!; wait"));
    ASSERT_TRUE(bystander);
    const long kept = read_pid_line(bystander->stdout_pipe());

    std::vector<tavro::platform::Child*> all;
    for (auto& c : children) all.push_back(&c);
    tavro::platform::kill_children(all);
    for (long pid : grandchildren) EXPECT_TRUE(gone_soon(pid)) << pid;
    for (size_t i = 1; i < children.size(); ++i) {
        auto status = children[i].wait_for(5s);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->signal, SIGKILL);
    }
    EXPECT_TRUE(process_alive(kept));
    EXPECT_FALSE(bystander->try_wait());
}

TEST(Process, NoDescriptorOfTheAppLeaks) {
    // Descriptors opened without close-on-exec, as a careless library would.
    int leaky = open("/dev/null", O_RDONLY);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_GE(leaky, 0);
    std::string script = "for fd in";
    for (int fd : {leaky, fds[0], fds[1]}) script += " " + std::to_string(fd);
    script += "; do [ -e /proc/$$/fd/$fd ] && echo leaked $fd; done; echo done";
    auto r = run(sh(script));
    close(leaky);
    close(fds[0]);
    close(fds[1]);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->out, "done\n");
}

TEST(Process, ChildGetsDefaultSigpipe) {
    // The app ignores SIGPIPE; a child must not inherit that.
    auto r = run(reads_own_signal_state());
    ASSERT_TRUE(r) << r.error();
    const auto at = r->out.find("SigIgn:");
    ASSERT_NE(at, std::string::npos) << r->out;
    const auto mask = std::stoull(r->out.substr(at + 7), nullptr, 16);
    EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u);
    EXPECT_EQ(signal(SIGPIPE, SIG_IGN), SIG_IGN);
}

TEST(Process, ChildThatNeverReadsStdinDoesNotHang) {
    RunOptions ro;
    ro.input.assign(16 << 20, 'x');  // far more than a pipe buffer
    ro.timeout = 300ms;
    auto never_reads = sh("sleep 1000");
    never_reads.in = Stdio::Pipe;
    auto r = run(std::move(never_reads), ro);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->timed_out);

    // A child that exits without reading: the write fails quietly, the app lives on.
    auto exits = sh("exit 0");
    exits.in = Stdio::Pipe;
    ro.timeout.reset();
    auto e = run(std::move(exits), ro);
    ASSERT_TRUE(e) << e.error();
    EXPECT_EQ(e->status.code, 0);
}

TEST(Process, OutputCapAndBoundedDrain) {
    RunOptions ro;
    ro.cap = 1000;
    auto r = run(sh("head -c 100000 /dev/zero"), ro);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->out.size(), 1000u);
    EXPECT_TRUE(r->out_truncated);
    EXPECT_FALSE(r->err_truncated);

    // A descendant keeps stdout open after the child exits: the run still returns.
    auto start = std::chrono::steady_clock::now();
    auto d = run(sh("sleep 30 & echo started"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->out, "started\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

TEST(Process, TerminalBecomesControllingTerminal) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    SpawnOptions o = sh("printf hi > /dev/tty");
    o.terminal_fd = slave;
    auto c = spawn(std::move(o));
    close(slave);
    ASSERT_TRUE(c) << c.error();
    std::string got;
    char buf[64];
    while (got.size() < 2) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, n);
    }
    close(master);
    EXPECT_EQ(got, "hi");
    auto s = c->wait();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->code, 0);
}

// The app raises its own descriptor limit; the programs it starts get the one it started with.
TEST(Process, ChildrenStartWithTheOriginalDescriptorLimit) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (saved.rlim_max <= 1000) GTEST_SKIP() << "the hard limit leaves nothing to raise";
    rlimit start = saved;
    start.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &start), 0);

    tavro::platform::raise_descriptor_limit();
    rlimit now{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &now), 0);
    EXPECT_EQ(now.rlim_cur, saved.rlim_max);
    auto r = run(sh("ulimit -n; grep 'Max open files' /proc/self/limits"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->out.substr(0, r->out.find('\n')), "1000") << r->out;
    EXPECT_NE(r->out.find(
                  fmt::format("Max open files            1000                 {}", saved.rlim_max)),
              std::string::npos)
        << r->out;

    tavro::platform::restore_descriptor_limit();  // as before the app replaces itself
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &now), 0);
    EXPECT_EQ(now.rlim_cur, 1000u);
    setrlimit(RLIMIT_NOFILE, &saved);
}
