// The agent commands through the dispatcher, against a stand-in claude program: failure paths,
// cancel, turns that share an id, the private snapshot of each turn, and the sign-in.
#include <signal.h>

#include <chrono>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "ipc_test_util.hpp"
#include "modules/claude/auth_error.hpp"
#include "modules/claude/cli.hpp"
#include "modules/plugins/connectors.hpp"
#include "test_util.hpp"

using namespace std::chrono_literals;
using tavro::Json;
using tavro::test::Answer;
namespace fs = std::filesystem;

namespace {

class FakeClaude : public testing::Test {
  protected:
    void SetUp() override {
        env_.set("HOME", home_.path().string());
        env_.set("PATH", std::string(TAVRO_FIXTURES) + "/claude:/usr/bin:/bin");
        env_.set("FAKE_CLAUDE_LOG", log().string());
        env_.set("FAKE_CLAUDE_MODE", std::nullopt);
        app_.claude.turn_files_root = home_.path() / "runtime";
        app_.trust.use_file({});  // no decision of this machine's user counts
        app_.events.add(page_);
    }
    fs::path log() const { return home_.path() / "claude.log"; }
    std::string log_text() const { return tavro::test::read_file(log()); }

    // Blocks until the command has answered, and sends it as page_, which is where its events are
    // recorded.
    Answer call(const std::string& name, Json args) {
        return tavro::test::call_command(app_, name, std::move(args), page_);
    }
    // Starts a call without waiting for its answer.
    std::future<Answer> start(const std::string& name, Json args) {
        // The name and arguments are copied because the thread outlives this call. The future of
        // std::async waits in its destructor, so a test that returns early still waits for the
        // command before the fixture goes away.
        return std::async(std::launch::async, [this, name, args] { return call(name, args); });
    }
    // The channel number links the turn to events(ch). Keys in extra replace those set here, as
    // update overwrites equal names.
    Json turn(uint32_t ch, const std::string& id, const std::string& prompt,
              Json extra = Json::object()) {
        Json args = {{"id", id}, {"prompt", prompt}, {"onEvent", tavro::test::channel_arg(ch)}};
        args.update(extra);
        return args;
    }
    std::vector<Json> events(uint32_t ch) { return page_->json_messages(ch); }
    // The pids the slow fake turn wrote, in order of the turns.
    std::vector<std::pair<long, long>> slow_pids() {
        // The log is read afresh on each call, so this can be polled until a turn has written its
        // line. The first number is the program's own pid, the second that of the process it
        // started.
        std::vector<std::pair<long, long>> out;
        const std::string text = log_text();
        const std::regex re("PIDS ([0-9]+) ([0-9]+)");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), re);
             it != std::sregex_iterator(); ++it) {
            out.emplace_back(std::stol((*it)[1]), std::stol((*it)[2]));
        }
        return out;
    }

    // Members are destroyed in reverse order: env_ restores the environment first and home_
    // deletes its folder last, when the app no longer needs it.
    tavro::test::TempDir home_;
    tavro::App app_{std::nullopt};
    std::shared_ptr<tavro::test::RecordingPage> page_ =
        std::make_shared<tavro::test::RecordingPage>();
    tavro::test::ScopedEnv env_;  // put back after each test, whatever the test set
};

}  // namespace

TEST_F(FakeClaude, NotInstalled) {
    setenv("PATH", "/usr/bin:/bin", 1);
    const std::string missing = "Claude Code is not installed on this computer.";
    const auto a = call("claude_chat_send", turn(1, "t", "hi", {{"terminalSnapshot", "s"}}));
    EXPECT_EQ(a.value, missing);
    // The failure reaches the page twice, as the call's answer and as the one event on its
    // channel.
    EXPECT_EQ(events(1), std::vector<Json>{Json({{"kind", "error"}, {"message", missing}})});
    // The turn's files are gone with it.
    EXPECT_TRUE(fs::is_empty(home_.path() / "runtime"));
    EXPECT_EQ(call("claude_login", {{"onEvent", tavro::test::channel_arg(2)}}).value, missing);
    EXPECT_EQ(call("claude_logout", Json::object()).value, missing);
    // A missing program is an ordinary result for detection, so it answers null where the other
    // commands answer with the message.
    EXPECT_EQ(call("claude_code_detect", Json::object()).value, nullptr);
    EXPECT_EQ(call("claude_plugins_list", Json::object()).value, missing);
}

