// File listing, fuzzy file search and glob through their commands, and the search commands
// through the dispatcher.
#include "modules/search/commands.hpp"
#include "modules/search/file_index.hpp"

#include <unistd.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ipc_test_util.hpp"
#include "search_test_util.hpp"

namespace stdfs = std::filesystem;
using tavro::Json;
using tavro::test::TempDir;
using tavro::test::write_file;
using tavro::workspace::WorkspaceEnv;

namespace {

const WorkspaceEnv kLocal = WorkspaceEnv::local();

std::vector<std::string> strings(const Json& a) {
    std::vector<std::string> out;
    for (const auto& v : a) out.push_back(v.get<std::string>());
    return out;
}

Json list(const stdfs::path& root, std::optional<uint64_t> limit = {},
          std::optional<uint64_t> depth = {}, bool hidden = false) {
    auto r = tavro::search::fs_list_files(root.string(), limit, depth, kLocal, hidden);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? *r : Json();
}

Json search(const stdfs::path& root, const std::string& q, std::optional<uint64_t> limit = {},
            bool hidden = false) {
    auto r = tavro::search::fs_search(root.string(), q, limit, kLocal, hidden);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? *r : Json();
}

std::vector<std::string> rels(const Json& reply) {
    std::vector<std::string> out;
    for (const auto& h : reply["hits"]) out.push_back(h["rel"]);
    return out;
}

class SearchCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        tavro::test::private_git_config(tmp.path() / "home");
        root = tmp.path() / "build";  // a root named like a skipped folder is walked normally
        for (const char* f : {"README.md", "b/Zeta.ts", "b/alpha.ts", "a/x/deep.md",
                              "a/x/y/z/w/v.md", "node_modules/m/index.js", "Node_Modules/kept.js",
                              "dist", "src/target", ".env", ".config/app.json", "src/app/main.ts",
                              "src/app/index.ts", "src/app/main.test.ts", "Main.ts"})
            write_file(root / f, "x\n");
        ::symlink("b", (root / "link-to-b").c_str());
    }
    TempDir tmp;
    stdfs::path root;
};

TEST_F(SearchCommands, ListFilesSkipsHiddenAndBuildFoldersAndSorts) {
    const Json r = list(root);
    EXPECT_EQ(
        strings(r["files"]),
        (std::vector<std::string>{"a/x/deep.md", "a/x/y/z/w/v.md", "b/alpha.ts", "b/Zeta.ts",
                                  "Main.ts", "Node_Modules/kept.js", "README.md",
                                  "src/app/index.ts", "src/app/main.test.ts", "src/app/main.ts"}));
    EXPECT_EQ(r["truncated"], false);
    const Json hidden = list(root, {}, {}, true);
    EXPECT_EQ(hidden["files"][0], ".config/app.json");
    EXPECT_EQ(hidden["files"][1], ".env");
}

TEST_F(SearchCommands, ListFilesLimitsAndDepth) {
    // A limit reached counts as truncated, even on the last file; 0 acts as 1.
    EXPECT_EQ(list(root, 10)["truncated"], true);
    EXPECT_EQ(list(root, 11)["truncated"], false);
    EXPECT_EQ(list(root, 0)["files"].size(), 1u);
    // Depth 1: only the root's own files; 0 acts as 1; 40 acts as 16.
    EXPECT_EQ(strings(list(root, {}, 1)["files"]),
              (std::vector<std::string>{"Main.ts", "README.md"}));
    EXPECT_EQ(strings(list(root, {}, 0)["files"]),
              (std::vector<std::string>{"Main.ts", "README.md"}));
    EXPECT_EQ(list(root, {}, 3)["files"].size(), 9u);
    stdfs::path deep = root;
    for (int i = 0; i < 20; ++i) deep /= "d";
    write_file(deep / "f", "");
    for (const auto& f : list(root, {}, 40)["files"])
        EXPECT_FALSE(f.get<std::string>().starts_with("d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/"));
    EXPECT_EQ(
        tavro::search::fs_list_files((root / "README.md").string(), {}, {}, kLocal, false).error(),
        "not a directory: " + (root / "README.md").string());
}

