/*
 * Exercises command dispatch from call to answer: name lookup, reading arguments into typed
 * structs, handler execution in the Sync, Async and Terminal modes, channel messages and the
 * single reply. The fixture registers small commands on a real App, and most tests send one call
 * through call_command, which blocks until the reply arrives. The lane tests instead build Call
 * objects themselves so that many can be in flight, and count replies under a mutex. A final table
 * checks the parsing of the x-pty-id header without an App.
 */
#include "lib/dispatcher.hpp"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/errors.hpp"
#include "ipc_test_util.hpp"
#include "lib/app.hpp"
#include "modules/pty/commands.hpp"
#include "test_util.hpp"

using tavro::App;
using tavro::Args;
using tavro::Json;
using tavro::Mode;
using tavro::Result;
using tavro::test::Answer;

namespace {

// Two required integers of different widths and two optionals. With an empty object both id and
// cols are missing, and the expected error names id, the one listed first in fields().
struct TArgs {
    uint32_t id = 0;
    uint16_t cols = 0;
    std::optional<std::string> cwd;
    std::optional<uint64_t> limit;
    void fields(auto& f) { f("id", id), f("cols", cols), f("cwd", cwd), f("limit", limit); }
};

// The key on the wire is onEvent while the member is on_event; the string passed to f() is what a
// payload has to use.
struct StreamArgs {
    tavro::Channel on_event;
    void fields(auto& f) { f("onEvent", on_event); }
};

// The member is not a std::optional, yet a payload without the key is accepted and reads as the
// local workspace.
struct WsArgs {
    tavro::workspace::WorkspaceEnv workspace;
    void fields(auto& f) { f("workspace", workspace); }
};

// Googletest builds a new fixture for each test, so a command added or state changed in one test
// does not carry over to the next.
class DispatcherTest : public testing::Test {
  protected:
    // The launch directory given here is the value NamesMatchExactly expects back from
    // get_launch_dir.
    DispatcherTest() : app_(std::string("/launch")) {
        app_.dispatcher.add("t_args", Mode::Sync, [](App&, TArgs a) -> Result<Json> {
            // Absent optionals are written out as null so that a test can look up every key in the
            // answer.
            Json out = {{"id", a.id},
                        {"cols", a.cols},
                        {"cwd", a.cwd ? Json(*a.cwd) : Json(nullptr)},
                        {"limit", a.limit ? Json(*a.limit) : Json(nullptr)}};
            return out;
        });
        app_.dispatcher.add("t_stream", Mode::Async, [](App&, StreamArgs a) -> Result<Json> {
            for (int i = 0; i < 100; ++i) a.on_event.send(Json(i));
            // The explicit length 2 matters: built from the bare literal, the string would end at
            // its leading NUL and be empty. It is sent as a string, not Json, so it is recorded as
            // the other alternative of the message variant.
            a.on_event.send(std::string("\x00\x01", 2));
            return Json(nullptr);
        });
        // Takes the unparsed Args, so no argument error can come before the throw.
        app_.dispatcher.add("t_throw", Mode::Async, [](App&, const Args&) -> Result<Json> {
            throw std::runtime_error("boom");
        });
        app_.dispatcher.add("t_ws", Mode::Sync, [](App&, WsArgs a) -> Result<Json> {
            return Json(a.workspace.is_wsl() ? "wsl" : "local");
        });
    }

    Answer call(const std::string& name, Json payload,
                std::shared_ptr<tavro::Connection> conn = nullptr) {
        return tavro::test::call_command(app_, name, std::move(payload), std::move(conn));
    }

    // For payloads that are not JSON: the caller fills in the Payload, as ArgumentErrors does with
    // raw bytes.
    Answer call_with(const std::string& name, tavro::Payload payload) {
        return tavro::test::call_command(app_, name, std::move(payload));
    }

    App app_;
};

}  // namespace

TEST_F(DispatcherTest, NamesMatchExactly) {
    // Wrong case, a trailing space, a leading space and an unknown name: lookup neither folds case
    // nor trims, and the error repeats the name as it was sent.
    for (const char* name : {"Get_launch_dir", "get_launch_dir ", " get_launch_dir", "nope"}) {
        auto a = call(name, Json::object());
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.value, Json(std::string("Command ") + name + " not found"));
    }
    // Keys the command does not declare are ignored rather than refused.
    auto first = call("get_launch_dir", {{"state", "ignored"}, {"extra", 1}});
    EXPECT_TRUE(first.ok);
    EXPECT_EQ(first.value, Json("/launch"));
    // This later call, with an array in place of an object, is expected to give null, not the path
    // again.
    EXPECT_EQ(call("get_launch_dir", Json::array()).value, Json(nullptr));
}

