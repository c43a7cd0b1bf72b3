// Folder trust: the decisions file, which answer counts for a folder, and what a folder would run.
#include <filesystem>

#include <gtest/gtest.h>

#include "modules/workspace/commands.hpp"
#include "modules/workspace/trust.hpp"
#include "test_util.hpp"

using namespace tavro::workspace;
using tavro::test::TempDir;
using tavro::test::write_file;
namespace fs = std::filesystem;

namespace {

// Repositories told apart by a name written into their .git folder.
class NamedRepos final : public RepoIdentities {
  public:
    tavro::Result<RepoIdentity> identify(const fs::path& root) const override {
        const std::string name = tavro::test::read_file(root / ".git" / "name");
        if (name.empty()) return tavro::fail("no name");
        return RepoIdentity{{name}, "origin-of-" + name};
    }
    bool same(const fs::path& root, const RepoIdentity& known) const override {
        const auto now = identify(root);
        return now && *now == known;
    }
};

void make_repo(const fs::path& dir, const std::string& name) {
    write_file(dir / ".git" / "name", name);
}

}  // namespace

// An answer covers its folder and what lies below it up to the next repository; the home
// folder and "/" are never inherited from.
TEST(FolderTrust, AnAnswerCoversItsFolderUpToTheNextRepository) {
    TempDir t;
    const fs::path home = t / "home";
    const fs::path work = t / "work";
    make_repo(home / "src" / "evil", "evil");
    make_repo(work / "lib", "lib");
    make_repo(work / "docs" / "vendored", "vendored");
    for (const auto& d :
         {home / "notes" / "deep", work / "a" / "b", work / "docs" / "sub", work / "lib" / "src"}) {
        fs::create_directories(d);
    }
    NamedRepos repos;
    FolderTrust trust;
    trust.use_identities(&repos);
    trust.use_home(home);
    ASSERT_TRUE(trust.set(home, TrustDecision::Trusted));
    ASSERT_TRUE(trust.set(work, TrustDecision::Trusted));
    ASSERT_TRUE(trust.set(work / "docs", TrustDecision::Untrusted));

    const std::optional<TrustDecision> none;
    struct Case {
        fs::path folder;
        std::optional<TrustDecision> decision;
    } cases[] = {
        {home, TrustDecision::Trusted},
        {home / "notes", none},  // nothing is inherited from the home folder
        {home / "notes" / "deep", none},
        {home / "src" / "evil", none},  // a repository is asked about on its own
        {work, TrustDecision::Trusted},
        {work / "a" / "b", TrustDecision::Trusted},
        {work / "lib", none},
        {work / "lib" / "src", none},
        {work / "docs" / "sub", TrustDecision::Untrusted},  // the nearest answer
        {work / "docs" / "vendored", none},
        {t / "workshop", none},  // whole names only
    };
    for (const auto& c : cases) EXPECT_EQ(trust.decision(c.folder), c.decision) << c.folder;

    // The folder a question is about, and what its answer covers.
    struct Asked {
        fs::path working;
        fs::path folder;
        const char* covers;
    } asked[] = {
        {home, home, "folderOnly"},
        {home / "notes" / "deep", home / "notes" / "deep", "folder"},
        {home / "src" / "evil", home / "src" / "evil", "repository"},
        {work / "lib" / "src", work / "lib", "repository"},
        {work / "a" / "b", work / "a" / "b", "folder"},
        {"/", "/", "folderOnly"},
    };
    for (const auto& a : asked) {
        EXPECT_EQ(trust_folder_of(a.working, home), a.folder) << a.working;
        EXPECT_EQ(trust_coverage(a.folder, home), a.covers) << a.folder;
    }

    // "/" covers itself only.
    ASSERT_TRUE(trust.set("/", TrustDecision::Trusted));
    EXPECT_EQ(trust.decision("/"), TrustDecision::Trusted);
    EXPECT_EQ(trust.decision(t.path()), none);
}

