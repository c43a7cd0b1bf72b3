// Background jobs through the real dispatcher and a real shell.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ipc_test_util.hpp"
#include "lib/app.hpp"
#include "test_util.hpp"

using tavro::App;
using tavro::Json;
using namespace tavro::test;
namespace fs = std::filesystem;

namespace {

// A test spawns jobs, follows them through their handles by polling the logs, and records the pids
// it sees. Member order matters: `env` comes before `app`, so SHELL is set when the App is built,
// and `root` outlives the app and its jobs.
struct JobsFixture {
    TempDir root;
    fs::path dir;
    ScopedEnv env{"SHELL", "/usr/bin/bash"};
    std::unique_ptr<App> app = std::make_unique<App>(std::nullopt);
    std::vector<long> pids;  // every process a test saw; none may outlive it

    JobsFixture() {
        // Links are resolved first, so that the path that is authorized, passed as cwd and
        // compared in the list is one and the same text.
        dir = fs::canonical(root.path());
        EXPECT_TRUE(app->registry.authorize_path(dir));
    }
    // The app is destroyed before the pids are checked, because its destruction is what has to end
    // the jobs still running. The kill is for a failed check, so that a long sleep does not stay
    // behind.
    ~JobsFixture() {
        app.reset();
        for (long pid : pids) {
            EXPECT_TRUE(eventually([&] { return !process_alive(pid); })) << "pid " << pid;
            if (process_alive(pid)) kill(static_cast<pid_t>(pid), SIGKILL);
        }
    }
    // The cwd is Json rather than a string so that a test can also pass null.
    Answer spawn(const std::string& command, Json cwd) {
        return call_command(*app, "shell_bg_spawn",
                            {{"command", command}, {"cwd", cwd}, {"workspace", nullptr}});
    }
    // A successful spawn answers with the job's handle. On failure this records the error and
    // returns 0, since ASSERT works only in functions that return void.
    uint32_t spawn_ok(const std::string& command) {
        const auto a = spawn(command, dir.string());
        EXPECT_TRUE(a.ok) << a.value;
        return a.ok ? a.value.get<uint32_t>() : 0;
    }
    // A null offset reads from the start. Reading uses nothing up, so the same offset can be asked
    // for again.
    Json logs(uint32_t handle, Json since = nullptr) {
        const auto a =
            call_command(*app, "shell_bg_logs", {{"handle", handle}, {"sinceOffset", since}});
        EXPECT_TRUE(a.ok) << a.value;
        return a.value;
    }
    Json list() { return call_command(*app, "shell_bg_list", Json::object()).value; }
    Answer kill_job(uint32_t handle) {
        return call_command(*app, "shell_bg_kill", {{"handle", handle}});
    }
    // Waits for the job's own shell; programs it left in the background may still be running.
    bool wait_exited(uint32_t handle) {
        return eventually([&] { return logs(handle)["exited"] == true; });
    }
    // Waits until the job printed `lines` whole lines and returns them. A line counts once its
    // newline is in: a program may print one line in more than one write.
    std::vector<std::string> wait_lines(uint32_t handle, size_t lines) {
        std::vector<std::string> out;
        eventually([&] {
            // Each poll reads the whole log again, so the list is rebuilt rather than extended.
            out.clear();
            const std::string bytes = logs(handle)["bytes"].get<std::string>();
            for (size_t start = 0, end; (end = bytes.find('\n', start)) != std::string::npos;
                 start = end + 1) {
                out.push_back(bytes.substr(start, end - start));
            }
            return out.size() >= lines;
        });
        // After a time-out this may hold fewer lines than asked for. Callers check the size or use
        // at(0), which throws on an empty list.
        return out;
    }
};

// Makes a real TCP connection on the loopback address. The kernel completes the handshake for a
// listening socket even if the program never calls accept, so success means that some listener
// holds the port.
bool can_connect(int port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(s);
    return ok;
}

}  // namespace

