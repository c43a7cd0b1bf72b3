// The embedded MCP server, run by the real node with the script as a turn writes it: the
// terminal tool, and the permission tool asking a real permission gate over its socket.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <mutex>

#include "base/json.hpp"
#include "modules/claude/permissions.hpp"
#include "modules/claude/turn_files.hpp"
#include "platform/process.hpp"
#include "test_util.hpp"

using tavro::Json;
using tavro::claude::PermissionGate;
namespace fs = std::filesystem;

namespace {

// What one run of the server left behind. The replies are keyed by id, so two replies with the
// same id would leave one entry in the map but still add two to the count; that is why tests check
// the count as well as the replies.
struct Session {
    std::map<int, Json> replies;  // by request id
    size_t count = 0;
    // Stays -1 when the process could not be run, so a check for 0 cannot pass by default.
    int exit_code = -1;
};

struct ServerSetup {
    std::optional<std::string> snapshot;  // none: the server offers no terminal tool
    PermissionGate* gate = nullptr;       // none: no permission tool
    std::string token_override;           // a wrong token to show the gate
};
// An empty or blank text still counts as a snapshot, which is different from none at all: the
// terminal tool is then offered. The gate is borrowed and must outlive the run.
ServerSetup with_snapshot(std::string text, PermissionGate* gate = nullptr) {
    ServerSetup s;
    s.snapshot = std::move(text);
    s.gate = gate;
    return s;
}
// Leaves the snapshot unset. An empty token_override means the gate's own token is used.
ServerSetup asking(PermissionGate* gate, std::string token_override = {}) {
    ServerSetup s;
    s.gate = gate;
    s.token_override = std::move(token_override);
    return s;
}

// Sends `lines` to a server, closes its input and collects every reply.
Session run_server(const ServerSetup& setup, const std::string& lines) {
    tavro::test::TempDir root;
    std::optional<tavro::claude::PermissionEndpoint> endpoint;
    if (setup.gate) {
        endpoint = tavro::claude::PermissionEndpoint{
            setup.gate->socket(),
            setup.token_override.empty() ? setup.gate->token() : setup.token_override};
    }
    std::optional<std::string_view> snapshot;
    // A view into the caller's setup, which stays alive for the whole call, so no copy is needed.
    if (setup.snapshot) snapshot = *setup.snapshot;
    auto files = tavro::claude::prepare_turn_files(root.path(), snapshot, endpoint);
    EXPECT_TRUE(files);
    tavro::platform::SpawnOptions o;
    o.program = "/usr/bin/node";
    o.args = {"node", (files->dir() / tavro::claude::kMcpScriptName).string()};
    // The environment the configuration names, as the agent passes it on.
    const Json env =
        Json::parse(tavro::test::read_file(files->config()))["mcpServers"]["tavro-terminal"]["env"];
    // A key the configuration leaves out is still added, with no value, so each of the three has
    // an entry whatever the turn offers.
    for (const char* key :
         {"TAVRO_TERMINAL_SNAPSHOT", "TAVRO_PERMISSION_SOCKET", "TAVRO_PERMISSION_TOKEN"}) {
        o.env.emplace_back(
            key, env.contains(key) ? std::optional(env[key].get<std::string>()) : std::nullopt);
    }
    o.in = tavro::platform::Stdio::Pipe;
    tavro::platform::RunOptions r;
    r.input = lines;
    r.timeout = std::chrono::seconds(30);
    auto ran = tavro::platform::run(std::move(o), r);
    EXPECT_TRUE(ran.ok());
    Session s;
    // With no replies in the map, a later replies.at(id) throws, so the test fails instead of
    // reading an empty answer.
    if (!ran) return s;
    s.exit_code = ran->status.shell_code();
    size_t at = 0;
    // Takes the output one line at a time. If the first reply is 10 characters long, nl is 10,
    // substr(0, 10) is parsed and the next search starts at 11.
    while (at < ran->out.size()) {
        const size_t nl = ran->out.find('\n', at);
        const Json reply = Json::parse(ran->out.substr(at, nl - at));
        // The id must be an integer: a reply with a null id, such as an error for unreadable
        // input, would throw here and fail the test.
        s.replies[reply["id"].get<int>()] = reply;
        ++s.count;
        at = nl + 1;
    }
    return s;
}

// One message per line: dump() without indentation escapes newlines inside strings, so the added
// "\n" is the only line break. Without params the request carries an empty object.
std::string request(int id, const std::string& method, Json params = Json::object()) {
    return Json({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}).dump() +
           "\n";
}

// The input is fixed, so tests can compare it with what the page receives and with the
// updatedInput of a yes. The tool_use_id is what a test passes to tool_use_seen.
std::string ask(int id, const std::string& tool, const std::string& tool_use_id) {
    return request(id, "tools/call",
                   {{"name", "permission_prompt"},
                    {"arguments",
                     {{"tool_name", tool},
                      {"input", {{"file_path", "/tmp/x"}, {"content", "hi"}}},
                      {"tool_use_id", tool_use_id}}}});
}

// The decision the agent reads from a permission tool reply.
Json decision(const Session& s, int id) {
    // The decision is JSON inside a text field of the reply, so it needs a second parse.
    return Json::parse(s.replies.at(id)["result"]["content"][0]["text"].get<std::string>());
}

// The page's side of a gate: records the events and answers as `answer` says.
struct Page {
    // Guards events, which the sink fills while the test's thread may be counting them.
    std::mutex mu;
    std::vector<Json> events;
    std::function<std::optional<bool>(const Json&)> answer;  // nothing: leaves it waiting
    // Read without the lock; the tests change it between runs, when no question is under way.
    bool present = true;

