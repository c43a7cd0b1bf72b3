// One-shot shell commands through the real dispatcher and a real shell.
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include <future>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ipc_test_util.hpp"
#include "lib/app.hpp"
#include "modules/command_runs/run_command.hpp"
#include "recording_page.hpp"
#include "test_util.hpp"

using tavro::App;
using tavro::Json;
using namespace tavro::test;
namespace sc = tavro::command_runs;
namespace ws = tavro::workspace;

namespace {

// Gives each test an App and a folder that its registry accepts as a cwd; without authorize_path
// the runs would be refused as outside the workspace. Members are destroyed in reverse order, so
// the app goes before the folder its commands ran in.
struct Fixture {
    TempDir dir;
    std::unique_ptr<App> app = std::make_unique<App>(std::nullopt);
    Fixture() {
        // A fixed shell keeps the results independent of the login shell of whoever runs the
        // tests. It is set for the whole process.
        setenv("SHELL", "/bin/sh", 1);
        EXPECT_TRUE(app->registry.authorize_path(dir.path()));
    }
    // Keys in `extra` replace the defaults or add to them: passing just a `cwd` swaps the folder
    // and leaves timeoutSecs null, so the default limit applies.
    tavro::test::Answer run(const std::string& command, Json extra = Json::object()) {
        Json a = {{"command", command}, {"cwd", dir.path().string()}, {"timeoutSecs", nullptr}};
        a.update(extra);
        return call_command(*app, "shell_run_command", a);
    }
};

}  // namespace

TEST(ShellRunCommand, CapturesBothStreamsAndTheExitCodeInTheGivenFolder) {
    Fixture f;
    tavro::test::write_file(f.dir / "it's here.txt", "x");
    const auto a = f.run("ls; echo oops >&2; exit 3");
    ASSERT_TRUE(a.ok) << a.value;
    // `ls` writes to a pipe here, not a terminal, so the name appears without added quotes. That
    // it is listed at all shows the cwd took effect.
    EXPECT_EQ(a.value["stdout"], "it's here.txt\n");
    EXPECT_EQ(a.value["stderr"], "oops\n");
    // A non-zero exit is a result, not a failure: the answer is still ok and carries the code.
    EXPECT_EQ(a.value["exit_code"], 3);
    EXPECT_EQ(a.value["timed_out"], false);
    EXPECT_EQ(a.value["truncated"], false);
    // Keys in the documented order.
    std::string keys;
    for (auto it = a.value.begin(); it != a.value.end(); ++it) keys += it.key() + ",";
    EXPECT_EQ(keys, "stdout,stderr,exit_code,timed_out,truncated,");
}

TEST(ShellRunCommand, RefusalsComeBeforeAnythingRuns) {
    Fixture f;
    // A blank command wins over a cwd that would fail too.
    auto a = f.run("   ", {{"cwd", "/definitely/not/here"}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, "empty command");
    a = f.run("true", {{"cwd", "/definitely/not/here"}});
    EXPECT_FALSE(a.ok);
    EXPECT_TRUE(a.value.get<std::string>().starts_with("cwd not accessible: ")) << a.value;
    // This folder exists, so it passes the access check and is stopped by the workspace check that
    // follows.
    TempDir outside;
    a = f.run("true", {{"cwd", outside.path().string()}});
    EXPECT_FALSE(a.ok);
    EXPECT_TRUE(a.value.get<std::string>().starts_with("cwd is outside the authorized workspace: "))
        << a.value;
    // A negative limit is refused, whereas 0 is accepted and raised to one second.
    a = f.run("true", {{"timeoutSecs", -1}});
    EXPECT_FALSE(a.ok);
}

TEST(ShellRunCommand, OutputIsCappedAtTheLimitAndReadToTheEnd) {
    Fixture f;
    // Exactly the cap: all of it, not truncated; one chunk more: the first 256 KiB.
    auto a = f.run("head -c 262144 /dev/zero | tr '\\0' a");
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value["stdout"].get<std::string>().size(), 262144u);
    // 262144 is 256 * 1024. Filling the cap exactly does not count as truncation.
    EXPECT_EQ(a.value["truncated"], false);
    // The 37856 bytes beyond the cap are dropped, yet the command runs to its end: `done` is
    // printed after the pipeline has finished. It also shows that a full stdout takes no room from
    // stderr.
    a = f.run("head -c 300000 /dev/zero | tr '\\0' a; echo done >&2");
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value["stdout"].get<std::string>().size(), 262144u);
    EXPECT_EQ(a.value["truncated"], true);
    EXPECT_EQ(a.value["stderr"], "done\n");
    EXPECT_EQ(a.value["exit_code"], 0);
}

