// Pure parts of the agent commands: sign-in addresses, chat arguments, per-turn files, lookup.
#include <sys/stat.h>

#include <chrono>

#include <gtest/gtest.h>

#include "modules/claude/chat.hpp"
#include "modules/claude/locate.hpp"
#include "modules/claude/login.hpp"
#include "modules/claude/turn_files.hpp"
#include "test_util.hpp"

using namespace tavro::claude;
namespace fs = std::filesystem;

TEST(FindHttpsUrl, Table) {
    struct Case {
        const char* line;
        std::optional<std::string> url;
    } cases[] = {
        {"visit https://claude.ai/oauth/authorize?code=true&x=1 now",
         "https://claude.ai/oauth/authorize?code=true&x=1"},
        {"(see https://example.com/a).", "https://example.com/a"},
        {"at https://example.com/path/.", "https://example.com/path/"},
        {"https://e.com/q?state=ab9", "https://e.com/q?state=ab9"},
        {"tab\thttps://e.com/x\u00a0rest", "https://e.com/x"},
        {"no address: https:// here", std::nullopt},
        {"only punctuation https://...", std::nullopt},
        {"http://insecure.example.com", std::nullopt},
        {"first https://a.io/1 then https://b.io/2", "https://a.io/1"},
    };
    for (const auto& c : cases) EXPECT_EQ(find_https_url(c.line), c.url) << c.line;
}

TEST(ChatArguments, OrderValueSlotsAndThePromptAfterTheEnd) {
    ChatSendArgs a;
    a.prompt = "--help me";
    EXPECT_EQ(chat_arguments(a, std::nullopt, true),
              (std::vector<std::string>{"-p", "--output-format", "stream-json", "--verbose",
                                        "--include-partial-messages", "--", "--help me"}));
    a.resume = "r1";
    a.append_system = "-be brief";
    a.model = "-sonnet";
    EXPECT_EQ(
        chat_arguments(a, McpSetup{"/run/t/terminal-mcp.json", true, true}, true),
        (std::vector<std::string>{
            "-p", "--output-format", "stream-json", "--verbose", "--include-partial-messages",
            "--resume=r1", "--append-system-prompt=-be brief", "--mcp-config",
            "/run/t/terminal-mcp.json",
            "--permission-prompt-tool=mcp__tavro-terminal__permission_prompt", "--allowedTools",
            "mcp__tavro-terminal__read_terminal", "--model=-sonnet", "--", "--help me"}));
    // An empty resume is still passed; empty model and system text leave their flags out.
    // Without a snapshot nothing is allowed ahead.
    a.resume = "";
    a.append_system = "";
    a.model = "";
    EXPECT_EQ(
        chat_arguments(a, McpSetup{"/run/t/terminal-mcp.json", false, true}, true),
        (std::vector<std::string>{
            "-p", "--output-format", "stream-json", "--verbose", "--include-partial-messages",
            "--resume=", "--mcp-config", "/run/t/terminal-mcp.json",
            "--permission-prompt-tool=mcp__tavro-terminal__permission_prompt", "--", "--help me"}));
    // An untrusted folder: the user's own settings and the app's MCP server only, with or
    // without that server.
    EXPECT_EQ(
        chat_arguments(a, McpSetup{"/run/t/terminal-mcp.json", false, true}, false),
        (std::vector<std::string>{
            "-p", "--output-format", "stream-json", "--verbose", "--include-partial-messages",
            "--setting-sources=user", "--strict-mcp-config", "--resume=", "--mcp-config",
            "/run/t/terminal-mcp.json",
            "--permission-prompt-tool=mcp__tavro-terminal__permission_prompt", "--", "--help me"}));
    EXPECT_EQ(chat_arguments(a, std::nullopt, false),
              (std::vector<std::string>{"-p", "--output-format", "stream-json", "--verbose",
                                        "--include-partial-messages", "--setting-sources=user",
                                        "--strict-mcp-config", "--resume=", "--", "--help me"}));
}