    // The sink keeps references to this Page and to the gate, so both must exist for as long as it
    // is called.
    tavro::claude::ChatEventSink sink(PermissionGate& gate) {
        return [this, &gate](const Json& e) {
            {
                // Recorded before the test of present, so a question refused by an absent page is
                // counted too. The lock ends with this block and is not held while the gate is
                // answered.
                std::lock_guard lock(mu);
                events.push_back(e);
            }
            if (!present) return false;
            // The answer is given from inside the sink, before it returns true, so the gate must
            // already know the requestId when it sends the event.
            if (auto allow = answer ? answer(e) : std::nullopt) {
                EXPECT_TRUE(gate.answer(e["requestId"], *allow));
            }
            return true;
        };
    }
    size_t count() {
        std::lock_guard lock(mu);
        return events.size();
    }
};

// The server's own words when it gets no decision from a gate. A gate that refuses by itself gives
// kNobodyAnswered, so the text shows which side denied.
const std::string kNotAsked =
    "Tavro could not ask the user for permission, so the action was not run.";

}  // namespace

TEST(TerminalMcpServer, Protocol) {
    const std::string lines =
        request(1, "initialize", {{"protocolVersion", "2024-11-05"}}) +
        R"({"jsonrpc":"2.0","method":"initialize"})"
        "\n"
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
        "\n"
        "this is not json\n\n   \n[1,2]\n" +
        request(2, "tools/list") + request(3, "ping") +
        request(4, "tools/call", {{"name", "read_terminal"}, {"arguments", Json::object()}}) +
        request(5, "tools/call", {{"name", "read_file"}}) + request(6, "tools/call") +
        request(7, "resources/list") +
        R"({"jsonrpc":"2.0","method":"resources/list"})"
        "\n" +
        R"({"jsonrpc":"2.0","id":null,"method":"ping"})"
        "\n" +
        // Not served without a permission socket.
        ask(8, "Write", "t1");
    // Blank space is trimmed at both ends, including the two spaces before "$ make", while the
    // newline between the two lines stays.
    const Session s =
        run_server(with_snapshot("\n\n  $ make\nerror: missing semicolon\n\n"), lines);
    EXPECT_EQ(s.exit_code, 0);
    // One reply for each of the ids 1 to 8. Messages without an id or with a null one, the broken
    // line, the blank lines and the array get none.
    EXPECT_EQ(s.count, 8u);
    // Comparing the dumped text also pins the order of the keys.
    EXPECT_EQ(
        s.replies.at(1)["result"].dump(),
        R"({"protocolVersion":"2024-11-05","capabilities":{"tools":{}},"serverInfo":{"name":"tavro-terminal","version":"1.0.0"}})");
    const Json& tool = s.replies.at(2)["result"]["tools"][0];
    EXPECT_EQ(s.replies.at(2)["result"]["tools"].size(), 1u);
    EXPECT_EQ(tool["name"], "read_terminal");
    EXPECT_EQ(tool["inputSchema"].dump(),
              R"({"type":"object","properties":{},"additionalProperties":false})");
    EXPECT_NE(tool["description"].get<std::string>().find("terminal"), std::string::npos);
    EXPECT_EQ(s.replies.at(3)["result"], Json::object());
    EXPECT_EQ(s.replies.at(4)["result"].dump(),
              R"({"content":[{"type":"text","text":"$ make\nerror: missing semicolon"}]})");
    // -32602 is JSON-RPC's code for invalid params: tools/call exists but the tool does not. An
    // unknown method gets -32601 instead.
    EXPECT_EQ(s.replies.at(5)["error"].dump(),
              R"({"code":-32602,"message":"Unknown tool: read_file"})");
    // Request 6 has no name in its params, so the script's message shows JavaScript's undefined.
    EXPECT_EQ(s.replies.at(6)["error"]["message"], "Unknown tool: undefined");
    EXPECT_EQ(s.replies.at(7)["error"].dump(),
              R"({"code":-32601,"message":"Method not found: resources/list"})");
    EXPECT_EQ(s.replies.at(7)["jsonrpc"], "2.0");
    EXPECT_EQ(s.replies.at(8)["error"]["message"], "Unknown tool: permission_prompt");
}

