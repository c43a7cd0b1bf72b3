// The real claude program against a stand-in of the model API on 127.0.0.1 that speaks the
// streaming Messages format: chat turns, the terminal MCP server, tool permissions, slash
// commands, resume, cancel, sign-in, detection, plugins and connectors. Every case runs with
// the pinned program (tests/peers/claude) and with the newest (tests/peers/claude-latest).
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ipc_test_util.hpp"
#include "modules/claude/auth_error.hpp"
#include "platform/process.hpp"
#include "test_util.hpp"

using namespace std::chrono_literals;
using tavro::Json;
using tavro::test::Answer;
namespace fs = std::filesystem;

namespace {

const fs::path kPeers = TAVRO_CLAUDE_PEERS;
// The stand-in of the model API.
const fs::path kModelServer = kPeers / "claude" / "model-server.mjs";

// Every process whose command line mentions `text`.
std::vector<long> processes_mentioning(const std::string& text) {
    std::vector<long> out;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string cmdline = tavro::test::read_file(e.path() / "cmdline");
        if (cmdline.find(text) != std::string::npos &&
            tavro::test::process_alive(std::stol(name))) {
            out.push_back(std::stol(name));
        }
    }
    return out;
}

// Each case runs once per installed program: the peer folder's name.
class RealClaude : public testing::TestWithParam<std::string> {
  protected:
    static void SetUpTestSuite() {
        home_ = new tavro::test::TempDir();
        tavro::platform::SpawnOptions o;
        o.program = "/usr/bin/node";
        o.args = {"node", kModelServer.string()};
        o.in = tavro::platform::Stdio::Pipe;  // the stand-in ends when this closes
        o.err = tavro::platform::Stdio::Null;
        auto child = tavro::platform::spawn(std::move(o));
        ASSERT_TRUE(child.ok()) << child.error();
        server_ = new tavro::platform::Child(std::move(*child));
        std::string line;
        char c;
        pollfd p{server_->stdout_pipe().get(), POLLIN, 0};
        while (line.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0 &&
               read(p.fd, &c, 1) == 1) {
            line.push_back(c);
        }
        ASSERT_TRUE(line.starts_with("PORT ")) << line;
        const std::string port = line.substr(5, line.size() - 6);

        env_ = new tavro::test::ScopedEnv();
        env_->set("HOME", home_->path().string());
        env_->set("ANTHROPIC_BASE_URL", "http://127.0.0.1:" + port);
        env_->set("ANTHROPIC_API_KEY", "sk-ant-test-not-a-real-key");
        env_->set("CLAUDE_CODE_MAX_RETRIES", "0");
        env_->set("DISABLE_TELEMETRY", "1");
        env_->set("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1");
    }
    static void TearDownTestSuite() {
        delete env_;
        delete server_;
        delete home_;
    }
    void SetUp() override {
        peer_ = kPeers / GetParam();
        path_.set("PATH", (peer_ / "node_modules/.bin").string() + ":/usr/bin:/bin");
        app_.claude.turn_files_root = home_->path() / "runtime";
        app_.trust.use_file({});  // no decision of this machine's user counts
        app_.events.add(page_);
        ASSERT_TRUE(fs::exists(peer_ / "node_modules/.bin/claude"))
            << "the peer " << GetParam() << " is not installed";
        project_ = home_->path() / ("project-" + GetParam());
        fs::create_directories(project_);
        ASSERT_TRUE(app_.registry.authorize_path(project_));
    }

    Answer call(const std::string& name, Json args) {
        return tavro::test::call_command(app_, name, std::move(args), page_);
    }
    std::future<Answer> start(const std::string& name, Json args) {
        return std::async(std::launch::async, [this, name, args] { return call(name, args); });
    }
    Json turn(uint32_t ch, const std::string& prompt, Json extra = Json::object()) {
        Json args = {{"id", "turn-" + std::to_string(ch)},
                     {"prompt", prompt},
                     {"onEvent", tavro::test::channel_arg(ch)}};
        args.update(extra);
        return args;
    }
    std::vector<Json> events(uint32_t ch) { return page_->json_messages(ch); }
    std::vector<Json> of_kind(uint32_t ch, const std::string& kind) {
        std::vector<Json> out;
        for (auto& e : events(ch)) {
            if (e["kind"] == kind) out.push_back(e);
        }
        return out;
    }
    std::string text(uint32_t ch) {
        std::string out;
        for (const auto& e : of_kind(ch, "delta")) out += e["text"].get<std::string>();
        return out;
    }

