// Real language servers (from npm in tests/peers/lsp, clangd from Debian) driven through the
// commands the editor uses: initialize, open a file with a planted error, diagnostics, hover,
// completion, and a clean shutdown that leaves no process of the server's group behind.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ipc_test_util.hpp"
#include "lib/app.hpp"
#include "test_util.hpp"

using namespace std::chrono_literals;
using tavro::App;
using tavro::Json;
using namespace tavro::test;
namespace fs = std::filesystem;

namespace {

// Runs one scripted editing session against each language server listed at the end and checks its
// answers. The fixture puts the servers on PATH, the test writes a small project and starts the
// server through an App, and `Client` speaks JSON-RPC with it: `send` passes messages to lsp_send,
// and `wait` reads what arrives on the page's message channel. The order matters: `start` must
// succeed before anything is sent, initialize is answered before the file is opened, and shutdown
// comes before exit. The server's own requests are answered only while a `wait` runs.
const fs::path kPeers = TAVRO_LSP_PEERS;

std::string file_uri(const fs::path& p) {
    return "file://" + p.string();
}

// A small LSP client over lsp_spawn / lsp_send / onMessage, answering the server's requests as
// the editor's transport does.
class Client {
  public:
    // Keeps a reference to the App, which must therefore outlive the client.
    Client(App& app, std::shared_ptr<RecordingPage> page) : app_(app), page_(std::move(page)) {}

    // Starts the server with channel 1 for its messages and channel 2 for its exit report; `wait`
    // and `exit_report` read those same numbers.
    tavro::test::Answer start(const std::string& command, Json args, const fs::path& root) {
        auto a = call_command(app_, "lsp_spawn",
                              Json{{"command", command},
                                   {"args", args},
                                   {"root", root.string()},
                                   {"onMessage", channel_arg(1)},
                                   {"onExit", channel_arg(2)}},
                              page_);
        if (a.ok) {
            // Only a successful start gives an id. The pid is read now because the session can no
            // longer be found by its id once it is released, while the test still needs the pid
            // then.
            id_ = a.value.get<uint32_t>();
            pid_ = app_.lsp.find(id_)->pid();
        }
        return a;
    }