TEST_F(DispatcherTest, ArgumentErrors) {
    // Each case pairs a payload with the full error text, so a change of wording fails too.
    // 4294967296 is one past the largest u32 and 70000 is above the u16 limit of 65535. An array
    // payload reads as an object lacking the key, and an optional that is present with the wrong
    // type is an error, not an absent value.
    struct Case {
        Json payload;
        std::string error;
    } cases[] = {
        {Json::object(),
         "invalid args `id` for command `t_args`: command t_args missing required key id"},
        {Json::array({1, 2}),
         "invalid args `id` for command `t_args`: command t_args missing required key id"},
        {{{"id", nullptr}},
         "invalid args `id` for command `t_args`: invalid type: null, expected u32"},
        {{{"id", "7"}},
         "invalid args `id` for command `t_args`: invalid type: string \"7\", expected u32"},
        {{{"id", -7}},
         "invalid args `id` for command `t_args`: invalid value: integer `-7`, expected u32"},
        {{{"id", 4294967296}},
         "invalid args `id` for command `t_args`: invalid value: integer `4294967296`, expected "
         "u32"},
        {{{"id", 1.5}},
         "invalid args `id` for command `t_args`: invalid type: floating point `1.5`, expected "
         "u32"},
        {{{"id", 1}, {"cols", 70000}},
         "invalid args `cols` for command `t_args`: invalid value: integer `70000`, expected u16"},
        {{{"id", 1}, {"cols", 80}, {"cwd", 5}},
         "invalid args `cwd` for command `t_args`: invalid type: integer `5`, expected a string"},
    };
    for (const auto& c : cases) {
        auto a = call("t_args", c.payload);
        EXPECT_FALSE(a.ok) << c.payload;
        EXPECT_EQ(a.value, Json(c.error)) << c.payload;
    }
    // With raw set, the body is bytes and has no keys to look up, so the error differs from the
    // one for a missing key.
    tavro::Payload raw;
    raw.raw = true;
    raw.bytes = "abc";
    EXPECT_EQ(call_with("t_args", raw).value,
              Json("invalid args `id` for command `t_args`: command t_args expected a value for "
                   "key id but the IPC call used a bytes payload"));
}

TEST_F(DispatcherTest, OptionalNullEqualsAbsent) {
    // cwd is sent as null and limit is left out; both must come back as null.
    auto a = call("t_args", {{"id", 7}, {"cols", 80}, {"cwd", nullptr}});
    // Stop on failure here, since a failed answer carries an error text and not an object with
    // these keys.
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value["cwd"], Json(nullptr));
    EXPECT_EQ(a.value["limit"], Json(nullptr));
    auto b = call("t_args", {{"id", 7}, {"cols", 80}, {"cwd", "/x"}, {"limit", 3}});
    EXPECT_EQ(b.value["cwd"], Json("/x"));
    EXPECT_EQ(b.value["limit"], Json(3));
}

TEST_F(DispatcherTest, WorkspaceArgument) {
    EXPECT_EQ(call("t_ws", Json::object()).value, Json("local"));
    EXPECT_EQ(call("t_ws", {{"workspace", nullptr}}).value, Json("local"));
    // An unknown key inside the workspace object is ignored, but the kind below is matched by
    // exact case.
    EXPECT_EQ(call("t_ws", {{"workspace", {{"kind", "local"}, {"x", 1}}}}).value, Json("local"));
    EXPECT_EQ(call("t_ws", {{"workspace", {{"kind", "Local"}}}}).value,
              Json("invalid args `workspace` for command `t_ws`: unknown variant `Local`, "
                   "expected `local` or `wsl`"));
}

TEST_F(DispatcherTest, ChannelsDeliverInOrderAndRejectBadHandles) {
    auto conn = std::make_shared<tavro::test::RecordingPage>();
    auto a = call("t_stream", {{"onEvent", "__TAVRO_CHANNEL__:5"}}, conn);
    ASSERT_TRUE(a.ok) << a.value;
    // 100 numbers plus the closing byte string. The handler sends them all before it returns the
    // value that becomes the answer, so they are recorded by now. The size is asserted first
    // because the loop indexes up to 100.
    ASSERT_EQ(conn->messages.size(), 101u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(conn->messages[i].first, 5u);
        EXPECT_EQ(std::get<Json>(conn->messages[i].second), Json(i));
    }
    EXPECT_EQ(std::get<std::string>(conn->messages[100].second), std::string("\x00\x01", 2));

    // In turn: no prefix, no id, an id that is not a number, and one above 4294967295. The error
    // stands alone, without the "invalid args" lead of the other argument errors.
    for (const char* bad :
         {"5", "__TAVRO_CHANNEL__:", "__TAVRO_CHANNEL__:x", "__TAVRO_CHANNEL__:99999999999"}) {
        auto r = call("t_stream", {{"onEvent", bad}}, conn);
        EXPECT_EQ(r.value, Json(std::string("invalid channel value `") + bad +
                                "`, expected a string in the `__TAVRO_CHANNEL__:ID` format"));
    }
}