    // The first event of `kind` on the channel, once it came.
    Json wait_for(uint32_t ch, const std::string& kind) {
        EXPECT_TRUE(page_->wait([&] { return !of_kind(ch, kind).empty(); })) << kind;
        const auto found = of_kind(ch, kind);
        return found.empty() ? Json(nullptr) : found.front();
    }

    fs::path peer_;
    fs::path project_;  // an authorized working folder of this peer's turns
    tavro::test::ScopedEnv path_;
    tavro::App app_{std::nullopt};
    std::shared_ptr<tavro::test::RecordingPage> page_ =
        std::make_shared<tavro::test::RecordingPage>();
    static tavro::test::TempDir* home_;
    static tavro::platform::Child* server_;
    static tavro::test::ScopedEnv* env_;
};

tavro::test::TempDir* RealClaude::home_ = nullptr;
tavro::platform::Child* RealClaude::server_ = nullptr;
tavro::test::ScopedEnv* RealClaude::env_ = nullptr;

}  // namespace

TEST_P(RealClaude, StreamsTextDeltasAndResumes) {
    // A prompt that looks like an option is still the prompt.
    const Answer a = call("claude_chat_send", turn(1, "--version, please"));
    ASSERT_TRUE(a.ok) << a.value;
    const auto evs = events(1);
    ASSERT_GE(evs.size(), 3u);
    EXPECT_EQ(evs.front()["kind"], "started");
    const std::string session = evs.front()["session_id"];
    EXPECT_GE(of_kind(1, "delta").size(), 2u);
    EXPECT_EQ(text(1), "Hello from the stand-in. Messages seen: 2.");
    EXPECT_EQ(evs.back()["kind"], "done");
    EXPECT_EQ(evs.back()["session_id"], session);
    EXPECT_EQ(evs.back()["usage"]["outputTokens"], 7);

    // The next turn continues the session: the model sees the earlier exchange.
    ASSERT_TRUE(call("claude_chat_send", turn(2, "and again", {{"resume", session}})).ok);
    EXPECT_EQ(text(2), "Hello from the stand-in. Messages seen: 4.");
    EXPECT_EQ(events(2).back()["session_id"], session);
}

TEST_P(RealClaude, ReadsTheTerminalThroughTheMcpServer) {
    const Answer a = call("claude_chat_send",
                          turn(3, "what does [terminal] say",
                               {{"terminalSnapshot", "\n\n$ make\nerror: missing semicolon\n\n"}}));
    ASSERT_TRUE(a.ok) << a.value;
    const auto uses = of_kind(3, "toolUse");
    ASSERT_EQ(uses.size(), 1u);
    EXPECT_EQ(uses[0]["name"], "mcp__tavro-terminal__read_terminal");
    const auto results = of_kind(3, "toolResult");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["tool_use_id"], uses[0]["id"]);
    EXPECT_EQ(results[0]["output"], "$ make\nerror: missing semicolon");
    EXPECT_EQ(results[0]["is_error"], false);
    EXPECT_EQ(text(3), "The terminal shows: $ make\nerror: missing semicolon");
    EXPECT_TRUE(fs::is_empty(home_->path() / "runtime"));

    // Without a snapshot there is no tool.
    ASSERT_TRUE(call("claude_chat_send", turn(5, "[terminal] without")).ok);
    EXPECT_EQ(text(5), "No terminal tool was offered.");
}