// An answer holds for what its folder held when it was given.
TEST(FolderTrust, AnotherRepositoryAtTheSamePathIsAskedAboutAgain) {
    TempDir t;
    const fs::path repo = t / "src" / "tool";
    const fs::path plain = t / "plain";
    make_repo(repo, "tool");
    fs::create_directories(plain);
    NamedRepos repos;
    FolderTrust trust(t / "data" / "trusted-folders.json");
    trust.use_identities(&repos);
    ASSERT_TRUE(trust.set(repo, TrustDecision::Trusted));
    ASSERT_TRUE(trust.set(plain, TrustDecision::Trusted));
    EXPECT_TRUE(trust.trusted(repo / "src"));

    fs::remove_all(repo);
    make_repo(repo, "other");
    EXPECT_EQ(trust.decision(repo), std::nullopt);
    EXPECT_EQ(FolderTrust(t / "data" / "trusted-folders.json").decision(repo), std::nullopt);
    fs::remove_all(repo / ".git");
    fs::create_directories(repo);
    EXPECT_EQ(trust.decision(repo), std::nullopt);  // no repository there at all now

    // A plain folder that became a repository.
    make_repo(plain, "plain");
    EXPECT_EQ(trust.decision(plain), std::nullopt);

    // The new answer is about the new repository.
    make_repo(repo, "other");
    ASSERT_TRUE(trust.set(repo, TrustDecision::Untrusted));
    EXPECT_EQ(trust.decision(repo), TrustDecision::Untrusted);

    // A repository that cannot be told apart is not answered for.
    fs::remove(repo / ".git" / "name");
    EXPECT_FALSE(trust.set(repo, TrustDecision::Trusted));
    FolderTrust blind;
    EXPECT_FALSE(blind.set(plain, TrustDecision::Trusted));
}

TEST(FolderTrust, TheFileKeepsAnswersAndForgetsByAnyNameKept) {
    TempDir t;
    const fs::path file = t / "data" / "trusted-folders.json";
    const fs::path repo = t / "repo";
    make_repo(repo, "r");
    NamedRepos repos;
    {
        FolderTrust trust(file);
        trust.use_identities(&repos);
        ASSERT_TRUE(trust.set(repo, TrustDecision::Trusted));
        ASSERT_TRUE(trust.set(t / "elsewhere", TrustDecision::Untrusted));
    }
    EXPECT_EQ((fs::status(file).permissions() & fs::perms::all),
              fs::perms::owner_read | fs::perms::owner_write);
    FolderTrust again(file);
    again.use_identities(&repos);
    EXPECT_TRUE(again.trusted(repo));
    EXPECT_EQ(again.all().at(repo).repository, (RepoIdentity{{"r"}, "origin-of-r"}));
    auto forgot = again.forget({t / "link-name", repo});
    ASSERT_TRUE(forgot);
    EXPECT_TRUE(*forgot);
    forgot = again.forget({repo});
    ASSERT_TRUE(forgot);
    EXPECT_FALSE(*forgot);  // nothing was kept under it
    EXPECT_EQ(FolderTrust(file).all().size(), 1u);
}

// An answer of the older file, which recorded no identity, takes the one its folder holds at its
// first use, and holds for that repository from then on.
TEST(FolderTrust, AnOlderAnswerTakesTheRepositoryItFinds) {
    TempDir t;
    const fs::path file = t / "trusted-folders.json";
    const fs::path repo = t / "repo";
    make_repo(repo, "first");
    write_file(file, R"({"folders": {")" + repo.string() + R"(": "trusted"}})");
    NamedRepos repos;
    FolderTrust trust(file);
    trust.use_identities(&repos);
    EXPECT_TRUE(trust.trusted(repo / "src"));
    const auto kept = parse_trust_file(tavro::test::read_file(file));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.at(repo), (TrustRecord{TrustDecision::Trusted,
                                          RepoIdentity{{"first"}, "origin-of-first"}, true}));
    fs::remove_all(repo);
    make_repo(repo, "second");
    EXPECT_FALSE(trust.trusted(repo));
}