TEST_F(FakeClaude, TurnEndings) {
    // The "[login-word]" row guards against reading too much into an error: its text contains
    // "login", yet it must come through unchanged and not become the sign-in message that
    // "[bad-key]" gets.
    struct Case {
        const char* prompt;
        bool ok;
        std::string message;  // the last event's and the rejection's
    } cases[] = {
        {"hello", true, ""},
        {"[bad-key]", false, tavro::claude::auth_required_message()},
        {"[exit-blank]", false, "Claude Code exited unexpectedly."},
        {"[login-word]", false, "Error: the login shell of the MCP server exited"},
        {"[no-result]", false, "Claude Code ended without an answer."},
        {"[noisy]", true, ""},
        {"[leaves-child]", true, ""},
    };
    // Each row gets its own channel, from 11 on, so events(ch) holds that turn alone although the
    // rows share the id "t".
    uint32_t ch = 10;
    for (const auto& c : cases) {
        const auto a = call("claude_chat_send", turn(++ch, "t", c.prompt));
        EXPECT_EQ(a.ok, c.ok) << c.prompt << a.value;
        const auto evs = events(ch);
        ASSERT_FALSE(evs.empty()) << c.prompt;
        if (c.ok) {
            EXPECT_EQ(a.value, nullptr);
            EXPECT_EQ(evs.back()["kind"], "done") << c.prompt;
        } else {
            EXPECT_EQ(a.value, c.message) << c.prompt;
            EXPECT_EQ(evs.back(), Json({{"kind", "error"}, {"message", c.message}})) << c.prompt;
        }
    }
}

TEST_F(FakeClaude, ArgumentsAndWorkingDirectory) {
    const fs::path project = home_.path() / "project";
    fs::create_directories(project);
    // Without this the turn would be refused, as the loop at the end shows for "/", which exists
    // but was never authorized.
    ASSERT_TRUE(app_.registry.authorize_path(project));
    // The prompt looks like an option on purpose. It must arrive as one argument after "--", where
    // a program stops reading options.
    ASSERT_TRUE(call("claude_chat_send", turn(1, "t", "-rf /",
                                              {{"cwd", project.string()},
                                               {"resume", "abc"},
                                               {"model", "sonnet"},
                                               {"appendSystem", ""}}))
                    .ok);
    const std::string log = log_text();
    // The path is made canonical because the program reports its resolved working directory, and
    // the temporary folder may lie behind a link.
    EXPECT_NE(log.find("cwd=" + fs::canonical(project).string() + "\n"), std::string::npos) << log;
    // The value is joined to its option with "=", so a session id can't be taken for an argument
    // of its own.
    EXPECT_NE(log.find("arg=--resume=abc\narg=--mcp-config\n"), std::string::npos) << log;
    // Every turn asks the user through Tavro's MCP server; without a snapshot nothing is
    // allowed ahead.
    EXPECT_NE(log.find("arg=--permission-prompt-tool=mcp__tavro-terminal__permission_prompt\narg="
                       "--model=sonnet\narg=--\narg=-rf /\n"),
              std::string::npos)
        << log;
    // An empty appendSystem counts as not given: the option is left out instead of being passed
    // with an empty value.
    EXPECT_EQ(log.find("append-system"), std::string::npos);
    EXPECT_EQ(log.find("allowedTools"), std::string::npos);
    // MCP tools are offered with their descriptions, not behind the program's tool search.
    EXPECT_NE(log.find("tool-search=false\n"), std::string::npos) << log;

    // A folder outside the workspace, or one that does not exist, starts nothing.
    for (const std::string& cwd : {std::string("/"), (home_.path() / "missing").string()}) {
        // Both folders fail with the same prefix although the reasons differ: one lies outside the
        // authorized folders, the other is missing.
        const auto a = call("claude_chat_send", turn(2, "t", "x", {{"cwd", cwd}}));
        EXPECT_FALSE(a.ok);
        EXPECT_TRUE(a.value.get<std::string>().starts_with("Could not start Claude Code: cwd "))
            << a.value;
    }
}