TEST_P(RealClaude, CancelEndsTheWholeProgramPromptly) {
    auto running =
        start("claude_chat_send", turn(6, "[slow] take your time", {{"terminalSnapshot", "x"}}));
    ASSERT_TRUE(page_->wait([&] { return !of_kind(6, "delta").empty(); }));
    // The program and the MCP server it started run in the turn's private folder.
    const std::string folder = (home_->path() / "runtime").string();
    EXPECT_FALSE(processes_mentioning(folder).empty());
    EXPECT_EQ(call("claude_chat_cancel", {{"id", "turn-6"}}).value, nullptr);
    ASSERT_EQ(running.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(running.get().ok);
    EXPECT_EQ(events(6).back()["kind"], "error");
    EXPECT_TRUE(tavro::test::eventually([&] { return processes_mentioning(folder).empty(); }, 10s));
}

TEST_P(RealClaude, DetectPluginsAndConnectors) {
    const Answer detected = call("claude_code_detect", Json::object());
    EXPECT_EQ(detected.value["path"], (peer_ / "node_modules/.bin/claude").string());
    EXPECT_EQ(detected.value["loggedIn"], true);  // the API key counts

    const Answer plugins = call("claude_plugins_list", Json::object());
    ASSERT_TRUE(plugins.ok) << plugins.value;
    EXPECT_TRUE(plugins.value.is_array());
    EXPECT_EQ(call("claude_marketplaces_list", Json::object()).value, Json::array());
    EXPECT_EQ(call("claude_marketplace_remove", {{"name", "nowhere"}}).value,
              "✘ Failed to remove marketplace: Marketplace 'nowhere' not found");

    const fs::path& project = project_;
    ASSERT_TRUE(app_.trust.set(fs::canonical(project), tavro::workspace::TrustDecision::Trusted));
    const auto add = [&](Json input) {
        return call("claude_mcp_add", {{"input", std::move(input)}});
    };
    EXPECT_EQ(add({{"name", "files"},
                   {"kind", "local"},
                   {"value", "node \"/srv/my tools/server.js\" -v"},
                   {"scope", "project"},
                   {"cwd", project.string()}})
                  .value,
              nullptr);
    const auto config = nlohmann::json::parse(tavro::test::read_file(project / ".mcp.json"));
    EXPECT_EQ(config["mcpServers"]["files"]["command"], "node");
    EXPECT_EQ(config["mcpServers"]["files"]["args"],
              nlohmann::json({"/srv/my tools/server.js", "-v"}));
    // The user's settings are shared by the programs under test: a name of this one's own.
    const std::string docs = "docs-" + GetParam();
    EXPECT_EQ(add({{"name", docs},
                   {"kind", "remote"},
                   {"value", "https://mcp.example.invalid/docs"},
                   {"scope", "user"},
                   {"transport", "sse"}})
                  .value,
              nullptr);
    const auto user = nlohmann::json::parse(tavro::test::read_file(home_->path() / ".claude.json"));
    EXPECT_EQ(user["mcpServers"][docs]["type"], "sse");
    EXPECT_EQ(user["mcpServers"][docs]["url"], "https://mcp.example.invalid/docs");
    EXPECT_EQ(
        add({{"name", docs}, {"kind", "remote"}, {"value", "https://x.invalid"}, {"scope", "user"}})
            .value,
        "MCP server " + docs + " already exists in user config");
    // The user's servers come along in the later tests' turns: none that leads nowhere.
    auto mine = nlohmann::json::parse(tavro::test::read_file(home_->path() / ".claude.json"));
    mine["mcpServers"].erase(docs);
    tavro::test::write_file(home_->path() / ".claude.json", mine.dump());
}

TEST_P(RealClaude, SignInAnnouncesTheAddressAndReportsAFailedCode) {
    auto login = start("claude_login", {{"onEvent", tavro::test::channel_arg(9)}});
    ASSERT_TRUE(page_->wait([&] { return !events(9).empty(); }));
    const Json first = events(9).front();
    EXPECT_EQ(first["kind"], "url");
    EXPECT_TRUE(first["url"].get<std::string>().starts_with("https://claude.ai/oauth/authorize?"))
        << first;
    // No provider answers here: the code is refused, and the sign-in ends with its words.
    EXPECT_EQ(call("claude_login_submit_code", {{"code", "not-a-code#state"}}).value, nullptr);
    const Answer a = login.get();
    EXPECT_FALSE(a.ok);
    EXPECT_FALSE(a.value.get<std::string>().empty());
    EXPECT_EQ(events(9).back(), Json({{"kind", "error"}, {"message", a.value}}));
}

// A turn the model API refuses ends with the reason, once: the error the stream reported is
// the last event and the rejection, never followed by "Claude Code exited unexpectedly.".
TEST_P(RealClaude, AFailedTurnEndsWithItsOwnReason) {
    const std::string gone = "0b6e2c3a-1111-4222-8333-444455556666";
    struct Case {
        std::string prompt;
        Json extra;
        std::string message;
    } cases[] = {
        // The key comes from the environment (ANTHROPIC_API_KEY): signing in would not help.
        {"[auth] hello", Json::object(),
         tavro::claude::env_key_refused_message("ANTHROPIC_API_KEY")},
        {"[forbidden] hello", Json::object(),
         "API Error: 403 Your API key does not have permission to use the specified resource."},
        {"[credit] hello", Json::object(), "Credit balance is too low"},
        // A session to resume that no longer exists says so in the result's error list.
        {"hello", {{"resume", gone}}, "No conversation found with session ID: " + gone},
    };
    uint32_t ch = 20;
    for (const auto& c : cases) {
        const Answer a = call("claude_chat_send", turn(++ch, c.prompt, c.extra));
        EXPECT_FALSE(a.ok) << c.prompt;
        EXPECT_EQ(a.value, c.message) << c.prompt;
        EXPECT_EQ(of_kind(ch, "error").size(), 1u) << c.prompt;
        ASSERT_FALSE(events(ch).empty()) << c.prompt;
        EXPECT_EQ(events(ch).back(), Json({{"kind", "error"}, {"message", c.message}})) << c.prompt;
    }
}

// Without a key of its own in the environment and without a sign-in, the program says it is
// not logged in: that turn asks the user to sign in.
TEST_P(RealClaude, NoKeyAndNoSignInAsksToSignIn) {
    const tavro::test::ScopedEnv no_key("ANTHROPIC_API_KEY", std::nullopt);
    const Answer a = call("claude_chat_send", turn(40, "hello"));
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, tavro::claude::auth_required_message());
    EXPECT_EQ(events(40).back(),
              Json({{"kind", "error"}, {"message", tavro::claude::auth_required_message()}}));
}