TEST(ShellRunCommand, TimeOutEndsTheRunAndKeepsWhatWasPrinted) {
    Fixture f;
    // The limit of 0 becomes 1 second, well short of the sleep. A run that times out still answers
    // ok with the output so far, but its exit code is null.
    const auto a = f.run("echo before; sleep 30; echo after", {{"timeoutSecs", 0}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value["timed_out"], true);
    EXPECT_TRUE(a.value["exit_code"].is_null());
    EXPECT_EQ(a.value["stdout"], "before\n");
}

// What a command leaves running in the background ends with its shell: in its process group,
// in a session of its own (setsid), and one that dropped the job's mark from its environment.
TEST(ShellRunCommand, BackgroundProgramsEndWithTheCall) {
    Fixture f;
    // Each `$!` is the pid of the program just started; setsid and env replace themselves with
    // sleep, so theirs stay valid too. The first sleep inherits stdout and keeps the pipe open, so
    // the answer must not depend on that pipe closing by itself.
    const auto a = f.run(
        "sleep 300 & echo $!; "
        "setsid sleep 300 >/dev/null 2>&1 & echo $!; "
        "env -u TAVRO_JOB sleep 300 >/dev/null 2>&1 & echo $!");
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value["exit_code"], 0);
    const std::string out = a.value["stdout"];
    size_t start = 0, count = 0;
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
        const long pid = std::stol(out.substr(start, end - start));
        ++count;
        // Signalled before the answer; gone once the kernel has torn it down.
        bool gone = false;
        for (int i = 0; i < 3000 && !gone; ++i) {
            gone = !tavro::test::process_alive(pid);
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(gone) << "pid " << pid << " of: " << out;
        // Reached after a failed check, so that the sleep does not linger for minutes.
        if (!gone) kill(static_cast<pid_t>(pid), SIGKILL);
    }
    // Without the count, empty output would skip the loop and pass.
    EXPECT_EQ(count, 3u) << out;
}