TEST_F(DispatcherTest, AThrowingHandlerStillAnswersOnce) {
    // The promise in call_command accepts one value; setting it a second time would throw. The
    // exception's own text ends up after the command name.
    auto a = call("t_throw", Json::object());
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, Json("command t_throw failed: boom"));
}

// Each ordered lane runs its calls in the order they came, however they are batched, and
// answers every one with the handler's value.
TEST_F(DispatcherTest, OrderedLanesKeepCallOrder) {
    for (Mode mode : {Mode::Sync, Mode::Terminal}) {
        // The handler and the replies hold references to these locals, so they must outlive every
        // call; waiting for the full count below ensures that for a passing run. The second pass
        // registers t_order again and relies on the new handler taking over, since it checks its
        // own ran.
        std::mutex mu;
        std::vector<uint32_t> ran;
        app_.dispatcher.add("t_order", mode, [&](App&, TArgs a) -> Result<Json> {
            std::lock_guard lock(mu);
            ran.push_back(a.id);
            // Alternating results make an answer delivered to a neighbouring call visible: call 4
            // must get true and call 5 false.
            return Json(a.id % 2 == 0);
        });
        constexpr uint32_t kCalls = 2000;
        std::mutex answers_mu;
        std::condition_variable answered;
        std::vector<std::string> answers(kCalls);
        uint32_t count = 0;
        for (uint32_t i = 0; i < kCalls; ++i) {
            auto c = std::make_shared<tavro::Call>();
            c->name = "t_order";
            c->payload.json = {{"id", i}, {"cols", 1}};
            // i is copied because the loop moves on before the reply runs. The "error " prefix
            // keeps a failed answer from ever equalling "true" or "false".
            c->reply = std::make_shared<tavro::Reply>([&, i](bool ok, std::string text) {
                std::lock_guard lock(answers_mu);
                answers[i] = (ok ? "" : "error ") + text;
                if (++count == kCalls) answered.notify_one();
            });
            app_.dispatcher.dispatch(std::move(c));
        }
        std::unique_lock lock(answers_mu);
        // The predicate also covers the case where the last reply came before the wait began, when
        // its notification would have been missed.
        ASSERT_TRUE(
            answered.wait_for(lock, std::chrono::seconds(30), [&] { return count == kCalls; }));
        std::lock_guard ran_lock(mu);
        ASSERT_EQ(ran.size(), kCalls);
        for (uint32_t i = 0; i < kCalls; ++i) {
            // One thread dispatches the ids in rising order, so position and id must agree.
            EXPECT_EQ(ran[i], i);
            EXPECT_EQ(answers[i], i % 2 == 0 ? "true" : "false");
        }
    }
}

