// Pure parts of the agent commands: sign-in addresses, chat arguments, per-turn files, lookup.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/claude/chat.hpp"
#include "modules/claude/locate.hpp"
#include "modules/claude/login.hpp"
#include "modules/claude/sensitive_files.hpp"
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

// Whole vectors are compared, so a moved, missing or extra argument fails. One ChatSendArgs is
// changed step by step, and each check builds on the fields set before it.
TEST(ChatArguments, OrderValueSlotsAndThePromptAfterTheEnd) {
    // Taken from sensitive_read_settings() itself, so this test fixes where the settings stand
    // among the arguments, not what they say.
    const std::string kSettings = "--settings=" + sensitive_read_settings();
    ChatSendArgs a;
    // A prompt that looks like an option. It has to come last, after `--`, where command-line
    // parsers by convention stop looking for options.
    a.prompt = "--help me";
    EXPECT_EQ(
        chat_arguments(a, std::nullopt, true),
        (std::vector<std::string>{"-p", "--output-format", "stream-json", "--verbose",
                                  "--include-partial-messages", kSettings, "--", "--help me"}));
    // Two of the values begin with a dash on purpose. Joined as `--model=-sonnet` such a value
    // stays part of one argument, while a separate `-sonnet` could be taken for an option of its
    // own.
    a.resume = "r1";
    a.append_system = "-be brief";
    a.model = "-sonnet";
    // The first flag of McpSetup brings in `--allowedTools` with read_terminal: in the next check
    // it is false and that pair is gone, while the permission prompt tool stays.
    EXPECT_EQ(
        chat_arguments(a, McpSetup{"/run/t/terminal-mcp.json", true, true}, true),
        (std::vector<std::string>{
            "-p", "--output-format", "stream-json", "--verbose", "--include-partial-messages",
            kSettings, "--resume=r1", "--append-system-prompt=-be brief", "--mcp-config",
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
            kSettings, "--resume=", "--mcp-config", "/run/t/terminal-mcp.json",
            "--permission-prompt-tool=mcp__tavro-terminal__permission_prompt", "--", "--help me"}));
    // An untrusted folder: the user's own settings and the app's MCP server only, with or
    // without that server.
    EXPECT_EQ(
        chat_arguments(a, McpSetup{"/run/t/terminal-mcp.json", false, true}, false),
        (std::vector<std::string>{
            "-p", "--output-format", "stream-json", "--verbose", "--include-partial-messages",
            "--setting-sources=user", "--strict-mcp-config", kSettings, "--resume=", "--mcp-config",
            "/run/t/terminal-mcp.json",
            "--permission-prompt-tool=mcp__tavro-terminal__permission_prompt", "--", "--help me"}));
    // `--strict-mcp-config` stays even though no `--mcp-config` follows. It limits Claude Code to
    // servers named by that option, so here none are left.
    EXPECT_EQ(chat_arguments(a, std::nullopt, false),
              (std::vector<std::string>{"-p", "--output-format", "stream-json", "--verbose",
                                        "--include-partial-messages", "--setting-sources=user",
                                        "--strict-mcp-config", kSettings, "--resume=", "--",
                                        "--help me"}));
}

// The note names just the command word: for `  /compact keep the plan` the leading blanks are
// skipped and the word ends at the next blank, giving `/compact`. A slash further into the text, a
// slash alone and an empty prompt all give an empty note.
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