// The time limit ends the whole process group, not only the shell.
TEST(ShellRunCommand, TimeOutEndsWhatTheCommandStarted) {
    Fixture f;
    // The shell starts one sleep, saves its pid to a file and then blocks in another, so both are
    // alive when the limit of one second runs out.
    const auto a = f.run("sleep 1000 & echo $! > bg.pid; sleep 1000", {{"timeoutSecs", 1}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value["timed_out"], true);
    const long pid = std::stol(tavro::test::read_file(f.dir / "bg.pid"));
    EXPECT_TRUE(tavro::test::eventually([&] { return !tavro::test::process_alive(pid); }));
    if (tavro::test::process_alive(pid)) kill(static_cast<pid_t>(pid), SIGKILL);
}

// A page that goes away while its command runs takes the command (and what it started) along.
TEST(ShellRunCommand, APageThatLeavesEndsTheRun) {
    Fixture f;
    auto page = std::make_shared<tavro::test::RecordingPage>();
    // Shared with the reply callback, which may run on another thread and may outlive this
    // function if an ASSERT returns early.
    auto promise = std::make_shared<std::promise<tavro::test::Answer>>();
    auto answer = promise->get_future();
    // Built by hand because f.run returns only once the answer is in, and here the page has to
    // leave while the command is running.
    auto call = std::make_shared<tavro::Call>();
    call->name = "shell_run_command";
    call->payload.json = {{"command", "sleep 1000 & echo $! > bg.pid; sleep 1000"},
                          {"cwd", f.dir.path().string()},
                          {"timeoutSecs", 300}};
    call->connection = page;
    call->reply = std::make_shared<tavro::Reply>([promise](bool ok, std::string text) {
        promise->set_value({ok, Json::parse(text)});
    });
    f.app->dispatcher.dispatch(call);
    const auto pid_file = f.dir / "bg.pid";
    // Waits for the newline, not just the file: the shell creates the file before echo writes to
    // it, and std::stol throws on empty text.
    ASSERT_TRUE(tavro::test::eventually(
        [&] { return tavro::test::read_file(pid_file).find('\n') != std::string::npos; }));
    const long pid = std::stol(tavro::test::read_file(pid_file));
    EXPECT_TRUE(tavro::test::process_alive(pid));
    page->gone = true;
    // The command would last 1000 seconds and its limit is 300, so an answer within 30 comes from
    // the page having gone.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto a = answer.get();
    EXPECT_FALSE(a.ok);
    // Unlike a time-out, a cancelled run is answered as an error, without the output so far.
    EXPECT_EQ(a.value, sc::kRunCancelled);
    EXPECT_TRUE(tavro::test::eventually([&] { return !tavro::test::process_alive(pid); }));
    if (tavro::test::process_alive(pid)) kill(static_cast<pid_t>(pid), SIGKILL);
}

TEST(ShellRunCommand, InvalidUtf8BecomesReplacementCharacters) {
    Fixture f;
    // Octal 377 is the byte 0xFF, which never occurs in UTF-8. It turns into U+FFFD, encoded as EF
    // BF BD, and its neighbours survive.
    const auto a = f.run("printf 'a\\377b'");
    ASSERT_TRUE(a.ok) << a.value;
    // The literal is split because a hex escape takes in every hex digit that follows: `\xBDb`
    // would be read as a single escape.
    EXPECT_EQ(a.value["stdout"],
              "a\xEF\xBF\xBD"
              "b");
}

TEST(ShellRunCommand, CommandLinesPerShellAndWorkspace) {
    using V = std::vector<std::string>;
    // Only the command line is built and nothing starts, so neither the shells nor WSL need to be
    // installed.
    auto b = sc::build_shell_command("echo hi", ws::WorkspaceEnv::local(), "/x", "/bin/bash");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->program, "/bin/bash");
    EXPECT_EQ(b->args, (V{"-c", "echo hi"}));
    b = sc::build_shell_command("Get-Date", ws::WorkspaceEnv::local(), std::nullopt,
                                "/usr/bin/pwsh");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->args, (V{"-NoProfile", "-Command", "Get-Date"}));
    // For WSL the given shell is not used: `sh` inside the distro runs the command. The folder is
    // passed as `--cd`, whereas a local cwd does not appear among the arguments.
    b = sc::build_shell_command("ls", ws::WorkspaceEnv::wsl("d"), "/home/u/p", "/bin/bash");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->program, "wsl.exe");
    EXPECT_EQ(b->args, (V{"-d", "d", "--cd", "/home/u/p", "--exec", "sh", "-lc", "ls"}));
    // An empty cwd counts as none, so `--cd` is left out rather than passed without a value.
    b = sc::build_shell_command("ls", ws::WorkspaceEnv::wsl("d"), "", "/bin/bash");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->args, (V{"-d", "d", "--exec", "sh", "-lc", "ls"}));
    b = sc::build_shell_command("ls", ws::WorkspaceEnv::wsl("a;b"), std::nullopt, "/bin/bash");
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error(), "unsafe WSL distro name: a;b");
}

// No value means 30 seconds. Given values are held between 1 and 300, so 0 becomes 1, 1000 becomes
// 300 and 45 passes through.
TEST(ShellRunCommand, TimeLimits) {
    EXPECT_EQ(sc::effective_timeout_secs(std::nullopt), 30);
    EXPECT_EQ(sc::effective_timeout_secs(0), 1);
    EXPECT_EQ(sc::effective_timeout_secs(45), 45);
    EXPECT_EQ(sc::effective_timeout_secs(1000), 300);
}