TEST(TerminalMcpServer, EmptySnapshotGivesTheNote) {
    const std::string note =
        "No terminal output is available right now (no active terminal, it's empty, or it's in "
        "Privacy mode).";
    // The snapshot is only white space, so nothing is left after trimming, yet the tool is offered
    // and answers with the note, not an error.
    const Session s =
        run_server(with_snapshot(" \n\n"), request(1, "tools/call", {{"name", "read_terminal"}}));
    EXPECT_EQ(s.exit_code, 0);
    ASSERT_EQ(s.count, 1u);
    EXPECT_EQ(s.replies.at(1)["result"]["content"][0]["text"], note);
}

// Without a snapshot the terminal tool is not offered at all.
TEST(TerminalMcpServer, ToolsFollowTheTurn) {
    tavro::test::TempDir dir;
    auto gate = PermissionGate::listen(dir / "permit.sock");
    ASSERT_TRUE(gate);
    // The gate is never started here: listing tools takes just its socket and token, and no
    // question is asked.
    const auto names = [](const Session& s) {
        std::vector<std::string> out;
        for (const auto& t : s.replies.at(1)["result"]["tools"]) out.push_back(t["name"]);
        return out;
    };
    const std::string lines =
        request(1, "tools/list") + request(2, "tools/call", {{"name", "read_terminal"}});
    const Session both = run_server(with_snapshot("s", gate.get()), lines);
    EXPECT_EQ(names(both), (std::vector<std::string>{"read_terminal", "permission_prompt"}));
    const Session asks = run_server(asking(gate.get()), lines);
    EXPECT_EQ(names(asks), std::vector<std::string>{"permission_prompt"});
    EXPECT_EQ(asks.replies.at(2)["error"]["message"], "Unknown tool: read_terminal");
}

