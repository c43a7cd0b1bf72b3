// Language-server sessions driven through the dispatcher. `cat` serves as an echoing server;
// small scripts stand in for servers that misbehave in ways a real one would not on purpose.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ipc_test_util.hpp"
#include "lib/app.hpp"
#include "modules/lsp/commands.hpp"
#include "modules/lsp/framing.hpp"
#include "test_util.hpp"

using namespace std::chrono_literals;
using tavro::App;
using tavro::Json;
using namespace tavro::test;

namespace {

// Members go in reverse order of declaration, so the App is destroyed before the TempDir its
// servers run in. The page stays readable after a test calls app.reset().
struct Fixture {
    TempDir dir;
    std::unique_ptr<App> app = std::make_unique<App>(std::nullopt);
    std::shared_ptr<RecordingPage> page = std::make_shared<RecordingPage>();
    // A spawn takes two numbers, 1 and 2 for the first session, 3 and 4 for the next, so a count
    // on the shared page belongs to one session.
    uint32_t next_channel = 1;

    Fixture() { EXPECT_TRUE(app->registry.authorize_path(dir.path())); }

    // A server script in the temp folder.
    std::string script(const std::string& name, const std::string& body) {
        const auto p = dir / name;
        tavro::test::write_file(p, "#!/bin/bash\n" + body + "\n", true);
        return p.string();
    }

    // On success answer.value is the session id, on failure the error text, so a test checks
    // answer.ok before it calls id().
    struct Spawned {
        tavro::test::Answer answer;
        uint32_t on_message = 0, on_exit = 0;
        uint32_t id() const { return answer.value.get<uint32_t>(); }
    };
    Spawned spawn(const std::string& command, Json args = Json::array(),
                  Json extra = Json::object()) {
        Spawned s;
        s.on_message = next_channel++;
        s.on_exit = next_channel++;
        Json a = {{"command", command},
                  {"args", args},
                  {"root", dir.path().string()},
                  {"onMessage", channel_arg(s.on_message)},
                  {"onExit", channel_arg(s.on_exit)}};
        // Entries of extra are copied last, so they add a key such as maxRssMb or replace a
        // default such as root.
        for (auto& [k, v] : extra.items()) a[k] = v;
        s.answer = call_command(*app, "lsp_spawn", a, page);
        return s;
    }
    // Returns the first exit report. If none comes, the failure is recorded and the test goes on
    // with a null Json.
    Json wait_exit(const Spawned& s) {
        EXPECT_TRUE(page->wait([&] { return page->count(s.on_exit) > 0; })) << "no exit report";
        const auto exits = page->json_messages(s.on_exit);
        return exits.empty() ? Json() : exits.front();
    }
    tavro::test::Answer send(uint32_t id, const std::string& message) {
        return call_command(*app, "lsp_send", Json{{"id", id}, {"message", message}});
    }
    tavro::test::Answer kill(uint32_t id) {
        return call_command(*app, "lsp_kill", Json{{"id", id}});
    }
};

}  // namespace