TEST_F(FakeClaude, EachTurnReadsItsOwnSnapshot) {
    auto first = start("claude_chat_send",
                       turn(1, "a", "[snapshot]", {{"terminalSnapshot", "first-terminal"}}));
    auto second = start("claude_chat_send",
                        turn(2, "b", "[snapshot]", {{"terminalSnapshot", "second-terminal"}}));
    EXPECT_TRUE(first.get().ok);
    EXPECT_TRUE(second.get().ok);
    EXPECT_EQ(events(1).front(), Json({{"kind", "delta"}, {"text", "first-terminal"}}));
    EXPECT_EQ(events(2).front(), Json({{"kind", "delta"}, {"text", "second-terminal"}}));
    // Both folders were private and are gone.
    EXPECT_TRUE(fs::is_empty(home_.path() / "runtime"));
    const std::string log = log_text();
    EXPECT_EQ(std::count(log.begin(), log.end(), 'S') > 0, true);
    // The logged path shows that the snapshot was read from a turn's own folder below
    // turn_files_root.
    EXPECT_NE(log.find("SNAPSHOT " + (home_.path() / "runtime").string() + "/turn-"),
              std::string::npos);
}

TEST_F(FakeClaude, WithoutItsFilesATurnRunsWithoutTheTool) {
    tavro::test::write_file(home_.path() / "not-a-folder", "x");
    // A plain file stands where the root folder should be, so no turn folder can be created below
    // it.
    app_.claude.turn_files_root = home_.path() / "not-a-folder";
    EXPECT_TRUE(call("claude_chat_send", turn(1, "t", "hi", {{"terminalSnapshot", "s"}})).ok);
    // The three options go together: the permission tool belongs to the MCP server, so without a
    // config file for that server, naming the tool would point at nothing. The turn itself still
    // runs to "done".
    EXPECT_EQ(log_text().find("--mcp-config"), std::string::npos) << log_text();
    EXPECT_EQ(log_text().find("--allowedTools"), std::string::npos) << log_text();
    EXPECT_EQ(log_text().find("--permission-prompt-tool"), std::string::npos) << log_text();
    EXPECT_EQ(events(1).back()["kind"], "done");
}

TEST_F(FakeClaude, CancelEndsTheWholeProcessGroup) {
    // Cancelling an id with no turn is no error, so a page may cancel a turn that has just ended.
    EXPECT_EQ(call("claude_chat_cancel", {{"id", "nobody"}}).value, nullptr);
    auto running = start("claude_chat_send", turn(1, "t", "[slow]"));
    // The pid line proves that the program is running; a cancel sent earlier would test a turn
    // that had not started it.
    ASSERT_TRUE(tavro::test::eventually([&] { return slow_pids().size() == 1; }));
    const auto [shell, sleeper] = slow_pids().front();
    EXPECT_EQ(call("claude_chat_cancel", {{"id", "t"}}).value, nullptr);
    ASSERT_EQ(running.wait_for(10s), std::future_status::ready);
    const Answer a = running.get();
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(events(1).back()["kind"], "error");
    // Both pids are checked because stopping the program alone would leave its child running. The
    // check is repeated, since a process can take a moment to disappear after its signal.
    EXPECT_TRUE(tavro::test::eventually([&] {
        return !tavro::test::process_alive(shell) && !tavro::test::process_alive(sleeper);
    }));
}