// Calls from several threads, each pausing now and then so that the lane runs dry and sleeps
// between runs: every call is answered, and each thread's calls run in the order it made them.
TEST_F(DispatcherTest, OrderedLanesWakeForEveryRunOfCalls) {
    constexpr uint32_t kThreads = 4, kCalls = 400;
    std::mutex mu;
    std::vector<std::vector<uint32_t>> ran(kThreads);
    // cols carries the number of the sending thread, 0 to 3, and picks the list that the id is
    // appended to.
    app_.dispatcher.add("t_wake", Mode::Sync, [&](App&, TArgs a) -> Result<Json> {
        std::lock_guard lock(mu);
        ran[a.cols].push_back(a.id);
        return Json(nullptr);
    });
    std::mutex answers_mu;
    std::condition_variable answered;
    uint32_t count = 0;
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (uint32_t i = 0; i < kCalls; ++i) {
                auto c = std::make_shared<tavro::Call>();
                c->name = "t_wake";
                c->payload.json = {{"id", i}, {"cols", t}};
                // Runs on after the loop step, and maybe the thread, that made it has ended. It
                // may refer to the test's own locals, but i and t would have to be copied.
                c->reply = std::make_shared<tavro::Reply>([&](bool, std::string) {
                    std::lock_guard lock(answers_mu);
                    if (++count == kThreads * kCalls) answered.notify_one();
                });
                app_.dispatcher.dispatch(std::move(c));
                // Thread 0 pauses at every 7th call and thread 3 at every 10th, so the pauses
                // mostly fall at different times and the lane sees both bursts and gaps.
                if (i % (7 + t) == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    // Joining only shows that every call was dispatched; replies can still be outstanding, hence
    // the wait that follows.
    for (auto& th : threads) th.join();
    std::unique_lock lock(answers_mu);
    ASSERT_TRUE(answered.wait_for(lock, std::chrono::seconds(30),
                                  [&] { return count == kThreads * kCalls; }))
        << count << " of " << kThreads * kCalls << " answered";
    std::lock_guard ran_lock(mu);
    for (uint32_t t = 0; t < kThreads; ++t) {
        ASSERT_EQ(ran[t].size(), kCalls);
        // Order is checked within a thread only; how the threads' calls interleave is left open.
        for (uint32_t i = 0; i < kCalls; ++i) EXPECT_EQ(ran[t][i], i) << "thread " << t;
    }
}

// A NUL would cut a name, path or value short in the C calls and argv behind a command.
TEST_F(DispatcherTest, StringsWithANulAreRefusedUnlessTheyCarryContent) {
    // Eleven bytes: six of "/tmp/x", the NUL, and four of "/etc". Read as a C string it would name
    // /tmp/x.
    const std::string cut = std::string("/tmp/x\0/etc", 11);
    struct Case {
        const char* command;
        Json payload;
        const char* key;
    } cases[] = {
        {"fs_stat", {{"path", cut}}, "path"},
        {"fs_write_file", {{"path", cut}, {"content", "x"}}, "path"},
        {"fs_rename", {{"from", "/tmp"}, {"to", cut}}, "to"},
        {"fs_copy", {{"sources", {"/tmp", cut}}, {"destDir", "/tmp"}}, "sources"},
        {"shell_run_command", {{"command", std::string("true\0rm", 7)}}, "command"},
        {"secrets_get_all", {{"service", "s"}, {"accounts", {"a", cut}}}, "accounts"},
        {"ai_http_request",
         {{"url", "http://127.0.0.1:9/"}, {"method", "GET"}, {"headers", {{"x", cut}}}},
         "headers"},
        {"ai_http_request",
         {{"url", "http://127.0.0.1:9/"}, {"method", "GET"}, {"headers", {{cut, "x"}}}},
         "headers"},
        {"git_discard",
         {{"repoRoot", "/tmp"}, {"entries", {{{"path", cut}, {"untracked", false}}}}},
         "entries"},
        {"fs_grep", {{"pattern", "x"}, {"root", "/tmp"}, {"glob", cut}}, "glob"},
        {"claude_mcp_add",
         {{"input", {{"name", cut}, {"kind", "stdio"}, {"value", "x"}, {"scope", "user"}}}},
         "input"},
    };
    for (const auto& c : cases) {
        auto a = call(c.command, c.payload);
        EXPECT_FALSE(a.ok) << c.command;
        EXPECT_EQ(a.value, Json(fmt::format("invalid args `{}` for command `{}`: invalid value: a "
                                            "string holding U+0000, expected a string without "
                                            "NUL characters",
                                            c.key, c.command)))
            << c.payload;
    }

    // A file's text is content: every byte reaches the file.
    tavro::test::TempDir dir;
    ASSERT_TRUE(app_.registry.authorize_path(dir.path()).ok());
    const auto file = dir.path() / "nul.bin";
    // The length 3 keeps the part after the NUL; without it the file would hold just "a" and the
    // check would prove nothing.
    const std::string bytes("a\0b", 3);
    auto text = call("fs_write_file", {{"path", file.string()}, {"content", bytes}});
    EXPECT_TRUE(text.ok) << text.value;
    EXPECT_EQ(tavro::test::read_file(file), bytes);
}

// One leading plus is allowed, but not a space, a minus or trailing text. The limit is the largest
// u32, and eleven digits are refused even where zeros make the value 7.
TEST(PtyIdHeader, Table) {
    struct Case {
        std::optional<std::string> value;
        std::optional<uint32_t> id;
    } cases[] = {
        {"7", 7u},  {"+7", 7u},       {"4294967295", 4294967295u},
        {"-7", {}}, {"7x", {}},       {"4294967296", {}},
        {"", {}},   {"+", {}},        {std::nullopt, {}},
        {" 7", {}}, {"\xC3\xA9", {}}, {"00000000007", {}},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> headers;
        // An absent header leaves the map empty, unlike the "" case, which stores an empty value;
        // both must give no id.
        if (c.value) headers["x-pty-id"] = *c.value;
        EXPECT_EQ(tavro::pty::parse_pty_id_header(headers), c.id) << c.value.value_or("(absent)");
    }
}