TEST(LspSession, EchoRoundTripKillAndIds) {
    Fixture f;
    // A failed start still takes an id.
    auto missing = f.spawn("tavro-no-such-server");
    ASSERT_FALSE(missing.answer.ok);
    EXPECT_EQ(missing.answer.value, "lsp: binary not found: tavro-no-such-server");

    auto s = f.spawn("cat");
    ASSERT_TRUE(s.answer.ok) << s.answer.value;
    EXPECT_EQ(s.id(), 2u);

    // Bodies come back exactly, multi-byte characters counted in bytes.
    const std::vector<std::string> sent = {R"({"a":1})",
                                           "{\"t\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E\"}", "",
                                           std::string(200000, 'x')};
    // The second body has 11 characters in 17 bytes, so a length counted in characters would cut
    // it short. 200000 bytes are more than a Linux pipe holds by default, so the echo has to be
    // read while the write is under way.
    for (const auto& m : sent) EXPECT_TRUE(f.send(s.id(), m).ok);
    ASSERT_TRUE(f.page->wait([&] { return f.page->count(s.on_message) == sent.size(); }));
    EXPECT_EQ(f.page->raw_messages(s.on_message), sent);

    // The pid is read now because find() has no session to return once the kill has taken effect.
    const pid_t pid = f.app->lsp.find(s.id())->pid();
    EXPECT_EQ(f.kill(s.id()).value, nullptr);
    const Json exit = f.wait_exit(s);
    // A session that is ended from this side reports code 1, and reason stays null unless the
    // memory watchdog did it.
    EXPECT_EQ(exit, (Json{{"code", 1}, {"stderrTail", ""}, {"reason", nullptr}}));
    EXPECT_TRUE(group_empty(pid));
    EXPECT_EQ(f.send(s.id(), "{}").value, "lsp_send: unknown id=" + std::to_string(s.id()));
    // Killing again, or an id never used, is not an error.
    EXPECT_TRUE(f.kill(s.id()).ok);
    EXPECT_TRUE(f.kill(999).ok);
}

TEST(LspSession, StartErrors) {
    Fixture f;
    tavro::lsp::SpawnArgs a;
    a.command = "cat";
    a.workspace = tavro::workspace::WorkspaceEnv::wsl("Debian");
    // WSL is refused before the root is looked at.
    EXPECT_EQ(tavro::lsp::lsp_spawn(f.app->lsp, f.app->registry, f.app->trust, a).error(),
              "lsp: WSL workspaces are not supported yet");
    a.workspace = {};
    a.root = "  ";
    EXPECT_EQ(tavro::lsp::lsp_spawn(f.app->lsp, f.app->registry, f.app->trust, a).error(),
              "lsp: workspace root is required");

    TempDir outside;
    auto s = f.spawn("cat", Json::array(), Json{{"root", outside.path().string()}});
    EXPECT_EQ(s.answer.value,
              "cwd is outside the authorized workspace: " + outside.path().string());
    tavro::test::write_file(f.dir / "file.txt", "x");
    s = f.spawn("cat", Json::array(), Json{{"root", (f.dir / "file.txt").string()}});
    EXPECT_EQ(s.answer.value, "cwd is not a directory: " + (f.dir / "file.txt").string());
    // The bridge refuses a negative budget before the body runs.
    s = f.spawn("cat", Json::array(), Json{{"maxRssMb", -1}});
    EXPECT_FALSE(s.answer.ok);
}

TEST(LspSession, ArgsEnvAndWorkingDirectoryReachTheServer) {
    Fixture f;
    // The server answers with one frame holding its arguments, a variable and its directory.
    const auto server = f.script("info.sh", R"SH(body="$1|$2|$TAVRO_TEST_VAR|$(pwd)"
printf 'Content-Length: %d\r\n\r\n%s' "${#body}" "$body"
exec cat >/dev/null)SH");
    // If the second argument were split at its space, $2 would be just two and the body would not
    // match.
    auto s = f.spawn(server, Json{"one", "two words"}, Json{{"env", {{"TAVRO_TEST_VAR", "v"}}}});
    ASSERT_TRUE(s.answer.ok) << s.answer.value;
    ASSERT_TRUE(f.page->wait([&] { return f.page->count(s.on_message) > 0; }));
    EXPECT_EQ(f.page->raw_messages(s.on_message).at(0), "one|two words|v|" + f.dir.path().string());
    f.kill(s.id());
    f.wait_exit(s);
}