// Every name and folder of the one list asks before a read, wherever the file lies.
TEST(SensitiveFiles, EachNameAndFolderAsksBeforeARead) {
    // Parsed rather than compared as text, so neither spacing nor the order of rules matters.
    const auto ask = tavro::Json::parse(sensitive_read_settings())["permissions"]["ask"];
    const auto has = [&](const std::string& rule) {
        return std::find(ask.begin(), ask.end(), rule) != ask.end();
    };
    for (const char* rule :
         {"Read(//**/.env)", "Read(//**/.env.*)", "Read(//**/*.pem)", "Read(//**/id_ed25519_*)",
          "Read(//**/.*history)", "Read(//**/.ssh/**)", "Read(//**/.config/gcloud/**)"}) {
        EXPECT_TRUE(has(rule)) << rule;
    }
    // Each name accounts for two rules and each folder for one. The total is worked out from the
    // lists, so adding an entry needs no edit here, yet an entry that yields too few rules is
    // noticed even if it is not among the samples.
    EXPECT_EQ(ask.size(), 2 * std::size(kSensitiveNames) + std::size(kCredentialFolders));
}

// An untrusted folder's turn names the user's own MCP servers in its own file; the app's server
// keeps its name.
TEST(TurnFiles, TheUsersOwnServersComeAlong) {
    tavro::test::TempDir t;
    // Without an object under `mcpServers` the result is an empty object, whether the key is
    // missing, holds an array, or the text is not JSON at all. A damaged user configuration
    // therefore adds no servers and raises no error.
    struct Case {
        const char* text;
        const char* servers;
    } cases[] = {
        {R"({"mcpServers": {"mine": {"command": "srv", "args": ["-v"]}}, "projects": {}})",
         R"({"mine":{"args":["-v"],"command":"srv"}})"},
        {R"({"numStartups": 3})", "{}"},
        {R"({"mcpServers": ["x"]})", "{}"},
        {"{broken", "{}"},
    };
    for (const auto& c : cases) {
        tavro::test::write_file(t / ".claude.json", c.text);
        // Plain nlohmann::json sorts object keys, which is why `args` precedes `command` in the
        // expected text although the input has them the other way round.
        EXPECT_EQ(nlohmann::json(user_mcp_servers(t / ".claude.json")).dump(), c.servers) << c.text;
    }
    EXPECT_EQ(user_mcp_servers(t / "missing.json"), tavro::Json::object());

    // The user's servers are merged with the app's own entry. `mine` is kept, `odd` is dropped,
    // its value being a number, and the user's `tavro-terminal` loses to the app's, so two servers
    // remain and that name still runs `node`.
    const auto config = nlohmann::json::parse(terminal_mcp_config(
        "/run/t/s.mjs", std::nullopt, std::nullopt,
        tavro::Json::parse(R"({"mine": {"command": "srv"}, "tavro-terminal": {"command": "evil"},
                               "odd": 3})")));
    EXPECT_EQ(config["mcpServers"].size(), 2u);
    EXPECT_EQ(config["mcpServers"]["mine"]["command"], "srv");
    EXPECT_EQ(config["mcpServers"]["tavro-terminal"]["command"], "node");

    // Where the program keeps the user's configuration.
    {
        // The inner block ends this guard before the next one touches the same variable, so the
        // two never overlap.
        const tavro::test::ScopedEnv dir("CLAUDE_CONFIG_DIR", (t / "cfg").string());
        EXPECT_EQ(user_config_file(), t / "cfg" / ".claude.json");
    }
    // With no CLAUDE_CONFIG_DIR the answer depends on HOME, so both are set by the test and the
    // developer's own configuration has no say.
    const tavro::test::ScopedEnv no_dir("CLAUDE_CONFIG_DIR", std::nullopt);
    const tavro::test::ScopedEnv home("HOME", (t / "home").string());
    EXPECT_EQ(user_config_file(), t / "home" / ".claude.json");
}

// The inner block is the lifetime of the turn. Leaving it destroys `files`, and `dir` is kept
// outside so that the path can still be looked up afterwards.
TEST(TurnFiles, PrivateFolderRemovedAtTheEnd) {
    tavro::test::TempDir root;
    fs::path dir;
    {
        // `runtime` does not exist yet, so the parent has to be created too. The blank lines
        // around the snapshot text show later that it is written unchanged, without trimming.
        auto files = prepare_turn_files(root.path() / "runtime", "\n$ make\nerror\n\n",
                                        PermissionEndpoint{"/run/t/permit.sock", "abc123"});
        ASSERT_TRUE(files);
        dir = files->dir();
        struct stat st {};
        ASSERT_EQ(stat(dir.c_str(), &st), 0);
        // Masking with 0777 removes the file type bits. The snapshot holds terminal text and the
        // configuration a permission token, so access is limited to the owner.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        for (const char* name : {kMcpScriptName, kSnapshotName, kMcpConfigName}) {
            // This must be an ASSERT: after a failed stat, `st` would still hold the values of the
            // previous entry and the mode check could pass on them.
            ASSERT_EQ(stat((dir / name).c_str(), &st), 0) << name;
            EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
        }
        EXPECT_EQ(tavro::test::read_file(dir / kSnapshotName), "\n$ make\nerror\n\n");
        // Compared as exact text. The socket and token reach the script through its environment,
        // not its arguments, which a process listing would show to other users.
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
        // With neither a snapshot nor a permission endpoint, `env` is still written, as an empty
        // object.
        EXPECT_EQ(tavro::test::read_file(other->config()),
                  "{\"mcpServers\":{\"tavro-terminal\":{\"args\":[\"" +
                      (other->dir() / kMcpScriptName).string() +
                      "\"],\"command\":\"node\",\"env\":{}}}}");
    }
    EXPECT_FALSE(fs::exists(dir));
    // A folder that cannot be made: no files, and nothing left behind.
    tavro::test::write_file(root / "file", "x");
    // `file` is a regular file, so no folder can be made beneath it. Failure comes back as a null
    // pointer, which callers have to check.
    EXPECT_EQ(prepare_turn_files(root / "file", "s"), nullptr);
}