// Each question reaches the page as one "permission" event; only the page's yes allows.
TEST(TerminalMcpServer, PermissionQuestionsGoToThePage) {
    tavro::test::TempDir dir;
    auto gate = PermissionGate::listen(dir / "permit.sock");
    ASSERT_TRUE(gate);
    Page page;
    // Gives a plain no for Bash rather than nothing, which would leave that question waiting.
    page.answer = [](const Json& e) -> std::optional<bool> { return e["toolName"] == "Write"; };
    gate->start(page.sink(*gate));
    // A question waits for its tool-use event, so both ids are announced before the server asks.
    gate->tool_use_seen("t1");
    gate->tool_use_seen("t2");
    const Session s = run_server(asking(gate.get()), ask(1, "Write", "t1") + ask(2, "Bash", "t2"));
    EXPECT_EQ(s.exit_code, 0);
    ASSERT_EQ(s.count, 2u);
    EXPECT_EQ(decision(s, 1),
              Json({{"behavior", "allow"},
                    {"updatedInput", {{"file_path", "/tmp/x"}, {"content", "hi"}}}}));
    EXPECT_EQ(decision(s, 2),
              Json({{"behavior", "deny"}, {"message", "The user denied this action."}}));
    ASSERT_EQ(page.count(), 2u);
    // The two questions may reach the page in either order, so the Write event is looked up by
    // name. Its requestId is erased because its value is not known beforehand.
    Json write = page.events[0]["toolName"] == "Write" ? page.events[0] : page.events[1];
    write.erase("requestId");
    EXPECT_EQ(
        write.dump(),
        R"({"kind":"permission","toolName":"Write","input":{"file_path":"/tmp/x","content":"hi"},"toolUseId":"t1"})");
    EXPECT_NE(page.events[0]["requestId"], page.events[1]["requestId"]);
    // Answered once only.
    EXPECT_FALSE(gate->answer(page.events[0]["requestId"], true));
}

// Never a yes without the user: a wrong token, no app, a page that is gone, a turn that ends.
TEST(TerminalMcpServer, PermissionIsDeniedWithoutTheUser) {
    tavro::test::TempDir dir;
    auto gate = PermissionGate::listen(dir / "permit.sock");
    ASSERT_TRUE(gate);
    Page page;
    // The page has no answer function, so a question it takes stays open until the gate is closed.
    gate->start(page.sink(*gate));

    // A server that shows another token is not heard.
    Session s = run_server(asking(gate.get(), "00ff"), ask(1, "Bash", ""));
    EXPECT_EQ(decision(s, 1), Json({{"behavior", "deny"}, {"message", kNotAsked}}));
    EXPECT_EQ(page.count(), 0u);

    // The page is gone: denied at once.
    page.present = false;
    s = run_server(asking(gate.get()), ask(2, "Bash", ""));
    EXPECT_EQ(decision(s, 2),
              Json({{"behavior", "deny"}, {"message", tavro::claude::kNobodyAnswered}}));
    page.present = true;

    // A question waiting when the turn is stopped is denied, and so is every later one.
    auto waiting = std::async(std::launch::async,
                              [&] { return run_server(asking(gate.get()), ask(3, "Bash", "")); });
    // The count is 2 because the question refused by the absent page was recorded as well. Waiting
    // for it makes sure that close() meets an open question and not one still on its way.
    ASSERT_TRUE(tavro::test::eventually([&] { return page.count() == 2; }));
    gate->close();
    s = waiting.get();
    EXPECT_EQ(decision(s, 3),
              Json({{"behavior", "deny"}, {"message", tavro::claude::kNobodyAnswered}}));
    // A closed gate still listens: the denial carries the gate's text, not the one the server uses
    // when it cannot ask.
    s = run_server(asking(gate.get()), ask(4, "Write", ""));
    EXPECT_EQ(decision(s, 4),
              Json({{"behavior", "deny"}, {"message", tavro::claude::kNobodyAnswered}}));

    // No app at all.
    const fs::path socket = gate->socket();
    gate.reset();
    EXPECT_FALSE(fs::exists(socket));
    // This gate just supplies a path and a token. Once it is stopped and its file removed, the
    // server finds nothing to connect to and has to deny by itself.
    auto other = PermissionGate::listen(dir / "other.sock");
    ASSERT_TRUE(other);
    other->stop();
    fs::remove(other->socket());
    s = run_server(asking(other.get()), ask(5, "Write", ""));
    EXPECT_EQ(decision(s, 5), Json({{"behavior", "deny"}, {"message", kNotAsked}}));
}