    // Carries no id, so no response is expected.
    void notify(const std::string& method, Json params) {
        send(Json{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
    }

    // The response to a request of ours; fails the test on a time-out.
    Json request(const std::string& method, Json params, std::chrono::seconds limit = 90s) {
        // Ids count up from 1, so each response can be matched to its request.
        const int id = next_++;
        send(Json{
            {"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
        std::optional<Json> got;
        wait(
            [&](const Json& m) {
                // Only a response has our id and no method. Other messages met on the way are
                // passed over, and later waits do not see them again.
                if (m.contains("id") && m["id"] == id && !m.contains("method")) got = m;
                return got.has_value();
            },
            limit);
        EXPECT_TRUE(got) << "no response to " << method;
        // After a time-out the caller gets a null value along with the failed expectation.
        return got.value_or(Json());
    }

    // Waits until `pred` holds for some message from the server.
    bool wait(const std::function<bool(const Json&)>& pred, std::chrono::seconds limit = 90s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            // Waits in short slices, so that the deadline is still checked when the server stays
            // silent.
            page_->wait([&] { return page_->count(1) > seen_; }, 200ms);
            // The page returns the channel's messages from the beginning; `seen_` marks where the
            // unread ones start.
            const auto all = page_->raw_messages(1);
            while (seen_ < all.size()) {
                // Counted as read before it is looked at, so no message is handled twice.
                const Json m = Json::parse(all[seen_++]);
                // A method together with an id makes it a request from the server. It is answered
                // here and never reaches `pred`, since a server may hold back its work until it
                // has the reply.
                if (m.contains("method") && m.contains("id")) {
                    answer_server_request(m);
                    continue;
                }
                // Returns at once and leaves the later messages unread for the next wait.
                if (pred(m)) return true;
            }
        }
        return false;
    }

    Json exit_report() {
        // Gives the report up to 60 seconds; without one the result is a null value.
        page_->wait([&] { return page_->count(2) > 0; }, 60s);
        const auto exits = page_->json_messages(2);
        return exits.empty() ? Json() : exits.front();
    }

    uint32_t id() const { return id_; }
    pid_t pid() const { return pid_; }

  private:
    void send(const Json& m) {
        auto a = call_command(app_, "lsp_send", Json{{"id", id_}, {"message", m.dump()}});
        EXPECT_TRUE(a.ok) << a.value;
    }
    void answer_server_request(const Json& m) {
        Json reply{{"jsonrpc", "2.0"}, {"id", m["id"]}};
        const std::string method = m["method"];
        // The answer must be an array with one entry for each item asked for: three items give
        // [null, null, null], meaning no setting for any of them.
        if (method == "workspace/configuration") {
            Json items = Json::array();
            if (m.contains("params") && m["params"].contains("items")) {
                for (size_t i = 0; i < m["params"]["items"].size(); ++i) items.push_back(nullptr);
            }
            reply["result"] = items;
        } else {
            // null suits requests that only want an acknowledgement, such as registering a
            // capability or creating a progress token.
            reply["result"] = nullptr;
        }
        send(reply);
    }

    App& app_;
    std::shared_ptr<RecordingPage> page_;
    uint32_t id_ = 0;
    pid_t pid_ = 0;
    int next_ = 1;
    // Number of channel 1 messages already read; it only grows.
    size_t seen_ = 0;
};

// One server with its project and the positions to ask about. The cases name the fields they set,
// which must follow the order of declaration here; the rest keep their defaults.
struct ServerCase {
    std::string name{};
    std::string command{};
    Json args{};
    std::string file{};                                          // relative to the root
    std::string language{};                                      // languageId
    std::string text{};                                          // with a planted error
    std::vector<std::pair<std::string, std::string>> project{};  // other files
    Json init_options{};
    bool expect_diagnostics = true;
    // Both positions count from zero, as in the protocol; a position left empty skips its step.
    std::optional<std::pair<int, int>> hover{};       // line, character
    std::optional<std::pair<int, int>> completion{};  // line, character
    std::string completion_label{};                   // an item that must be offered
};

// GoogleTest finds this through the parameter's namespace, so a failure shows the case's name
// instead of its bytes.
void PrintTo(const ServerCase& c, std::ostream* os) {
    *os << c.name;
}

class RealServers : public testing::TestWithParam<ServerCase> {
  protected:
    void SetUp() override {
        // Put in front, so the servers in the peers folder win over system ones, while the old
        // PATH still serves those installed elsewhere.
        const std::string path = (kPeers / "node_modules" / ".bin").string() + ":" + getenv("PATH");
        setenv("PATH", path.c_str(), 1);
        setenv("HOME", home_.path().c_str(), 1);  // servers' caches stay in the test's folder
    }
    // A member, so that the folder outlasts the test body and the App in it.
    TempDir home_;
};

}  // namespace

TEST_P(RealServers, DiagnosticsHoverCompletionAndCleanShutdown) {
    const ServerCase& c = GetParam();
    TempDir dir;
    // Resolved, because diagnostics are matched by comparing the URI text and a server may report
    // the real path.
    const fs::path root = fs::canonical(dir.path());
    // The project is on disk before the server starts, so its configuration files are there when
    // the server first looks.
    for (const auto& [name, content] : c.project) write_file(root / name, content);
    write_file(root / c.file, c.text);

    App app(std::nullopt);
    ASSERT_TRUE(app.registry.authorize_path(root));
    auto detected = call_command(app, "lsp_detect", Json{{"command", c.command}});
    ASSERT_TRUE(detected.value.is_string()) << c.command << " not found";

    auto page = std::make_shared<RecordingPage>();
    Client client(app, page);
    auto started = client.start(c.command, c.args, root);
    ASSERT_TRUE(started.ok) << started.value;

    // Tells the server which process it belongs to, so that it can end when that one is gone.
    const Json host_pid = call_command(app, "lsp_host_pid", Json::object()).value;
    // The extra braces make workspaceFolders an array of one object. Announcing configuration and
    // workDoneProgress invites the very requests that `Client` answers.
    Json init = {
        {"processId", host_pid},
        {"rootUri", file_uri(root)},
        {"workspaceFolders", {{{"uri", file_uri(root)}, {"name", root.filename().string()}}}},
        {"capabilities",
         {{"workspace", {{"configuration", true}, {"workspaceFolders", true}}},
          {"window", {{"workDoneProgress", true}}},
          {"textDocument",
           {{"publishDiagnostics", {{"relatedInformation", true}}},
            {"hover", {{"contentFormat", {"markdown", "plaintext"}}}},
            {"synchronization", {{"didSave", true}}},
            {"completion", {{"completionItem", {{"snippetSupport", false}}}}}}}}}};
    // Left out altogether when the case has none, instead of being sent as null.
    if (!c.init_options.is_null()) init["initializationOptions"] = c.init_options;
    const Json initialized = client.request("initialize", init);
    ASSERT_TRUE(initialized.contains("result")) << initialized.dump();
    EXPECT_TRUE(initialized["result"]["capabilities"].is_object());
    client.notify("initialized", Json::object());

    const std::string uri = file_uri(root / c.file);
    client.notify("textDocument/didOpen",
                  {{"textDocument",
                    {{"uri", uri}, {"languageId", c.language}, {"version", 1}, {"text", c.text}}}});

    if (c.expect_diagnostics) {
        Json diagnostics;
        EXPECT_TRUE(client.wait([&](const Json& m) {
            if (m.value("method", "") != "textDocument/publishDiagnostics") return false;
            // A server may first publish an empty list, or lists for other files; the wait goes on
            // until this file has an entry.
            if (m["params"]["uri"] != uri || m["params"]["diagnostics"].empty()) return false;
            diagnostics = m["params"]["diagnostics"];
            return true;
        })) << "no diagnostics for the planted error";
        EXPECT_FALSE(diagnostics.empty());
    }
    if (c.hover) {
        const Json hover = client.request(
            "textDocument/hover",
            {{"textDocument", {{"uri", uri}}},
             {"position", {{"line", c.hover->first}, {"character", c.hover->second}}}});
        EXPECT_TRUE(hover["result"].is_object()) << hover.dump();
    }
    if (c.completion) {
        const Json completion = client.request(
            "textDocument/completion",
            {{"textDocument", {{"uri", uri}}},
             {"position", {{"line", c.completion->first}, {"character", c.completion->second}}}});
        // The protocol allows either a plain array or an object that holds the array as `items`.
        const Json& r = completion["result"];
        const Json items = r.is_array() ? r : r.value("items", Json::array());
        bool offered = false;
        for (const auto& item : items)
            offered = offered || item.value("label", "") == c.completion_label;
        EXPECT_TRUE(offered) << c.completion_label << " not among " << items.size()
                             << " items: " << completion.dump().substr(0, 2000);
    }

    // By the protocol a server that gets exit without an earlier shutdown ends with code 1, so the
    // 0 expected below needs this order.
    const Json shutdown = client.request("shutdown", nullptr);
    EXPECT_TRUE(shutdown.contains("result")) << shutdown.dump();
    client.notify("exit", nullptr);
    const Json exit = client.exit_report();
    EXPECT_EQ(exit["code"], 0) << exit.dump();
    EXPECT_EQ(exit["reason"], nullptr);
    // The session is released once its threads let go; then nothing of the group is left.
    EXPECT_TRUE(tavro::test::eventually([&] { return group_empty(client.pid()); }))
        << "processes left in the server's group";
    EXPECT_EQ(app.lsp.find(client.id()), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Lsp, RealServers,
    testing::Values(
        ServerCase{
            .name = "typescript",
            .command = "typescript-language-server",
            .args = {"--stdio"},
            .file = "src/main.ts",
            .language = "typescript",
            .text =
                "const count: number = \"three\";\nconst greeting = \"héllo wörld\";\ngreeting.\n",
            .project = {{"package.json", R"({"name":"p","private":true})"},
                        {"tsconfig.json", R"({"compilerOptions":{"strict":true}})"}},
            .init_options = {{"tsserver",
                              {{"path", (kPeers / "node_modules/typescript/lib").string()}}}},
            .hover = std::pair{1, 8},
            .completion = std::pair{2, 9},
            .completion_label = "toUpperCase"},
        ServerCase{.name = "pyright",
                   .command = "pyright-langserver",
                   .args = {"--stdio"},
                   .file = "app.py",
                   .language = "python",
                   .text = "import os\ncount: int = \"three\"\nos.pa\n",
                   .project = {{"pyproject.toml", "[project]\nname = \"p\"\n"}},
                   .hover = std::pair{1, 1},
                   .completion = std::pair{2, 5},
                   .completion_label = "path"},
        ServerCase{.name = "bash",
                   .command = "bash-language-server",
                   .args = {"start"},
                   .file = "run.sh",
                   .language = "shellscript",
                   .text = "#!/bin/bash\ngreet() { echo hi; }\ngre\n",
                   // Its diagnostics come from shellcheck, and in this set-up it answers
                   // completion and symbols with empty lists: the lifecycle is what is checked.
                   .expect_diagnostics = false},
        ServerCase{.name = "clangd",
                   .command = "clangd",
                   .args = Json::array(),
                   .file = "main.c",
                   .language = "c",
                   .text = "#include <string.h>\nint main(void) { return undeclared_name + "
                           "(int)strlen(\"x\"); }\n",
                   .project = {{"compile_flags.txt", "-std=c11\n"}},
                   .hover = std::pair{1, 5}}),
    [](const testing::TestParamInfo<ServerCase>& info) { return info.param.name; });