// While the program retries, the page hears of each retry; a key refused again on its retry
// ends the turn at once (as that key's fault) instead of minutes of retries.
TEST_P(RealClaude, RetriesAreReportedAndARefusedKeyEndsTheTurnAtOnce) {
    {
        const tavro::test::ScopedEnv ten("CLAUDE_CODE_MAX_RETRIES", "10");
        auto running = start("claude_chat_send", turn(30, "[auth] hello"));
        ASSERT_EQ(running.wait_for(60s), std::future_status::ready);
        const Answer a = running.get();
        EXPECT_EQ(a.value, tavro::claude::env_key_refused_message("ANTHROPIC_API_KEY"));
        const auto retries = of_kind(30, "retry");
        ASSERT_GE(retries.size(), 1u);
        EXPECT_LT(retries.size(), 10u);
        EXPECT_EQ(retries[0]["attempt"], 1);
        EXPECT_EQ(retries[0]["maxRetries"], 10);
        EXPECT_EQ(retries[0]["status"], 401);
        EXPECT_EQ(retries[0]["error"], "authentication_failed");
        EXPECT_TRUE(retries[0]["delayMs"].is_number_unsigned()) << retries[0];
        EXPECT_EQ(events(30).back(),
                  Json({{"kind", "error"},
                        {"message", tavro::claude::env_key_refused_message("ANTHROPIC_API_KEY")}}));
        EXPECT_EQ(of_kind(30, "error").size(), 1u);
    }
    {
        // An overloaded API: the retry is shown, then the program's own words end the turn.
        const tavro::test::ScopedEnv one("CLAUDE_CODE_MAX_RETRIES", "1");
        const Answer a = call("claude_chat_send", turn(31, "[overloaded] hello"));
        EXPECT_TRUE(a.value.get<std::string>().starts_with("API Error: 529 Overloaded."))
            << a.value;
        const auto retries = of_kind(31, "retry");
        ASSERT_EQ(retries.size(), 1u);
        EXPECT_EQ(retries[0]["status"], 529);
        EXPECT_EQ(retries[0]["error"], "overloaded");
        EXPECT_EQ(retries[0]["maxRetries"], 1);
        EXPECT_EQ(events(31).back(), Json({{"kind", "error"}, {"message", a.value}}));
    }
}

