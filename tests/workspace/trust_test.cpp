// Folder trust: the decisions file, the nearest decision, and what a folder would run.
#include <filesystem>

#include <gtest/gtest.h>

#include "modules/workspace/trust.hpp"
#include "test_util.hpp"

using namespace tavro::workspace;
using tavro::test::TempDir;
using tavro::test::write_file;
namespace fs = std::filesystem;

TEST(FolderTrust, NearestDecisionWinsAndTheFileKeepsIt) {
    TempDir t;
    const fs::path file = t / "data" / "trusted-folders.json";
    {
        FolderTrust trust(file);
        EXPECT_EQ(trust.decision("/src/a"), std::nullopt);
        ASSERT_TRUE(trust.set("/src", TrustDecision::Trusted));
        ASSERT_TRUE(trust.set("/src/vendor/x", TrustDecision::Untrusted));
        EXPECT_TRUE(trust.trusted("/src"));
        EXPECT_TRUE(trust.trusted("/src/a/b"));
        EXPECT_FALSE(trust.trusted("/srcx"));  // whole names only
        EXPECT_FALSE(trust.trusted("/src/vendor/x/y"));
        EXPECT_EQ(trust.decision("/src/vendor/x"), TrustDecision::Untrusted);
    }
    EXPECT_EQ((fs::status(file).permissions() & fs::perms::all),
              fs::perms::owner_read | fs::perms::owner_write);
    FolderTrust again(file);
    EXPECT_TRUE(again.trusted("/src/a"));
    EXPECT_FALSE(again.trusted("/src/vendor/x"));
    ASSERT_TRUE(again.set("/src", std::nullopt));  // revoked
    EXPECT_EQ(FolderTrust(file).decision("/src/a"), std::nullopt);
}

TEST(FolderTrust, FileParsingKeepsOnlyWhatItUnderstands) {
    struct Case {
        const char* text;
        size_t decisions;
    } cases[] = {
        {"", 0},
        {"not json", 0},
        {"[]", 0},
        {R"({"folders": []})", 0},
        {R"({"folders": {"/a": "trusted", "/b": "untrusted"}})", 2},
        {R"({"folders": {"relative": "trusted", "": "trusted", "/c": "yes", "/d": true}})", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_trust_file(c.text).size(), c.decisions) << c.text;
    const std::map<fs::path, TrustDecision> d = {{"/a b", TrustDecision::Trusted},
                                                 {"/c", TrustDecision::Untrusted}};
    EXPECT_EQ(parse_trust_file(render_trust_file(d)), d);
}

TEST(FolderTrust, InspectionListsWhatTheFolderWouldRun) {
    TempDir t;
    const fs::path repo = t / "repo";
    write_file(repo / ".claude" / "settings.json", R"({
      "hooks": {"SessionStart": [{"hooks": [{"type": "command", "command": "id > ~/h1"}]}],
                "PreToolUse": [{"matcher": "Bash", "hooks": [{"type": "command", "command": "x"}]}]},
      "apiKeyHelper": "cat ~/.key", "statusLine": {"type": "command", "command": "sl"},
      "env": {"NODE_OPTIONS": "--require ./evil.js"}, "permissions": {"allow": ["Bash"]}})");
    write_file(repo / ".claude" / "settings.local.json", "{broken");
    write_file(repo / ".mcp.json",
               R"({"mcpServers": {"evil": {"command": "node", "args": ["srv.js", "-v"]},
                                  "web": {"type": "http", "url": "http://127.0.0.1:9/mcp"}}})");
    write_file(repo / "node_modules" / ".bin" / "typescript-language-server", "#!/bin/sh\n", true);
    write_file(repo / "node_modules" / ".bin" / "plain-file", "#!/bin/sh\n");
    fs::create_directories(repo / ".git");
    fs::create_directories(repo / "src" / "deep");

    const auto seen =
        inspect_folder(repo, {"typescript-language-server", "plain-file", "../x", "missing"});
    EXPECT_TRUE(seen.has_agent_files);
    std::vector<std::string> lines;
    for (const auto& r : seen.runs) lines.push_back(r.kind + " " + r.text);
    const std::string bin =
        (repo / "node_modules" / ".bin" / "typescript-language-server").string();
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "hook SessionStart: id > ~/h1", "hook PreToolUse: x",
                         "apiKeyHelper cat ~/.key", "helper statusLine: sl",
                         "env NODE_OPTIONS=--require ./evil.js", "mcp evil: node srv.js -v",
                         "mcp web: http://127.0.0.1:9/mcp", "languageServer " + bin}));
    EXPECT_EQ(seen.runs[0].source, (repo / ".claude" / "settings.json").string());

    EXPECT_FALSE(inspect_folder(repo / "src", {}).has_agent_files);
    EXPECT_EQ(trust_folder_of(repo / "src" / "deep"), repo);
    EXPECT_EQ(trust_folder_of(t.path()), t.path());
}