TEST(ChatArguments, NoAnswerNoteForSlashCommandsOnly) {
    struct Case {
        const char* prompt;
        const char* note;
    } cases[] = {
        {"/clear", "Claude Code has no answer for /clear in chat; run it in a terminal."},
        {"  /compact keep the plan\n",
         "Claude Code has no answer for /compact in chat; run it in a terminal."},
        {"what does /clear do?", ""},
        {"/", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(no_answer_note(c.prompt), c.note) << c.prompt;
}

TEST(TurnFiles, PrivateFolderRemovedAtTheEnd) {
    tavro::test::TempDir root;
    fs::path dir;
    {
        auto files = prepare_turn_files(root.path() / "runtime", "\n$ make\nerror\n\n",
                                        PermissionEndpoint{"/run/t/permit.sock", "abc123"});
        ASSERT_TRUE(files);
        dir = files->dir();
        struct stat st {};
        ASSERT_EQ(stat(dir.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        for (const char* name : {kMcpScriptName, kSnapshotName, kMcpConfigName}) {
            ASSERT_EQ(stat((dir / name).c_str(), &st), 0) << name;
            EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
        }
        EXPECT_EQ(tavro::test::read_file(dir / kSnapshotName), "\n$ make\nerror\n\n");
        EXPECT_EQ(tavro::test::read_file(files->config()),
                  "{\"mcpServers\":{\"tavro-terminal\":{\"args\":[\"" +
                      (dir / kMcpScriptName).string() +
                      "\"],\"command\":\"node\",\"env\":{\"TAVRO_PERMISSION_SOCKET\":\"/run/t/"
                      "permit.sock\",\"TAVRO_PERMISSION_TOKEN\":\"abc123\","
                      "\"TAVRO_TERMINAL_SNAPSHOT\":\"" +
                      (dir / kSnapshotName).string() + "\"}}}}");
        EXPECT_EQ(tavro::test::read_file(dir / kMcpScriptName), std::string(kTerminalMcpScript));
        // Two turns never share a snapshot; a turn without one has no snapshot file.
        auto other = prepare_turn_files(root.path() / "runtime", std::nullopt);
        ASSERT_TRUE(other);
        EXPECT_NE(other->dir(), dir);
        EXPECT_FALSE(fs::exists(other->dir() / kSnapshotName));
        EXPECT_EQ(tavro::test::read_file(other->config()),
                  "{\"mcpServers\":{\"tavro-terminal\":{\"args\":[\"" +
                      (other->dir() / kMcpScriptName).string() +
                      "\"],\"command\":\"node\",\"env\":{}}}}");
    }
    EXPECT_FALSE(fs::exists(dir));
    // A folder that cannot be made: no files, and nothing left behind.
    tavro::test::write_file(root / "file", "x");
    EXPECT_EQ(prepare_turn_files(root / "file", "s"), nullptr);
}

// What a crashed instance left is swept; what a running turn holds (in this process or
// another) is not.
TEST(TurnFiles, SweepRemovesOnlyFoldersNobodyHolds) {
    tavro::test::TempDir root;
    const auto age = [](const fs::path& p) {
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(2));
    };
    const fs::path stale = root / "turn-Stale1";
    tavro::test::write_file(stale / kSnapshotName, "secret terminal text");
    age(stale);
    const fs::path young = root / "turn-Young1";
    fs::create_directories(young);
    const fs::path other = root / "not-a-turn";
    fs::create_directories(other);
    age(other);
    auto running = prepare_turn_files(root.path(), "live");
    ASSERT_TRUE(running);
    age(running->dir());

    EXPECT_EQ(sweep_turn_files(root.path()), 1u);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(young));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_EQ(tavro::test::read_file(running->dir() / kSnapshotName), "live");
    EXPECT_EQ(sweep_turn_files(root / "missing"), 0u);
}

TEST(FindClaude, LooksWhereDesktopSessionsLeaveOffPath) {
    tavro::test::TempDir home;
    tavro::test::ScopedEnv env;
    env.set("HOME", home.path().string());
    env.set("PATH", "/usr/bin:/bin");
    env.set("npm_config_prefix", std::nullopt);
    env.set("NPM_CONFIG_PREFIX", std::nullopt);
    EXPECT_EQ(find_claude(), std::nullopt);

    // Each place found, from the last searched to the first.
    for (const fs::path& where :
         {home / "prefix/bin", home / ".npm-global/bin", home / ".local/bin"}) {
        if (where == home / "prefix/bin") {
            tavro::test::write_file(home / ".npmrc", "# npm\nprefix = ~/prefix\n");
        }
        tavro::test::write_file(where / "claude", "#!/bin/sh\n", true);
        EXPECT_EQ(find_claude(), where / "claude");
    }
    // PATH wins, and the overlay's PATH wins over the process's.
    tavro::test::write_file(home / "onpath/claude", "#!/bin/sh\n", true);
    tavro::test::write_file(home / "overlay/claude", "#!/bin/sh\n", true);
    setenv("PATH", (home / "onpath").c_str(), 1);
    EXPECT_EQ(find_claude(), home / "onpath/claude");
    env_overlay()["PATH"] = (home / "overlay").string();
    EXPECT_EQ(find_claude(), home / "overlay/claude");
    env_overlay().clear();
    // A file that is not executable does not count.
    chmod((home / "onpath/claude").c_str(), 0644);
    EXPECT_EQ(find_claude(), home / ".local/bin/claude");
}