TEST(LspSession, MalformedStreamsEndTheSessionWithoutDelivering) {
    struct Case {
        const char* name;
        std::string body;
    };
    // The three scripts that end in sleep would stay alive on their own, so an early exit report
    // with code 1 shows that the session ended the process; a sleep that ran out would report 0.
    const Case cases[] = {
        // One good frame and one bad one in the same write: neither is delivered.
        {"good_then_bad",
         R"(printf 'Content-Length: 2\r\n\r\n{}Content-Length: abc\r\n\r\n' >"$0.out"
cat "$0.out"; exec sleep 30)"},
        // A header that never ends must not grow memory.
        {"endless_header", R"(while :; do printf 'X-Filler: %0100d\r\n' 0 || exit; done)"},
        // 4 GiB announced.
        {"huge_length", R"(printf 'Content-Length: 4294967296\r\n\r\n'; exec sleep 30)"},
        {"not_utf8", R"(printf 'Content-Length: 2\r\n\r\n\xff\xfe'; exec sleep 30)"},
    };
    for (const auto& c : cases) {
        Fixture f;
        auto s = f.spawn(f.script(std::string(c.name) + ".sh", c.body));
        ASSERT_TRUE(s.answer.ok) << c.name;
        const Json exit = f.wait_exit(s);
        EXPECT_EQ(exit["code"], 1) << c.name;
        EXPECT_EQ(exit["reason"], nullptr) << c.name;
        EXPECT_EQ(f.page->count(s.on_message), 0u) << c.name;
    }
}

TEST(LspSession, CrashReportsOnceWithTheStderrTail) {
    Fixture f;
    std::string body;
    // Twelve lines with text: ten short ones, each followed by a blank line, one of 600 zeros, and
    // a last one without a newline that stops inside a three-byte UTF-8 character.
    for (int i = 1; i <= 10; ++i) body += "echo line" + std::to_string(i) + " >&2; echo >&2\n";
    body += "printf '%0600d\\n' 0 >&2\n";
    body += "printf 'unfinished \\xe2\\x82' >&2\n";
    body += "kill -SEGV $$";
    auto s = f.spawn(f.script("crash.sh", body));
    ASSERT_TRUE(s.answer.ok);
    const Json exit = f.wait_exit(s);
    // 128 plus the signal number, as a shell reports it: 139 for SIGSEGV, which is 11 on Linux.
    EXPECT_EQ(exit["code"], 128 + SIGSEGV);
    std::string tail;
    // The last eight lines with text are kept, line5 to the unfinished one. Blank lines take no
    // place, the zeros are cut from 600 to 512, and the broken character becomes one U+FFFD.
    for (int i = 5; i <= 10; ++i) tail += "line" + std::to_string(i) + "\n";
    tail += std::string(512, '0') + "\n" + "unfinished \xEF\xBF\xBD";
    EXPECT_EQ(exit["stderrTail"], tail);
    // Once the state is gone every session thread has ended: still one report.
    f.app.reset();
    EXPECT_EQ(f.page->count(s.on_exit), 1u);
}

TEST(LspSession, ServerThatExitsAtOnceIsNotLeftInTheMap) {
    Fixture f;
    auto s = f.spawn(f.script("quit.sh", "exit 3"));
    ASSERT_TRUE(s.answer.ok);
    EXPECT_EQ(f.wait_exit(s)["code"], 3);
    // The lookup follows the report without a wait, so this holds only if the session leaves the
    // map before its exit is reported.
    EXPECT_EQ(f.app->lsp.find(s.id()), nullptr);
    EXPECT_EQ(f.send(s.id(), "{}").value, "lsp_send: unknown id=" + std::to_string(s.id()));
}

TEST(LspSession, WriteToAServerThatStoppedReadingIsAnErrorNotACrash) {
    Fixture f;
    // Input closed, process alive: the write meets a pipe without a reader (no SIGPIPE death).
    auto s = f.spawn(
        f.script("deaf.sh", "exec 0<&-\nprintf 'Content-Length: 2\\r\\n\\r\\n{}'\nexec sleep 30"));
    ASSERT_TRUE(s.answer.ok);
    // The script closes its input before it prints this frame, so once the message is here the
    // pipe has no reader and the send cannot race with the close.
    ASSERT_TRUE(f.page->wait([&] { return f.page->count(s.on_message) > 0; }));
    const auto answer = f.send(s.id(), "{}");
    EXPECT_EQ(answer.value, "lsp write failed: Broken pipe (os error 32)");
    f.kill(s.id());
    f.wait_exit(s);
}