// A program that takes the stop as the end of its turn (a result, exit 0) still leaves the
// cancelled turn rejected: what the user stopped never reads as done.
TEST_F(FakeClaude, ACancelledTurnRejectsWhenItsProgramEndsWell) {
    auto running = start("claude_chat_send", turn(1, "t", "[ends-on-stop]"));
    ASSERT_TRUE(tavro::test::eventually([&] { return slow_pids().size() == 1; }));
    EXPECT_EQ(call("claude_chat_cancel", {{"id", "t"}}).value, nullptr);
    // The wait is bounded, so a cancel that had no effect shows up as a failed check here and not
    // first as a get that blocks.
    ASSERT_EQ(running.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(running.get().ok);
    EXPECT_EQ(events(1).back()["kind"], "error");
}

TEST_F(FakeClaude, ASecondTurnUnderTheSameIdKeepsItsSlot) {
    auto first = start("claude_chat_send", turn(1, "same", "[short]"));
    // The first turn must hold the id before the second starts, or the two could register in the
    // opposite order.
    ASSERT_TRUE(
        tavro::test::eventually([&] { return log_text().find("[short]") != std::string::npos; }));
    auto second = start("claude_chat_send", turn(2, "same", "[slow]"));
    ASSERT_TRUE(tavro::test::eventually([&] { return slow_pids().size() == 1; }));
    // The first ends while the second runs; the second can still be cancelled.
    EXPECT_TRUE(first.get().ok);
    // This cancel has to find the second turn. Had the first one cleared the slot by id alone when
    // it ended, the cancel would answer null just the same and the second turn would run on.
    EXPECT_EQ(call("claude_chat_cancel", {{"id", "same"}}).value, nullptr);
    ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(second.get().ok);
}

// A page loaded again finds the turns its window left running, and only those.
TEST_F(FakeClaude, RunningTurnsAreListedByWindow) {
    // The label sets this page apart from page_, and the list is kept by that window.
    auto settings = std::make_shared<tavro::test::RecordingPage>("settings");
    auto mine = start("claude_chat_send", turn(1, "main-1", "[slow]"));
    auto theirs = std::async(std::launch::async, [&] {
        return tavro::test::call_command(app_, "claude_chat_send", turn(2, "settings-1", "[slow]"),
                                         settings);
    });
    // Both turns must be running before the lists are read, or a turn could be missing from its
    // list merely because it was late.
    ASSERT_TRUE(tavro::test::eventually([&] { return slow_pids().size() == 2; }));
    EXPECT_EQ(call("claude_chat_list", Json::object()).value, Json::array({"main-1"}));
    EXPECT_EQ(tavro::test::call_command(app_, "claude_chat_list", Json::object(), settings).value,
              Json::array({"settings-1"}));
    EXPECT_EQ(call("claude_chat_cancel", {{"id", "main-1"}}).value, nullptr);
    // The turn leaves the list as soon as the cancel has answered; its own call is collected only
    // further down.
    EXPECT_EQ(call("claude_chat_list", Json::object()).value, Json::array());
    EXPECT_EQ(tavro::test::call_command(app_, "claude_chat_cancel", {{"id", "settings-1"}}).value,
              nullptr);
    EXPECT_FALSE(mine.get().ok);
    EXPECT_FALSE(theirs.get().ok);
    // A turn that ended, or one that never was, has no question waiting.
    EXPECT_EQ(
        call("claude_chat_permission", {{"id", "main-1"}, {"requestId", "1"}, {"allow", true}})
            .value,
        "This permission request is no longer waiting.");
}

TEST_F(FakeClaude, SignInWithACode) {
    EXPECT_EQ(call("claude_login_submit_code", {{"code", "x"}}).value,
              "No sign-in is waiting for a code. Start signing in again.");
    // No sign-in is waiting here either, yet the answer is about the blank code: the text is
    // trimmed and checked before the sign-in is looked up.
    EXPECT_EQ(call("claude_login_submit_code", {{"code", " \n"}}).value,
              "Paste the code from your browser first.");

    auto login = start("claude_login", {{"onEvent", tavro::test::channel_arg(1)}});
    // The address event shows that the sign-in has started, so the codes below have a program to
    // go to.
    ASSERT_TRUE(page_->wait([&] { return !events(1).empty(); }));
    EXPECT_EQ(
        events(1).front(),
        Json({{"kind", "url"},
              {"url",
               "https://claude.ai/oauth/authorize?code=true&client_id=tavro-test&state=st4te"}}));
    // A mistyped code, then the right one, trimmed, each on one line.
    EXPECT_EQ(call("claude_login_submit_code", {{"code", "wrong"}}).value, nullptr);
    EXPECT_EQ(call("claude_login_submit_code", {{"code", "  good#st4te\r\n"}}).value, nullptr);
    const Answer a = login.get();
    EXPECT_TRUE(a.ok) << a.value;
    // The whole list is compared, so the wrong code must not have added an event between the
    // address and "done".
    EXPECT_EQ(events(1), (std::vector<Json>{events(1).front(), Json({{"kind", "done"}})}));
    EXPECT_NE(log_text().find("CODE wrong\nCODE good#st4te\n"), std::string::npos) << log_text();
    EXPECT_EQ(call("claude_login_submit_code", {{"code", "late"}}).value,
              "No sign-in is waiting for a code. Start signing in again.");
}

TEST_F(FakeClaude, SignInFailuresAndAddressesOnBothStreams) {
    setenv("FAKE_CLAUDE_MODE", "url-on-stderr", 1);
    auto login = start("claude_login", {{"onEvent", tavro::test::channel_arg(1)}});
    // One address comes from each output stream, so two events are due before the code is sent.
    ASSERT_TRUE(page_->wait([&] { return events(1).size() == 2; }));
    EXPECT_EQ(call("claude_login_submit_code", {{"code", "fail"}}).value, nullptr);
    const Answer a = login.get();
    EXPECT_FALSE(a.ok);
    // Standard error is kept whole: the second stream's address line comes first.
    EXPECT_EQ(a.value,
              "or https://claude.ai/oauth/authorize?code=true&other=1.\n\n  Couldn't log in: the "
              "code was not accepted");
    const auto evs = events(1);
    ASSERT_EQ(evs.size(), 3u);
    // The streams may be read in either order, so the addresses are compared as a set. The full
    // stop that ends the sentence on standard error is not part of the second address.
    std::set<std::string> urls = {evs[0]["url"], evs[1]["url"]};
    EXPECT_EQ(urls,
              (std::set<std::string>{
                  "https://claude.ai/oauth/authorize?code=true&client_id=tavro-test&state=st4te",
                  "https://claude.ai/oauth/authorize?code=true&other=1"}));
    EXPECT_EQ(evs[2], Json({{"kind", "error"}, {"message", a.value}}));
}

TEST_F(FakeClaude, DetectAndSignOut) {
    const std::string path = std::string(TAVRO_FIXTURES) + "/claude/claude";
    setenv("FAKE_CLAUDE_MODE", "in", 1);
    EXPECT_EQ(call("claude_code_detect", Json::object()).value.dump(),
              Json({{"path", path}, {"loggedIn", true}, {"email", "dev@example.com"}}).dump());
    // Output that can't be read as a status counts as signed out and not as a failure, so both
    // modes give the same answer.
    for (const char* mode : {"out", "garbage"}) {
        setenv("FAKE_CLAUDE_MODE", mode, 1);
        EXPECT_EQ(call("claude_code_detect", Json::object()).value,
                  Json({{"path", path}, {"loggedIn", false}, {"email", nullptr}}));
    }
    setenv("FAKE_CLAUDE_MODE", "ok", 1);
    EXPECT_EQ(call("claude_logout", Json::object()).value, nullptr);
    // With no text from the program, a fixed sentence is shown; the next mode has text of its own,
    // and that is passed on instead.
    setenv("FAKE_CLAUDE_MODE", "fail", 1);
    EXPECT_EQ(call("claude_logout", Json::object()).value, "Sign-out didn't complete.");
    setenv("FAKE_CLAUDE_MODE", "fail-text", 1);
    EXPECT_EQ(call("claude_logout", Json::object()).value, "Could not reach the keychain");
}

TEST_F(FakeClaude, PluginCommands) {
    setenv("FAKE_CLAUDE_MODE", "plugins", 1);
    // Comparing the dumped text also checks the order of the keys, which the page receives as
    // written here.
    EXPECT_EQ(
        call("claude_plugins_list", Json::object()).value.dump(),
        R"([{"id":"fmt@tools","name":"fmt","marketplace":"tools","version":"1.0","scope":"user","enabled":true,"mcpServerCount":1}])");
    setenv("FAKE_CLAUDE_MODE", "marketplaces", 1);
    EXPECT_EQ(call("claude_marketplaces_list", Json::object()).value.dump(),
              R"([{"name":"tools","source":"github","origin":"o/tools"}])");
    setenv("FAKE_CLAUDE_MODE", "bad-json", 1);
    EXPECT_TRUE(call("claude_plugins_list", Json::object())
                    .value.get<std::string>()
                    .starts_with("Couldn't read the plugin list: parse error"));

    struct Failure {
        const char* mode;
        std::string text;
    } failures[] = {
        {"fail-blank", "The claude command failed."},
        {"fail-stdout", "The claude command failed."},
        {"fail-auth", tavro::claude::auth_required_message()},
        {"fail-text", "MCP server files already exists in project config"},
    };
    for (const auto& f : failures) {
        setenv("FAKE_CLAUDE_MODE", f.mode, 1);
        EXPECT_EQ(call("claude_marketplace_remove", {{"name", "tools"}}).value, f.text) << f.mode;
    }

    setenv("FAKE_CLAUDE_MODE", "ok", 1);
    // Empties the log, so the searches below can't match arguments left by earlier calls.
    std::ofstream(log(), std::ios::trunc).close();
    // The flag picks the subcommand, here disable, and the id is trimmed before it is passed after
    // "--".
    EXPECT_EQ(
        call("claude_plugin_set_enabled", {{"plugin", " fmt@tools "}, {"enabled", false}}).value,
        nullptr);
    // The blanks around the source are removed but the one inside stays, and the path remains one
    // argument.
    EXPECT_EQ(call("claude_marketplace_add", {{"source", "  ./-odd path "}}).value, nullptr);
    EXPECT_EQ(
        log_text().find("arg=plugin\narg=disable\narg=--\narg=fmt@tools\n") != std::string::npos,
        true)
        << log_text();
    EXPECT_EQ(
        log_text().find("arg=marketplace\narg=add\narg=--\narg=./-odd path\n") != std::string::npos,
        true)
        << log_text();

    // Checks that start no program.
    std::ofstream(log(), std::ios::trunc).close();
    EXPECT_EQ(call("claude_plugin_set_enabled", {{"plugin", " "}, {"enabled", true}}).value,
              "No plugin specified.");
    // Ids that begin with '-' are refused outright, even though the arguments are also separated
    // by "--".
    EXPECT_EQ(call("claude_plugin_set_enabled", {{"plugin", "--all"}, {"enabled", true}}).value,
              "A plugin id can't begin with '-'.");
    EXPECT_EQ(call("claude_marketplace_add", {{"source", "\t"}}).value,
              "Enter a marketplace URL, GitHub repo, or path.");
    EXPECT_EQ(call("claude_marketplace_remove", {{"name", ""}}).value, "No marketplace specified.");
    EXPECT_EQ(call("claude_marketplace_remove", {{"name", "-x"}}).value,
              "A marketplace name can't begin with '-'.");
    EXPECT_EQ(log_text(), "");
    // The bridge rejects a mistyped argument before the body runs.
    EXPECT_FALSE(call("claude_plugin_set_enabled", {{"plugin", "a"}, {"enabled", "yes"}}).ok);
}

TEST_F(FakeClaude, ConnectorCommands) {
    const fs::path project = home_.path() / "proj";
    fs::create_directories(project);
    ASSERT_TRUE(app_.registry.authorize_path(project));
    const auto add = [&](Json input) {
        return call("claude_mcp_add", {{"input", std::move(input)}});
    };
    // Name and value are both blank here, and the answer is about the name, so the name is checked
    // first.
    EXPECT_EQ(add({{"name", " "}, {"kind", "remote"}, {"value", " "}, {"scope", "user"}}).value,
              "Give the connector a name.");
    EXPECT_EQ(add({{"name", "a"}, {"kind", "remote"}, {"value", " "}, {"scope", "user"}}).value,
              "Enter a URL or command.");
    EXPECT_EQ(add({{"name", "-a"}, {"kind", "remote"}, {"value", "u"}, {"scope", "user"}}).value,
              "A connector name can't begin with '-'.");
    // The command line is split into words before anything is started, so a quote left open is
    // reported by the app itself.
    EXPECT_EQ(
        add({{"name", "a"}, {"kind", "local"}, {"value", "node 'x"}, {"scope", "user"}}).value,
        "The command has an unclosed quote.");
    EXPECT_EQ(log_text(), "");
    EXPECT_FALSE(add({{"name", "a"}, {"kind", "local"}, {"scope", "user"}}).ok);

    // The quotes keep the path with its blank together: the value becomes the two arguments node
    // and /srv/my server.js, with the quotes gone.
    const Json project_server = {{"name", "files"},
                                 {"kind", "local"},
                                 {"value", "node \"/srv/my server.js\""},
                                 {"scope", "project"},
                                 {"cwd", project.string()}};
    // A project's connector waits for the folder's trust; nothing runs meanwhile.
    EXPECT_EQ(add(project_server).value, tavro::plugins::kProjectNotTrusted);
    EXPECT_EQ(log_text(), "");
    // The decision is stored under the canonical path, the same form the program reports as its
    // working directory below.
    ASSERT_TRUE(app_.trust.set(fs::canonical(project), tavro::workspace::TrustDecision::Trusted));
    EXPECT_EQ(add(project_server).value, nullptr);
    EXPECT_NE(log_text().find("cwd=" + fs::canonical(project).string() +
                              "\narg=mcp\narg=add\narg=files\narg=--scope\narg=project\narg=--"
                              "\narg=node\narg=/srv/my server.js\n"),
              std::string::npos)
        << log_text();
    // This folder was never trusted either, but the answer is about reaching it, so a missing
    // folder is reported ahead of the trust question.
    EXPECT_EQ(add({{"name", "f"},
                   {"kind", "local"},
                   {"value", "x"},
                   {"scope", "project"},
                   {"cwd", "/nope"}})
                  .value,
              "Couldn't run the claude command: cwd not accessible: No such file or directory (os "
              "error 2)");
    // Connectors have their own sentence for a failure without text, unlike the general one for
    // marketplaces above.
    setenv("FAKE_CLAUDE_MODE", "fail-blank", 1);
    EXPECT_EQ(
        add({{"name", "f"}, {"kind", "remote"}, {"value", "https://x"}, {"scope", "user"}}).value,
        "Adding the connector failed.");
}

// Cancel only asks the program to stop: the command thread is free at once, even while a
// program that ignores the polite stop still runs, and the turn's own task ends it later.
TEST_F(FakeClaude, CancelNeverHoldsTheCommandThread) {
    // With an hour of grace the app's own kill can't come during the test, so the program stays
    // alive until the test kills it.
    app_.claude.stop_grace = 1h;
    auto running = start("claude_chat_send", turn(1, "t", "[stubborn]"));
    ASSERT_TRUE(tavro::test::eventually([&] { return slow_pids().size() == 1; }));
    const auto [shell, sleeper] = slow_pids().front();
    EXPECT_EQ(call("claude_chat_cancel", {{"id", "t"}}).value, nullptr);
    // The next synchronous command (a keystroke would be one) is answered while the stop is
    // still under way.
    EXPECT_TRUE(call("claude_chat_cancel", {{"id", "t"}}).ok);
    EXPECT_TRUE(call("skills_list", Json::object()).ok);
    // Both processes still run after three answered commands, which shows that none of the
    // commands waited for the stop to finish.
    EXPECT_TRUE(tavro::test::process_alive(shell));
    EXPECT_TRUE(tavro::test::process_alive(sleeper));
    // A wait of zero only asks for the state: the turn's call has not returned, although its
    // cancel was answered.
    EXPECT_EQ(running.wait_for(0s), std::future_status::timeout);
    // A negative pid signals a whole process group. The program leads its own group, so this also
    // ends the process it started, which would otherwise be left behind.
    kill(static_cast<pid_t>(-shell), SIGKILL);
    ASSERT_EQ(running.wait_for(20s), std::future_status::ready);
    EXPECT_FALSE(running.get().ok);

    // After the grace period the program and what it started are killed.
    app_.claude.stop_grace = 50ms;
    auto second = start("claude_chat_send", turn(2, "u", "[stubborn]"));
    ASSERT_TRUE(tavro::test::eventually([&] { return slow_pids().size() == 2; }));
    // The log still holds the first turn's pids, so the wait above is for two entries and the
    // newer one is taken from the back.
    const auto [shell2, sleeper2] = slow_pids().back();
    EXPECT_EQ(call("claude_chat_cancel", {{"id", "u"}}).value, nullptr);
    ASSERT_EQ(second.wait_for(20s), std::future_status::ready);
    EXPECT_FALSE(second.get().ok);
    EXPECT_EQ(events(2).back()["kind"], "error");
    EXPECT_TRUE(tavro::test::eventually([&] {
        return !tavro::test::process_alive(shell2) && !tavro::test::process_alive(sleeper2);
    }));
}

TEST_F(FakeClaude, SignInCanBeCancelledOrReplaced) {
    const std::string cancelled = "Sign-in was cancelled.";
    EXPECT_EQ(call("claude_login_cancel", Json::object()).value, nullptr);  // nothing to end

    auto first = start("claude_login", {{"onEvent", tavro::test::channel_arg(1)}});
    ASSERT_TRUE(page_->wait([&] { return !events(1).empty(); }));
    EXPECT_EQ(call("claude_login_cancel", Json::object()).value, nullptr);
    // The cancel returns without the outcome; the sign-in's own call ends by itself and carries
    // the message.
    ASSERT_EQ(first.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(first.get().value, cancelled);
    EXPECT_EQ(events(1).back(), Json({{"kind", "error"}, {"message", cancelled}}));
    // This code would be accepted by a running sign-in, so the refusal comes from the cancel and
    // not from the code.
    EXPECT_EQ(call("claude_login_submit_code", {{"code", "good#st4te"}}).value,
              "No sign-in is waiting for a code. Start signing in again.");

    // A second sign-in ends the first; the code goes to the second, which completes.
    auto older = start("claude_login", {{"onEvent", tavro::test::channel_arg(2)}});
    ASSERT_TRUE(page_->wait([&] { return !events(2).empty(); }));
    // Started only after the older sign-in has shown its address, so it is certain which of the
    // two replaces the other.
    auto newer = start("claude_login", {{"onEvent", tavro::test::channel_arg(3)}});
    // No cancel was sent here: starting the newer sign-in is what ends the older one, with the
    // same message.
    ASSERT_EQ(older.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(older.get().value, cancelled);
    ASSERT_TRUE(page_->wait([&] { return !events(3).empty(); }));
    EXPECT_EQ(call("claude_login_submit_code", {{"code", "good#st4te"}}).value, nullptr);
    const Answer a = newer.get();
    EXPECT_TRUE(a.ok) << a.value;
    EXPECT_EQ(events(3).back(), Json({{"kind", "done"}}));
}

// A page that goes away takes its turns and its sign-in with it.
TEST_F(FakeClaude, AClosedPageEndsItsTurnsAndSignIn) {
    auto other = std::make_shared<tavro::test::RecordingPage>();
    // Like start, but sent as the other page. The lambda copies the shared pointer, so the page
    // stays alive while its calls run.
    const auto on_other = [&](const std::string& name, Json args) {
        return std::async(std::launch::async, [this, other, name, args] {
            return tavro::test::call_command(app_, name, args, other);
        });
    };
    auto running = on_other("claude_chat_send", turn(1, "t", "[slow]"));
    auto login = on_other("claude_login", {{"onEvent", tavro::test::channel_arg(2)}});
    ASSERT_TRUE(tavro::test::eventually([&] { return slow_pids().size() == 1; }));
    // The turn and the sign-in must both be under way before the page goes, or one of them might
    // never have had anything to end. The one message on channel 2 is the sign-in's address.
    ASSERT_TRUE(other->wait([&] { return other->count(2) == 1; }));
    const auto [shell, sleeper] = slow_pids().front();

    // Nothing is cancelled by a command here; the page is merely marked as gone, and both calls
    // have to end because of that.
    other->gone = true;
    ASSERT_EQ(running.wait_for(20s), std::future_status::ready);
    EXPECT_FALSE(running.get().ok);
    ASSERT_EQ(login.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(login.get().value, "Sign-in was cancelled.");
    EXPECT_TRUE(tavro::test::eventually([&] {
        return !tavro::test::process_alive(shell) && !tavro::test::process_alive(sleeper);
    }));
    // Asked from page_, which is still there: the sign-in slot has been released for the whole
    // app, not just for the page that left.
    EXPECT_EQ(call("claude_login_submit_code", {{"code", "x"}}).value,
              "No sign-in is waiting for a code. Start signing in again.");
}

// A program that never answers is stopped at the run's limit, with a clear answer.
TEST_F(FakeClaude, ShortRunsHaveATimeLimit) {
    // The limit is shared by the whole process, so it has to be put back for the tests that
    // follow.
    tavro::claude::set_run_limit_for_tests(1s);
    // A destructor restores the limit even when an ASSERT leaves the test early. It is declared
    // before the futures, so it runs after they have waited for their calls, and no run loses its
    // short limit midway.
    struct Restore {
        ~Restore() { tavro::claude::set_run_limit_for_tests(std::nullopt); }
    } restore;
    setenv("FAKE_CLAUDE_MODE", "hang", 1);
    const std::vector<std::pair<std::string, Json>> runs = {
        {"claude_code_detect", Json::object()},
        {"claude_logout", Json::object()},
        {"claude_plugins_list", Json::object()},
        {"claude_marketplace_add", {{"source", "o/tools"}}},
        {"claude_mcp_add",
         {{"input",
           {{"name", "n"}, {"kind", "remote"}, {"value", "https://x"}, {"scope", "user"}}}}},
    };
    // The calls start together, so the test waits for about one time limit and not for five in a
    // row.
    std::vector<std::future<Answer>> answers;
    for (const auto& [name, args] : runs) answers.push_back(start(name, args));
    for (size_t i = 0; i < runs.size(); ++i) {
        ASSERT_EQ(answers[i].wait_for(60s), std::future_status::ready) << runs[i].first;
        const Answer a = answers[i].get();
        EXPECT_FALSE(a.ok) << runs[i].first;
        EXPECT_EQ(a.value, "Claude Code didn't respond within 1 second, so it was stopped.")
            << runs[i].first;
    }
    // Every program that hung is gone.
    const std::string log = log_text();
    const std::regex re("HANG ([0-9]+)");
    // The loop checks nothing if the log has no match, so the count is compared with the five
    // runs: each must have started a program that hung.
    size_t hung = 0;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), re); it != std::sregex_iterator();
         ++it, ++hung) {
        EXPECT_FALSE(tavro::test::process_alive(std::stol((*it)[1])));
    }
    EXPECT_EQ(hung, runs.size());
}