TEST_F(SearchCommands, ListFilesHonoursIgnoreFilesOnlyInsideARepository) {
    write_file(root / ".gitignore", "*.md\n");
    write_file(root / ".ignore", "b/\n");
    std::vector<std::string> files = strings(list(root)["files"]);
    EXPECT_NE(std::find(files.begin(), files.end(), "README.md"), files.end());
    EXPECT_EQ(std::find(files.begin(), files.end(), "b/alpha.ts"), files.end());
    tavro::test::git_init(root);
    files = strings(list(root)["files"]);
    EXPECT_EQ(std::find(files.begin(), files.end(), "README.md"), files.end());
}

TEST_F(SearchCommands, EntryCapStopsTheWalk) {
    const stdfs::path big = tmp.path() / "big";
    for (int d = 0; d < 51; ++d)
        for (int f = 0; f < 999; ++f) write_file(big / fmt::format("d{:02}/f{:03}", d, f), "");
    // 1 root + 51 folders + 50,949 files: the cap of 50,000 entries stops the walk.
    const Json r = list(big, 10000, 16);
    EXPECT_EQ(r["files"].size(), 10000u);
    const Json s = search(big, "f999", 5);
    EXPECT_EQ(s["truncated"], true);
    EXPECT_EQ(search(big, "d00/f000")["truncated"], true);
    const Json all = search(big, "!zzz", 0);
    EXPECT_EQ(all["hits"].size(), 0u);
    EXPECT_EQ(all["truncated"], true);
}

TEST_F(SearchCommands, FuzzySearchRules) {
    EXPECT_EQ(rels(search(root, "src main")),
              (std::vector<std::string>{"src/app/main.ts", "src/app/main.test.ts"}));
    for (const auto& r : rels(search(root, "app !test")))
        EXPECT_EQ(r.find("test"), std::string::npos) << r;
    EXPECT_EQ(rels(search(root, "Main")), (std::vector<std::string>{"Main.ts"}));
    // Folders are hits; a link to a folder is not a folder; skipped names stay out.
    const Json b = search(root, "b");
    bool saw_dir = false, saw_link = false;
    for (const auto& h : b["hits"]) {
        EXPECT_NE(h["rel"], "dist");
        if (h["rel"] == "b") saw_dir = h["is_dir"] == true && h["name"] == "b";
        if (h["rel"] == "link-to-b") saw_link = h["is_dir"] == false;
        EXPECT_EQ(h["path"], (root / h["rel"].get<std::string>()).string());
    }
    EXPECT_TRUE(saw_dir);
    EXPECT_TRUE(saw_link);
    // The skip list compares case-sensitively: Node_Modules is entered.
    EXPECT_EQ(rels(search(root, "kept")), (std::vector<std::string>{"Node_Modules/kept.js"}));
    // Hidden entries only on request.
    EXPECT_TRUE(rels(search(root, "env")).empty());
    EXPECT_EQ(rels(search(root, "env", {}, true)), (std::vector<std::string>{".env"}));
    // No terms: everything, shortest first; limit 0 gives nothing.
    const auto all = rels(search(root, "!"));
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front(), "a");
    EXPECT_TRUE(search(root, "!", 0)["hits"].empty());
    // A blank query answers at once, even for a missing root.
    auto blank = tavro::search::fs_search("/no/such/dir", "   ", {}, kLocal, false);
    ASSERT_TRUE(blank);
    EXPECT_EQ(*blank, Json::parse(R"({"hits":[],"truncated":false})"));
    EXPECT_EQ(tavro::search::fs_search("/no/such/dir", "x", {}, kLocal, false).error(),
              "not a directory: /no/such/dir");
}