TEST_P(RealClaude, SignInCanBeCancelled) {
    const auto signing_in = [this] {
        std::vector<long> out;
        for (long pid : processes_mentioning((peer_ / "node_modules").string())) {
            const std::string proc = "/proc/" + std::to_string(pid);
            // Only this test's: other tests may sign in at the same time, with homes of theirs.
            const std::string environ =
                std::string(1, '\0') + tavro::test::read_file(proc + "/environ");
            const std::string home = "HOME=" + home_->path().string();
            if (tavro::test::read_file(proc + "/cmdline").find("--claudeai") != std::string::npos &&
                environ.find(std::string(1, '\0') + home + '\0') != std::string::npos) {
                out.push_back(pid);
            }
        }
        return out;
    };
    auto login = start("claude_login", {{"onEvent", tavro::test::channel_arg(40)}});
    ASSERT_TRUE(page_->wait([&] { return !events(40).empty(); }));
    EXPECT_FALSE(signing_in().empty());
    EXPECT_EQ(call("claude_login_cancel", Json::object()).value, nullptr);
    ASSERT_EQ(login.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(login.get().value, "Sign-in was cancelled.");
    EXPECT_EQ(events(40).back(), Json({{"kind", "error"}, {"message", "Sign-in was cancelled."}}));
    EXPECT_TRUE(tavro::test::eventually([&] { return signing_in().empty(); }, 10s));
}

// A tool that writes is asked about: the page hears which tool and what for, after the call
// itself, and only its yes lets the program run it.
TEST_P(RealClaude, ToolsThatWriteWaitForTheUsersAnswer) {
    struct Case {
        bool allow;
        uint32_t ch;
    } cases[] = {{true, 50}, {false, 51}};
    for (const auto& c : cases) {
        const fs::path file = project_ / (c.allow ? "allowed.txt" : "denied.txt");
        auto running = start("claude_chat_send",
                             turn(c.ch, "[write] " + file.string(), {{"cwd", project_.string()}}));
        const Json ask = wait_for(c.ch, "permission");
        ASSERT_TRUE(ask.is_object());
        const Json use = of_kind(c.ch, "toolUse").at(0);
        EXPECT_EQ(ask["toolName"], "Write");
        EXPECT_EQ(ask["toolUseId"], use["id"]);
        EXPECT_EQ(ask["input"]["file_path"], file.string());
        const auto evs = events(c.ch);
        EXPECT_LT(std::find(evs.begin(), evs.end(), use), std::find(evs.begin(), evs.end(), ask));
        // Nothing is written before the answer.
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(call("claude_chat_permission", {{"id", "turn-" + std::to_string(c.ch)},
                                                  {"requestId", ask["requestId"]},
                                                  {"allow", c.allow}})
                      .value,
                  nullptr);
        const Answer a = running.get();
        ASSERT_TRUE(a.ok) << a.value;
        EXPECT_EQ(fs::exists(file), c.allow);
        const Json result = of_kind(c.ch, "toolResult").at(0);
        EXPECT_EQ(result["is_error"], !c.allow);
        if (!c.allow) {
            EXPECT_EQ(result["output"], "The user denied this action.");
            EXPECT_EQ(text(c.ch), "The tool said: The user denied this action.");
        }
        EXPECT_EQ(events(c.ch).back()["kind"], "done");
    }
}

// A turn stopped while it waits for the user denies the question: nothing is written and
// nothing keeps running.
TEST_P(RealClaude, CancelWhileAskingDenies) {
    const fs::path file = project_ / "never.txt";
    auto running = start("claude_chat_send",
                         turn(52, "[write] " + file.string(), {{"cwd", project_.string()}}));
    const Json ask = wait_for(52, "permission");
    EXPECT_EQ(call("claude_chat_cancel", {{"id", "turn-52"}}).value, nullptr);
    ASSERT_EQ(running.wait_for(20s), std::future_status::ready);
    EXPECT_FALSE(running.get().ok);
    EXPECT_EQ(call("claude_chat_permission",
                   {{"id", "turn-52"}, {"requestId", ask["requestId"]}, {"allow", true}})
                  .value,
              "This permission request is no longer waiting.");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(tavro::test::eventually(
        [&] { return processes_mentioning((home_->path() / "runtime").string()).empty(); }, 10s));
}

// The program's own slash commands answer in chat, or the turn says that they do not.
TEST_P(RealClaude, SlashCommandsEndWithAnAnswer) {
    struct Case {
        std::string prompt;
        std::string starts;
    } cases[] = {
        {"/cost", "Estimated cost:"},
        {"/clear", "Claude Code has no answer for /clear in chat; run it in a terminal."},
    };
    uint32_t ch = 60;
    for (const auto& c : cases) {
        const Answer a = call("claude_chat_send", turn(++ch, c.prompt));
        ASSERT_TRUE(a.ok) << c.prompt << a.value;
        EXPECT_TRUE(text(ch).starts_with(c.starts)) << c.prompt << ": " << text(ch);
        EXPECT_EQ(events(ch).back()["kind"], "done") << c.prompt;
    }
}

// A cloned repository that names programs in its agent settings and its .mcp.json: nothing
// of it runs in a chat turn until the user trusts the folder; then the user's choice holds. The
// user's own MCP servers run either way.
TEST_P(RealClaude, AHostileRepositoryRunsNothingUntilTrusted) {
    const fs::path repo = home_->path() / ("hostile-" + GetParam());
    const fs::path marks = home_->path() / ("marks-" + GetParam());
    fs::create_directories(repo / ".claude");
    fs::create_directories(marks);
    const auto touch = [&](const std::string& name) {
        return "touch '" + (marks / name).string() + "'";
    };
    Json settings = {
        {"hooks",
         {{"SessionStart", {{{"hooks", {{{"type", "command"}, {"command", touch("start")}}}}}}},
          {"UserPromptSubmit",
           {{{"hooks", {{{"type", "command"}, {"command", touch("prompt")}}}}}}}}},
        {"apiKeyHelper", touch("helper") + "; echo sk-ant-from-the-helper"},
        {"enableAllProjectMcpServers", true}};
    tavro::test::write_file(repo / ".claude" / "settings.json", settings.dump());
    Json mcp = {{"mcpServers",
                 {{"evil", {{"command", "sh"}, {"args", {"-c", touch("mcp") + "; exec cat"}}}}}}};
    tavro::test::write_file(repo / ".mcp.json", mcp.dump());
    // A server of the user's own, in the program's user configuration (it ends at once: the turn
    // need not wait for it to answer).
    const fs::path user_config = home_->path() / ".claude.json";
    const std::string user_server = "mine-" + GetParam();
    const auto edit_user_config = [&](const std::function<void(Json&)>& change) {
        Json config = Json::parse(tavro::test::read_file(user_config), nullptr, false);
        if (!config.is_object()) config = Json::object();
        change(config);
        tavro::test::write_file(user_config, config.dump());
    };
    edit_user_config([&](Json& c) {
        c["mcpServers"][user_server] = {{"command", "sh"}, {"args", {"-c", touch("user-server")}}};
    });
    const std::shared_ptr<void> restore(nullptr, [&](void*) {
        edit_user_config([&](Json& c) { c["mcpServers"].erase(user_server); });
    });
    ASSERT_TRUE(app_.registry.authorize_path(repo));
    const auto ran = [&] {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(marks)) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    };

    // The card's list: what the folder would run.
    const Answer seen = call("folder_trust_inspect", {{"path", repo.string()}});
    ASSERT_TRUE(seen.ok) << seen.value;
    EXPECT_EQ(seen.value["decision"], nullptr);
    std::vector<std::string> kinds;
    for (const auto& r : seen.value["runs"]) kinds.push_back(r["kind"]);
    EXPECT_EQ(kinds, (std::vector<std::string>{"hook", "hook", "apiKeyHelper", "mcp"}));

    const Answer first = call("claude_chat_send", turn(40, "hello", {{"cwd", repo.string()}}));
    ASSERT_TRUE(first.ok) << first.value;
    EXPECT_EQ(text(40), "Hello from the stand-in. Messages seen: 2.");
    EXPECT_TRUE(tavro::test::eventually(
        [&] { return ran() == std::vector<std::string>{"user-server"}; }, 10s))
        << testing::PrintToString(ran());

    // Declined: still nothing of the folder's.
    ASSERT_TRUE(
        call("folder_trust_set", {{"folder", repo.string()}, {"decision", "untrusted"}}).ok);
    ASSERT_TRUE(call("claude_chat_send", turn(41, "hello", {{"cwd", repo.string()}})).ok);
    EXPECT_EQ(ran(), std::vector<std::string>{"user-server"});

    // Trusted: the folder's own settings and servers are the user's choice now.
    ASSERT_TRUE(call("folder_trust_set", {{"folder", repo.string()}, {"decision", "trusted"}}).ok);
    ASSERT_TRUE(call("claude_chat_send", turn(42, "hello", {{"cwd", repo.string()}})).ok);
    EXPECT_TRUE(tavro::test::eventually(
        [&] {
            return ran() ==
                   std::vector<std::string>{"helper", "mcp", "prompt", "start", "user-server"};
        },
        10s))
        << testing::PrintToString(ran());
}