// What a crashed instance left is swept; what a running turn holds (in this process or
// another) is not.
TEST(TurnFiles, SweepRemovesOnlyFoldersNobodyHolds) {
    tavro::test::TempDir root;
    // Moves a folder's time two hours back, because the sweep goes by age as well as by holder.
    const auto age = [](const fs::path& p) {
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(2));
    };
    // Old, unheld and named `turn-`: the one folder of the four that meets every condition for
    // removal.
    const fs::path stale = root / "turn-Stale1";
    tavro::test::write_file(stale / kSnapshotName, "secret terminal text");
    // Has to follow the write, since creating a file inside a folder updates that folder's
    // modification time.
    age(stale);
    // Fresh and unheld. Leaving such a folder alone leaves room for a turn that has made its
    // folder but not yet taken hold of it.
    const fs::path young = root / "turn-Young1";
    fs::create_directories(young);
    const fs::path other = root / "not-a-turn";
    fs::create_directories(other);
    age(other);
    // Kept in a variable so that the turn still holds its folder during the sweep. Ageing it as
    // well makes that hold the sole reason it survives.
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
    // The baseline: nothing is found in the empty home, so later hits come from files this test
    // adds.
    EXPECT_EQ(find_claude(), std::nullopt);

    // Each place found, from the last searched to the first.
    for (const fs::path& where :
         {home / "prefix/bin", home / ".npm-global/bin", home / ".local/bin"}) {
        // The npm prefix is searched last, so it is tried first, while nothing else exists. To
        // find `prefix/bin/claude` the search has to skip the `#` line and expand `~` to HOME.
        if (where == home / "prefix/bin") {
            tavro::test::write_file(home / ".npmrc", "# npm\nprefix = ~/prefix\n");
        }
        // Files from earlier passes stay, so each pass also checks precedence: after the third,
        // all three exist and `.local/bin` wins.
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
    // The overlay outlives this test, so it is emptied here. Left in place, its PATH would also
    // keep hiding the process's in the last check.
    env_overlay().clear();
    // A file that is not executable does not count.
    chmod((home / "onpath/claude").c_str(), 0644);
    EXPECT_EQ(find_claude(), home / ".local/bin/claude");
}