TEST(BackgroundJobs, LogsAreReadByOffset) {
    JobsFixture f;
    // The job stops between its two outputs until the file `go` appears, so the half-written log
    // can be examined at leisure. printf adds no newline, so the offsets are simple counts: 5
    // after `first`, 5 + 6 = 11 after `second`.
    const uint32_t h =
        f.spawn_ok("printf first; while [ ! -e go ]; do sleep 0.02; done; printf second");
    ASSERT_TRUE(eventually([&] { return f.logs(h)["bytes"] == "first"; }));
    auto l = f.logs(h);
    std::string keys;
    for (auto it = l.begin(); it != l.end(); ++it) keys += it.key() + ",";
    EXPECT_EQ(keys, "bytes,next_offset,dropped,exited,exit_code,");
    EXPECT_EQ(l["next_offset"], 5);
    EXPECT_EQ(l["dropped"], 0);
    EXPECT_EQ(l["exited"], false);
    EXPECT_TRUE(l["exit_code"].is_null());
    // Reading from the last next_offset returns what is new since then, at this point nothing.
    EXPECT_EQ(f.logs(h, 5)["bytes"], "");

    write_file(f.dir / "go", "");
    ASSERT_TRUE(f.wait_exited(h));
    l = f.logs(h, 5);
    EXPECT_EQ(l["bytes"], "second");
    EXPECT_EQ(l["next_offset"], 11);
    EXPECT_EQ(l["exit_code"], 0);
    // An offset may fall inside an earlier output: skipping 2 bytes leaves `rst`, and the read
    // runs on into `second`.
    EXPECT_EQ(f.logs(h, 2)["bytes"], "rstsecond");
    // Beyond what was printed: nothing, and the current end.
    l = f.logs(h, 1000);
    EXPECT_EQ(l["bytes"], "");
    EXPECT_EQ(l["next_offset"], 11);
    EXPECT_EQ(f.logs(h)["bytes"], "firstsecond");

    // For the logs an unknown handle is an error, whereas a kill accepts one.
    const auto a = call_command(*f.app, "shell_bg_logs", {{"handle", 4242}, {"sinceOffset", 0}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, "no background handle");
}

// The two streams share the log in the order their output came: each line waits until the
// test has seen the one before, as the two readers may take any time to get a turn.
TEST(BackgroundJobs, BothStreamsLandInTheLog) {
    JobsFixture f;
    const uint32_t h = f.spawn_ok(
        "echo out; while [ ! -e a ]; do sleep 0.02; done; echo err >&2; "
        "while [ ! -e b ]; do sleep 0.02; done; echo out2");
    ASSERT_TRUE(eventually([&] { return f.logs(h)["bytes"] == "out\n"; }));
    write_file(f.dir / "a", "");
    ASSERT_TRUE(eventually([&] { return f.logs(h)["bytes"] == "out\nerr\n"; }));
    write_file(f.dir / "b", "");
    ASSERT_TRUE(f.wait_exited(h));
    EXPECT_EQ(f.logs(h)["bytes"], "out\nerr\nout2\n");
}

TEST(BackgroundJobs, AnEndedJobIsListedWithItsExitCode) {
    JobsFixture f;
    const uint32_t a = f.spawn_ok("echo done; exit 2");
    // Prints the pid of its sleep and then waits for it, so this job is still running when the two
    // around it have ended.
    const uint32_t b = f.spawn_ok("sleep 1000 & echo $!; wait");
    const uint32_t c = f.spawn_ok("true");
    // Handles go up by one in the order of the spawns. The list below keeps that order too,
    // although the middle job outlasts the others.
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(c, b + 1);
    f.pids.push_back(std::stol(f.wait_lines(b, 1).at(0)));
    ASSERT_TRUE(f.wait_exited(a));
    ASSERT_TRUE(f.wait_exited(c));
    const Json list = f.list();
    ASSERT_EQ(list.size(), 3u) << list;
    EXPECT_EQ(list[0]["handle"], a);
    EXPECT_EQ(list[1]["handle"], b);
    EXPECT_EQ(list[2]["handle"], c);
    std::string keys;
    for (auto it = list[0].begin(); it != list[0].end(); ++it) keys += it.key() + ",";
    EXPECT_EQ(keys, "handle,command,cwd,started_at_ms,exited,exit_code,");
    EXPECT_EQ(list[0]["command"], "echo done; exit 2");
    EXPECT_EQ(list[0]["cwd"], f.dir.string());
    // The lower bound catches a wrong unit: a time in seconds would be about a thousand times
    // smaller.
    EXPECT_GT(list[0]["started_at_ms"].get<uint64_t>(), 1'600'000'000'000u);
    EXPECT_EQ(list[0]["exited"], true);
    EXPECT_EQ(list[0]["exit_code"], 2);
    EXPECT_EQ(list[1]["exited"], false);
    EXPECT_TRUE(list[1]["exit_code"].is_null());
    EXPECT_EQ(list[2]["exit_code"], 0);
    EXPECT_EQ(f.logs(a)["bytes"], "done\n");
}

// A kill ends the job's whole process group: a server it started gives its port back.
TEST(BackgroundJobs, KillEndsTheJobAndWhatItStarted) {
    JobsFixture f;
    // Port 0 lets the kernel choose a free port, which the server prints next to its pid. The
    // flush is needed because Python buffers output to a pipe, and the line would otherwise stay
    // inside the process while it sleeps.
    const uint32_t h = f.spawn_ok(
        "/usr/bin/python3 -c \"import socket,os,time\n"
        "s=socket.socket(); s.bind(('127.0.0.1',0)); s.listen()\n"
        "print(os.getpid(), s.getsockname()[1], flush=True); time.sleep(1000)\" &\n"
        "sleep 1000 & echo $!; wait");
    const auto lines = f.wait_lines(h, 2);
    ASSERT_EQ(lines.size(), 2u);
    long server = 0, sleeper = 0;
    int port = 0;
    // The server and the shell print independently, so the lines may come in either order. They
    // are told apart by shape: the server's has a pid and a port, the shell's a pid alone.
    for (const auto& l : lines) {
        std::istringstream in(l);
        long pid = 0;
        in >> pid;
        // On a line with one number, reading the pid already reaches the end, so this read fails
        // without touching `port`. A port taken from an earlier line is therefore kept.
        if (in >> port) {
            server = pid;
        } else {
            sleeper = pid;
        }
    }
    ASSERT_TRUE(server && sleeper && port) << lines[0] << " / " << lines[1];
    f.pids = {server, sleeper};
    // Shows that the port was really in use; otherwise the refused connection at the end would
    // prove nothing.
    ASSERT_TRUE(can_connect(port));

    auto a = f.kill_job(h);
    EXPECT_TRUE(a.ok && a.value.is_null()) << a.value;
    ASSERT_TRUE(f.wait_exited(h));
    // A killed job reports 1, not the null of a job that is still running.
    EXPECT_EQ(f.logs(h)["exit_code"], 1);
    // These two are children of the job's shell, so its exit says nothing about them and they are
    // polled separately.
    EXPECT_TRUE(eventually([&] { return !process_alive(server) && !process_alive(sleeper); }));
    EXPECT_FALSE(can_connect(port));
    // Again, and an unknown handle: null.
    a = f.kill_job(h);
    EXPECT_TRUE(a.ok && a.value.is_null()) << a.value;
    a = f.kill_job(999);
    EXPECT_TRUE(a.ok && a.value.is_null()) << a.value;
    // A kill leaves the job in the list; taking it out is the work of shell_bg_remove.
    EXPECT_EQ(f.list().size(), 1u);
}

TEST(BackgroundJobs, RefusalsAndTheirOrder) {
    JobsFixture f;
    const std::string d = f.dir.string();
    struct Case {
        std::string command;
        Json cwd;
        std::string error;
    };
    // The rows fix the order of the checks. A blank command with a missing folder reports the
    // folder, so the cwd is checked first, the reverse of shell_run_command. The cwd is used
    // exactly as given: blanks around a good path make it wrong, and an empty string does not
    // count as absent.
    const Case cases[] = {
        {"true", "", "cwd is not a directory: "},
        {"true", " " + d + " ", "cwd is not a directory:  " + d + " "},
        {"   ", d, "empty command"},
        {"   ", d + "/missing", "cwd not accessible: No such file or directory (os error 2)"},
        {"true", "/", "cwd is outside the authorized workspace: /"},
    };
    for (const auto& c : cases) {
        const auto a = f.spawn(c.command, c.cwd);
        EXPECT_FALSE(a.ok) << c.cwd;
        EXPECT_EQ(a.value, c.error) << c.cwd;
    }
    // A refused spawn leaves no entry behind.
    EXPECT_EQ(f.list(), Json::array());
    // Without a cwd the job starts where the app is.
    const auto a = f.spawn("pwd", nullptr);
    ASSERT_TRUE(a.ok) << a.value;
    ASSERT_TRUE(f.wait_exited(a.value));
    EXPECT_EQ(f.logs(a.value)["bytes"], fs::current_path().string() + "\n");
    // The list repeats the null that was passed, not the folder the job ended up in.
    EXPECT_TRUE(f.list()[0]["cwd"].is_null());
}

TEST(BackgroundJobs, EndedJobsCanBeRemoved) {
    JobsFixture f;
    const uint32_t running = f.spawn_ok("sleep 1000 & echo $!; wait");
    f.pids.push_back(std::stol(f.wait_lines(running, 1).at(0)));
    const uint32_t ended = f.spawn_ok("exit 0");
    ASSERT_TRUE(f.wait_exited(ended));

    // Removal does not kill. A running job is refused and, as the last check shows, stays in the
    // list.
    auto a = call_command(*f.app, "shell_bg_remove", {{"handle", running}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, "job is still running");
    a = call_command(*f.app, "shell_bg_remove", {{"handle", ended}});
    EXPECT_TRUE(a.ok && a.value.is_null()) << a.value;
    // Removed (or never known): the handle names nothing any more.
    for (const char* command : {"shell_bg_remove", "shell_bg_logs"}) {
        a = call_command(*f.app, command, {{"handle", ended}});
        EXPECT_FALSE(a.ok) << command;
        EXPECT_EQ(a.value, "no background handle") << command;
    }
    const Json list = f.list();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["handle"], running);

    f.kill_job(running);
    // The wait is needed between kill and remove, because a job not yet marked as exited would be
    // refused again.
    ASSERT_TRUE(f.wait_exited(running));
    a = call_command(*f.app, "shell_bg_remove", {{"handle", running}});
    EXPECT_TRUE(a.ok && a.value.is_null()) << a.value;
    EXPECT_EQ(f.list(), Json::array());
}

// What a job left running after its shell ended goes when the job is removed.
TEST(BackgroundJobs, RemovingAnEndedJobEndsWhatItLeftBehind) {
    JobsFixture f;
    // The shell ends at once while its sleep runs on, with its output redirected so that it does
    // not hold the job's pipes.
    const uint32_t h = f.spawn_ok("sleep 1000 >/dev/null 2>&1 & echo $!");
    const long left = std::stol(f.wait_lines(h, 1).at(0));
    f.pids.push_back(left);
    ASSERT_TRUE(f.wait_exited(h));
    // Unlike shell_run_command, a background job that ends does not take its leftovers along. The
    // process has to be alive here, or its end after the removal would prove nothing.
    EXPECT_TRUE(process_alive(left));
    const auto a = call_command(*f.app, "shell_bg_remove", {{"handle", h}});
    EXPECT_TRUE(a.ok) << a.value;
    EXPECT_TRUE(eventually([&] { return !process_alive(left); }));
}

// The app's exit ends every job, its whole group included, even one whose descendant holds the
// pipes open.
TEST(BackgroundJobs, JobsEndWithTheApp) {
    JobsFixture f;
    const uint32_t a = f.spawn_ok("sleep 1000 & echo $!; wait");
    // The shell exits, but its sleep moves to a session of its own and keeps the job's stdout and
    // stderr, so the readers see no end of file. Ending the shell's process group alone would not
    // reach it.
    const uint32_t b = f.spawn_ok("setsid sleep 1000 & echo $!; exit 0");
    f.pids.push_back(std::stol(f.wait_lines(a, 1).at(0)));
    f.pids.push_back(std::stol(f.wait_lines(b, 1).at(0)));
    // Makes sure that b's shell is gone before the teardown, so the app has to find the sleep
    // without its parent.
    ASSERT_TRUE(f.wait_exited(b));
    // ~JobsFixture destroys the app and checks that every pid is gone.
}