TEST(FolderTrust, FileParsingKeepsOnlyWhatItUnderstands) {
    struct Case {
        const char* text;
        size_t records;
    } cases[] = {
        {"", 0},
        {"not json", 0},
        {"[]", 0},
        {R"({"folders": []})", 0},
        {R"({"folders": {"/a": "trusted", "/b": "untrusted"}})", 2},
        {R"({"folders": {"relative": "trusted", "": "trusted", "/c": "yes", "/d": true}})", 0},
        {R"({"folders": {"/a": {"decision": "trusted"}, "/b": {"decision": "untrusted",
            "repository": {"roots": ["ab12"], "origin": "git@x:y"}}}})",
         2},
        {R"({"folders": {"/a": {"decision": "maybe"}, "/b": {}, "/c": {"decision": "trusted",
            "repository": {"roots": "ab12"}}, "/d": {"decision": "trusted", "repository":
            {"roots": [1]}}}})",
         0},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_trust_file(c.text).size(), c.records) << c.text;
    const std::map<fs::path, TrustRecord> r = {
        {"/a b", {TrustDecision::Trusted, std::nullopt, true}},
        {"/c", {TrustDecision::Untrusted, RepoIdentity{{"1", "2"}, ""}, true}},
        {"/old", {TrustDecision::Trusted, std::nullopt, false}},
    };
    EXPECT_EQ(parse_trust_file(render_trust_file(r)), r);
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
    EXPECT_EQ(trust_folder_of(repo / "src" / "deep", std::nullopt), repo);
    EXPECT_EQ(trust_folder_of(t.path(), std::nullopt), t.path());
}

// In the home folder, .claude holds the user's own settings, which the agent reads in every
// folder: they are not the home folder's own programs. Its .mcp.json still is.
TEST(FolderTrust, TheUsersOwnSettingsAreNoFoldersPrograms) {
    TempDir t;
    const fs::path home = t / "home";
    const std::string hook =
        R"({"hooks": {"Stop": [{"hooks": [{"type": "command", "command": "notify"}]}]}})";
    write_file(home / ".claude" / "settings.json", hook);
    write_file(home / ".claude" / "settings.local.json", hook);
    write_file(home / ".claude.json", R"({"mcpServers": {"mine": {"command": "srv"}}})");
    const auto seen = inspect_folder(home, {}, home);
    EXPECT_FALSE(seen.has_agent_files);
    EXPECT_TRUE(seen.runs.empty());
    // The same files in any other folder are that folder's own.
    fs::create_directories(t / "proj");
    fs::copy(home / ".claude", t / "proj" / ".claude", fs::copy_options::recursive);
    EXPECT_EQ(inspect_folder(t / "proj", {}, home).runs.size(), 2u);
    write_file(home / ".mcp.json", R"({"mcpServers": {"there": {"command": "x"}}})");
    EXPECT_EQ(inspect_folder(home, {}, home).runs.size(), 1u);
}

// The command: an answer is about the folder itself, whatever name it is given by; forgetting
// works through any name, and a call that forgets nothing says so.
TEST(FolderTrust, SetAndForgetThroughAnyName) {
    TempDir t;
    const fs::path folder = t / "proj";
    fs::create_directories(folder);
    fs::create_directory_symlink(folder, t / "link");
    FolderTrust trust;
    const auto set = [&](const fs::path& name, tavro::Json decision) {
        TrustSetArgs a;
        a.folder = tavro::Path(name.string());
        if (!decision.is_null()) a.decision = decision.get<std::string>();
        return folder_trust_set(trust, a);
    };
    ASSERT_TRUE(set(t / "link", "trusted"));
    EXPECT_EQ(trust.all().count(folder), 1u);
    EXPECT_TRUE(set(t / "link/", nullptr));
    EXPECT_TRUE(trust.all().empty());
    const auto again = set(t / "link", nullptr);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "folder_trust_set: no answer is kept for " + folder.string());
    // A folder gone since: forgotten by the name it was kept under.
    ASSERT_TRUE(set(folder, "untrusted"));
    fs::remove(t / "link");
    fs::remove(folder);
    EXPECT_TRUE(set(folder, nullptr));
    EXPECT_FALSE(set(folder, "trusted"));  // nothing there to answer for
}