TEST(LspSession, KillEndsAWriteBlockedOnAServerThatDoesNotRead) {
    Fixture f;
    auto s = f.spawn(f.script("busy.sh", "exec sleep 30"));
    ASSERT_TRUE(s.answer.ok);
    const uint32_t id = s.id();
    // The lambda refers to f and id. A future from std::async waits in its destructor, so the
    // thread is done before they are destroyed, even when an ASSERT leaves early. The message is 4
    // MiB, while a Linux pipe holds 64 KiB by default.
    auto pending =
        std::async(std::launch::async, [&] { return f.send(id, std::string(4 << 20, 'x')); });
    // The write fills the pipe and waits; the kill gets through all the same.
    EXPECT_EQ(pending.wait_for(300ms), std::future_status::timeout);
    f.kill(id);
    ASSERT_EQ(pending.wait_for(30s), std::future_status::ready);
    EXPECT_FALSE(pending.get().ok);
    EXPECT_EQ(f.wait_exit(s)["code"], 1);
}

TEST(LspSession, KillLeavesNoProcessOfTheServerBehind) {
    Fixture f;
    // A child in the server's group and one that left for a session of its own.
    const auto pids = f.dir / "pids";
    // A signal to the server's group misses the second sleep, which setsid moved to a new session.
    // Background jobs of a script are not group leaders, so setsid runs sleep without a fork and
    // $! is that sleep's pid.
    auto s = f.spawn(f.script("family.sh", "sleep 300 & echo $! >" + pids.string() +
                                               "\nsetsid sleep 300 & echo $! >>" + pids.string() +
                                               "\nexec cat"));
    ASSERT_TRUE(s.answer.ok);
    const pid_t pid = f.app->lsp.find(s.id())->pid();
    // Counts newlines, so a pid still being written does not pass for a whole line.
    auto lines = [&] {
        const auto text = tavro::test::read_file(pids);
        return std::count(text.begin(), text.end(), '\n');
    };
    EXPECT_TRUE(tavro::test::eventually([&] { return lines() >= 2; }));
    std::vector<long> children;
    std::istringstream in(tavro::test::read_file(pids));
    for (long p; in >> p;) children.push_back(p);
    ASSERT_EQ(children.size(), 2u);

    f.kill(s.id());
    f.wait_exit(s);
    f.app.reset();  // every reference released
    EXPECT_TRUE(group_empty(pid));
    // The group check cannot see the child with its own session, so both pids are looked up one by
    // one.
    for (long c : children) EXPECT_FALSE(tavro::test::process_alive(c)) << c;
}

TEST(LspSession, AppExitEndsEverySession) {
    Fixture f;
    auto a = f.spawn("cat");
    auto b = f.spawn("cat");
    ASSERT_TRUE(a.answer.ok && b.answer.ok);
    const pid_t pa = f.app->lsp.find(a.id())->pid(), pb = f.app->lsp.find(b.id())->pid();
    tavro::lsp::shutdown_all_sessions(f.app->lsp);
    EXPECT_EQ(f.wait_exit(a)["code"], 1);
    EXPECT_EQ(f.wait_exit(b)["code"], 1);
    EXPECT_EQ(f.app->lsp.size(), 0u);
    f.app.reset();
    EXPECT_TRUE(group_empty(pa));
    EXPECT_TRUE(group_empty(pb));
}