TEST_F(SearchCommands, GlobRules) {
    auto glob = [&](const std::string& p, std::optional<uint64_t> max = {}) {
        auto r = tavro::search::fs_glob(p, root.string(), max, kLocal);
        EXPECT_TRUE(r) << (r ? "" : r.error());
        return r ? *r : Json();
    };
    std::vector<std::string> md = rels(glob("*.md"));
    std::sort(md.begin(), md.end());
    EXPECT_EQ(md, (std::vector<std::string>{"README.md", "a/x/deep.md", "a/x/y/z/w/v.md"}));
    // No skip list here: a file named dist and node_modules are found; hidden never.
    EXPECT_EQ(rels(glob("dist")), (std::vector<std::string>{"dist"}));
    EXPECT_EQ(rels(glob("node_modules/**")), (std::vector<std::string>{"node_modules/m/index.js"}));
    EXPECT_TRUE(rels(glob("*.json")).empty());
    EXPECT_EQ(glob("*", 2)["hits"].size(), 2u);
    EXPECT_EQ(glob("*", 2)["truncated"], true);
    // A full list stops the walk at the next entry, which makes it truncated.
    EXPECT_EQ(glob("*.md", 3)["truncated"], true);
    EXPECT_EQ(glob("*.md", 4)["truncated"], false);
    EXPECT_EQ(tavro::search::fs_glob("", root.string(), {}, kLocal).error(), "empty pattern");
    EXPECT_EQ(tavro::search::fs_glob("[x", root.string(), {}, kLocal).error(),
              "bad glob: unclosed character class; missing ']'");
    EXPECT_EQ(tavro::search::fs_glob("*", "/no/dir", {}, kLocal).error(),
              "not a directory: /no/dir");
}

TEST(HitPath, LocalAndWslForms) {
    const WorkspaceEnv wsl = WorkspaceEnv::wsl("Ubuntu");
    EXPECT_EQ(tavro::search::hit_path("src/x.ts", "/w/app/src/x.ts", "/w/app", kLocal),
              "/w/app/src/x.ts");
    EXPECT_EQ(
        tavro::search::hit_path("src/x.ts", "\\\\wsl.localhost\\Ubuntu\\home\\u\\app/src/x.ts",
                                "/home/u/app/", wsl),
        "/home/u/app/src/x.ts");
    EXPECT_EQ(tavro::search::hit_path("src/x.ts", "ignored", "/home/u/app", wsl),
              "/home/u/app/src/x.ts");
    EXPECT_EQ(tavro::search::hit_path("", "ignored", "/home/u/app", wsl), "/home/u/app");
}