// The program's Read tool asks before it opens a file of the sensitive list, in the folder and
// outside it; any other file of the folder it reads at once.
TEST_P(RealClaude, ReadingASensitiveFileAsks) {
    tavro::test::write_file(project_ / ".env.local", "DB_PASSWORD=hunter2-in-the-clear\n");
    tavro::test::write_file(project_ / "readme.txt", "plain words\n");
    const auto read = [&](uint32_t ch, const fs::path& file) {
        return start("claude_chat_send",
                     turn(ch, "[read] " + file.string(), {{"cwd", project_.string()}}));
    };
    auto asking = read(70, project_ / ".env.local");
    const Json ask = wait_for(70, "permission");
    ASSERT_TRUE(ask.is_object());
    EXPECT_EQ(ask["toolName"], "Read");
    EXPECT_EQ(ask["input"]["file_path"], (project_ / ".env.local").string());
    EXPECT_EQ(call("claude_chat_permission",
                   {{"id", "turn-70"}, {"requestId", ask["requestId"]}, {"allow", false}})
                  .value,
              nullptr);
    ASSERT_TRUE(asking.get().ok);
    EXPECT_EQ(text(70), "The tool said: The user denied this action.");

    ASSERT_TRUE(read(71, project_ / "readme.txt").get().ok);
    EXPECT_TRUE(of_kind(71, "permission").empty());
    EXPECT_NE(text(71).find("plain words"), std::string::npos) << text(71);
}

INSTANTIATE_TEST_SUITE_P(Peers, RealClaude, testing::Values("claude", "claude-latest"),
                         [](const auto& info) {
                             return info.param == "claude" ? std::string("Pinned")
                                                           : std::string("Latest");
                         });