TEST(LspSession, ClosedMessageChannelKillsTheServer) {
    Fixture f;
    auto s = f.spawn("cat");
    ASSERT_TRUE(s.answer.ok);
    {
        std::lock_guard lock(f.page->mu);
        f.page->refuse_sends = true;
    }
    // The write to cat succeeds; the refusal comes later, when the echoed message is passed to the
    // page. With no exit report to wait for, the test watches the map instead.
    EXPECT_TRUE(f.send(s.id(), "{}").ok);
    // The exit report cannot reach a page that is gone either; the session still ends.
    const uint32_t id = s.id();
    EXPECT_TRUE(tavro::test::eventually([&] { return f.app->lsp.find(id) == nullptr; }));
}

TEST(LspSession, MemoryWatchdogKillsWithAReason) {
    Fixture f;
    // Set before the spawn, with no grace period. A budget of 0 MB is a real limit and does not
    // switch the watchdog off, so whatever memory cat uses is over it.
    f.app->lsp.watchdog = {0ms, 20ms};
    auto s = f.spawn("cat", Json::array(), Json{{"maxRssMb", 0}});
    ASSERT_TRUE(s.answer.ok);
    const Json exit = f.wait_exit(s);
    EXPECT_EQ(exit["code"], 1);
    ASSERT_TRUE(exit["reason"].is_string());
    EXPECT_TRUE(std::regex_match(
        exit["reason"].get<std::string>(),
        std::regex(R"(Killed after exceeding the 0 MB memory budget \(\d+ MB resident\)\.)")))
        << exit["reason"];
}

TEST(LspSession, WatchdogWaitsOutTheGracePeriod) {
    Fixture f;
    f.app->lsp.watchdog = {std::chrono::hours(1), 20ms};
    auto s = f.spawn("cat", Json::array(), Json{{"maxRssMb", 0}});
    ASSERT_TRUE(s.answer.ok);
    // The wait is meant to time out. The same budget of 0 ends the server in the test above, so
    // here the hour of grace is what keeps it alive.
    EXPECT_FALSE(f.page->wait([&] { return f.page->count(s.on_exit) > 0; }, 300ms));
    f.kill(s.id());
    EXPECT_EQ(f.wait_exit(s)["reason"], nullptr);
}

TEST(LspSession, MessageStreamStopsReadingWithoutCredit) {
    TempDir dir;
    tavro::lsp::LspState state;
    auto page = std::make_shared<RecordingPage>();
    const auto server = dir / "flood.sh";
    tavro::test::write_file(
        server, "#!/bin/bash\nwhile :; do printf 'Content-Length: 2\\r\\n\\r\\n{}'; done\n", true);
    tavro::lsp::StartRequest req;
    req.id = 1;
    req.program = server;
    req.root = dir.path();
    // Each body is 2 bytes, so 500 messages use up the window of 1000. The wait below for 500
    // messages can therefore be met before any credit is given back.
    req.credit_window = 1000;
    req.on_message = tavro::Channel(page, 1);
    req.on_exit = tavro::Channel(page, 2);
    auto session = tavro::lsp::start_session(state, std::move(req));
    ASSERT_TRUE(session);
    ASSERT_TRUE(page->wait([&] { return page->count(1) >= 500; }));
    // Without credit the reader stops: the count settles while the server blocks on its pipe.
    size_t settled = 0;
    // Two equal counts 100 ms apart mean the stream has stopped. The loop gives up after 100
    // rounds, about 10 seconds, and settled then stays 0, which the ASSERT below turns into a
    // failure.
    for (int i = 0; i < 100; ++i) {
        const size_t before = page->count(1);
        std::this_thread::sleep_for(100ms);
        if (page->count(1) == before) {
            settled = before;
            break;
        }
    }
    ASSERT_GT(settled, 0u);
    EXPECT_GE((*session)->out_credit().unacked(), 1000u);
    // Credit back: reading resumes.
    (*session)->credit(settled * 2);
    // The credit given is 2 bytes for each message counted, 1000 for 500, so the reader has room
    // again and the count must rise above settled.
    EXPECT_TRUE(page->wait([&] { return page->count(1) > settled; }));
    (*session).reset();
    tavro::lsp::shutdown_all_sessions(state);
}
