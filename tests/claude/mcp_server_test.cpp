// The embedded terminal MCP server, run by the real node with the script as a turn writes it.
#include <gtest/gtest.h>

#include <map>

#include "base/json.hpp"
#include "modules/claude/turn_files.hpp"
#include "platform/process.hpp"
#include "test_util.hpp"

using tavro::Json;
namespace fs = std::filesystem;

namespace {

struct Session {
    std::map<int, Json> replies;  // by request id
    size_t count = 0;
    int exit_code = -1;
};

// Sends `lines` to a server for `snapshot`, closes its input and collects every reply.
Session run_server(const std::string& snapshot, const std::string& lines, bool with_env = true) {
    tavro::test::TempDir root;
    auto files = tavro::claude::prepare_turn_files(root.path(), snapshot);
    EXPECT_TRUE(files);
    tavro::platform::SpawnOptions o;
    o.program = "/usr/bin/node";
    o.args = {"node", (files->dir() / tavro::claude::kMcpScriptName).string()};
    o.env.emplace_back("TAVRO_TERMINAL_SNAPSHOT",
                       with_env
                           ? std::optional((files->dir() / tavro::claude::kSnapshotName).string())
                           : std::nullopt);
    o.in = tavro::platform::Stdio::Pipe;
    tavro::platform::RunOptions r;
    r.input = lines;
    r.timeout = std::chrono::seconds(30);
    auto ran = tavro::platform::run(std::move(o), r);
    EXPECT_TRUE(ran.ok());
    Session s;
    if (!ran) return s;
    s.exit_code = ran->status.shell_code();
    size_t at = 0;
    while (at < ran->out.size()) {
        const size_t nl = ran->out.find('\n', at);
        const Json reply = Json::parse(ran->out.substr(at, nl - at));
        s.replies[reply["id"].get<int>()] = reply;
        ++s.count;
        at = nl + 1;
    }
    return s;
}

std::string request(int id, const std::string& method, Json params = Json::object()) {
    return Json({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}).dump() +
           "\n";
}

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
        "\n";
    const Session s = run_server("\n\n  $ make\nerror: missing semicolon\n\n", lines);
    EXPECT_EQ(s.exit_code, 0);
    EXPECT_EQ(s.count, 7u);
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
    EXPECT_EQ(s.replies.at(5)["error"].dump(),
              R"({"code":-32602,"message":"Unknown tool: read_file"})");
    EXPECT_EQ(s.replies.at(6)["error"]["message"], "Unknown tool: undefined");
    EXPECT_EQ(s.replies.at(7)["error"].dump(),
              R"({"code":-32601,"message":"Method not found: resources/list"})");
    EXPECT_EQ(s.replies.at(7)["jsonrpc"], "2.0");
}

TEST(TerminalMcpServer, EmptyOrMissingSnapshotGivesTheNote) {
    const std::string note =
        "No terminal output is available right now (no active terminal, it's empty, or it's in "
        "Privacy mode).";
    for (const bool with_env : {true, false}) {
        const Session s =
            run_server(" \n\n", request(1, "tools/call", {{"name", "read_terminal"}}), with_env);
        EXPECT_EQ(s.exit_code, 0);
        ASSERT_EQ(s.count, 1u);
        EXPECT_EQ(s.replies.at(1)["result"]["content"][0]["text"], note);
    }
}