TEST(SearchDispatch, CommandsRunOffTheSerialThreadWithBothGlobForms) {
    TempDir tmp;
    tavro::test::private_git_config(tmp / "home");
    write_file(tmp / "w/a.ts", "const needle = 1;\n");
    write_file(tmp / "w/b.md", "needle\n");
    tavro::App app(std::nullopt);
    const std::string root = (tmp / "w").string();
    auto answer = tavro::test::call_command(
        app, "fs_grep", Json{{"pattern", "needle"}, {"root", root}, {"glob", "*.ts"}});
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value["hits"].size(), 1u);
    answer = tavro::test::call_command(
        app, "fs_grep",
        Json{{"pattern", "needle"}, {"root", root}, {"glob", Json::array({"*.md", "*.ts"})}});
    EXPECT_EQ(answer.value["hits"].size(), 2u);
    answer = tavro::test::call_command(app, "fs_grep",
                                       Json{{"pattern", "needle"},
                                            {"root", root},
                                            {"glob", nullptr},
                                            {"caseInsensitive", nullptr},
                                            {"maxResults", nullptr}});
    EXPECT_EQ(answer.value["hits"].size(), 2u);
    answer = tavro::test::call_command(app, "fs_grep",
                                       Json{{"pattern", "needle"}, {"root", root}, {"glob", 5}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value,
              "invalid args `glob` for command `fs_grep`: invalid type: integer `5`, expected a "
              "sequence");

    answer = tavro::test::call_command(app, "fs_grep_interactive",
                                       Json{{"pattern", "NEEDLE"}, {"root", root}});
    ASSERT_TRUE(answer.ok);
    EXPECT_TRUE(answer.value["hits"].empty());
    EXPECT_EQ(app.content_search.generation.load(), 1u);
    answer = tavro::test::call_command(app, "fs_search", Json{{"root", root}, {"query", "bmd"}});
    EXPECT_EQ(answer.value["hits"][0]["rel"], "b.md");
    answer = tavro::test::call_command(app, "fs_list_files", Json{{"root", root}});
    EXPECT_EQ(answer.value, Json::parse(R"({"files":["a.ts","b.md"],"truncated":false})"));
    answer = tavro::test::call_command(app, "fs_glob", Json{{"pattern", "*.md"}, {"root", root}});
    EXPECT_EQ(answer.value["hits"][0]["rel"], "b.md");
    answer = tavro::test::call_command(app, "fs_search", Json{{"root", root}});
    EXPECT_EQ(answer.value,
              "invalid args `query` for command `fs_search`: command fs_search missing required "
              "key query");
}

}  // namespace

namespace {

// Moves every modification time an hour back, as for a tree nobody touched lately.
void age(const stdfs::path& root) {
    const auto old = stdfs::file_time_type::clock::now() - std::chrono::hours(1);
    stdfs::last_write_time(root, old);
    for (const auto& e : stdfs::recursive_directory_iterator(root))
        if (!e.is_symlink()) stdfs::last_write_time(e.path(), old);
}

bool lists(const tavro::search::PathList& l, const std::string& rel) {
    for (const auto& i : l.items)
        if (l.rel(i) == rel) return true;
    return false;
}

TEST(SearchCandidates, KeptWhileNothingChangedAndReadAgainAfterAChange) {
    TempDir tmp;
    tavro::test::private_git_config(tmp / "home");
    const stdfs::path root = tmp / "w";
    tavro::test::git_init(root);
    write_file(root / "src/a.ts", "");
    write_file(root / ".gitignore", "*.log\n");
    age(tmp.path());
    tavro::search::clear_search_candidates();
    const auto first = tavro::search::search_candidates(root.string(), false);
    EXPECT_TRUE(lists(*first, "src/a.ts"));
    EXPECT_EQ(tavro::search::search_candidates(root.string(), false).get(), first.get());
    // Another walk setting is another list.
    EXPECT_NE(tavro::search::search_candidates(root.string(), true).get(), first.get());

    // A new file in a folder: the folder changed.
    write_file(root / "src/b.ts", "");
    auto now = tavro::search::search_candidates(root.string(), false);
    EXPECT_TRUE(lists(*now, "src/b.ts"));
    // Just changed: not kept, read again next time.
    EXPECT_NE(tavro::search::search_candidates(root.string(), false).get(), now.get());

    // An ignore file edited in place.
    age(tmp.path());
    now = tavro::search::search_candidates(root.string(), false);
    EXPECT_EQ(tavro::search::search_candidates(root.string(), false).get(), now.get());
    write_file(root / ".gitignore", "*.log\nb.ts\n");
    EXPECT_FALSE(lists(*tavro::search::search_candidates(root.string(), false), "src/b.ts"));

    // The global excludes file appearing.
    age(tmp.path());
    now = tavro::search::search_candidates(root.string(), false);
    EXPECT_EQ(tavro::search::search_candidates(root.string(), false).get(), now.get());
    write_file(tmp / "home/.config/git/ignore", "a.ts\n");
    EXPECT_FALSE(lists(*tavro::search::search_candidates(root.string(), false), "src/a.ts"));
}

}  // namespace
