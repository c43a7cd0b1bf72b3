// File listing, fuzzy file search and glob through their commands, and the search commands
// through the dispatcher.
#include "modules/search/commands.hpp"
#include "modules/search/file_index.hpp"
#include "modules/search/walker.hpp"

#include <unistd.h>

#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ipc_test_util.hpp"
#include "search_test_util.hpp"

namespace stdfs = std::filesystem;
using tavro::Json;
using namespace tavro::test;
using tavro::workspace::WorkspaceEnv;

namespace {

const WorkspaceEnv kLocal = WorkspaceEnv::local();

// Turns a JSON array of strings into a vector, keeping the order, so that tests which compare
// whole vectors check the order of the reply too.
std::vector<std::string> strings(const Json& a) {
    std::vector<std::string> out;
    for (const auto& v : a) out.push_back(v.get<std::string>());
    return out;
}

// Asks for the listing and records a failure instead of stopping, because gtest's ASSERT macros
// only compile in functions that return void. A failed command gives the caller a default Json, so
// its own checks run against that.
Json list(const stdfs::path& root, std::optional<uint64_t> limit = {},
          std::optional<uint64_t> depth = {}, bool hidden = false) {
    auto r = tavro::search::fs_list_files({{root.string(), kLocal, hidden}, limit, depth});
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? *r : Json();
}

Json search(const stdfs::path& root, const std::string& q, std::optional<uint64_t> limit = {},
            bool hidden = false) {
    auto r = tavro::search::fs_search({{root.string(), kLocal, hidden}, q, limit});
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? *r : Json();
}

// Keeps the hits in reply order, which for the fuzzy search is the ranking. Tests that care only
// about which entries were found sort the result first.
std::vector<std::string> rels(const Json& reply) {
    std::vector<std::string> out;
    for (const auto& h : reply["hits"]) out.push_back(h["rel"]);
    return out;
}

// Builds one small tree per test, in which nearly each name is there for a rule: `dist` and
// `src/target` are plain files with skipped names, `Node_Modules` differs from `node_modules` only
// in case, and `b/Zeta.ts` beside `b/alpha.ts` shows whether sorting looks at case. Adding a file
// here changes the counts the listing tests expect.
class SearchCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        root = tmp.path() / "build";  // a root named like a skipped folder is walked normally
        for (const char* f : {"README.md", "b/Zeta.ts", "b/alpha.ts", "a/x/deep.md",
                              "a/x/y/z/w/v.md", "node_modules/m/index.js", "Node_Modules/kept.js",
                              "dist", "src/target", ".env", ".config/app.json", "src/app/main.ts",
                              "src/app/index.ts", "src/app/main.test.ts", "Main.ts"})
            write_file(root / f, "x\n");
        ::symlink("b", (root / "link-to-b").c_str());
    }
    PrivateGitTemp tmp;
    stdfs::path root;
};

TEST_F(SearchCommands, ListFilesSkipsHiddenAndBuildFoldersAndSorts) {
    // No ignore file here: the built-in names are left out, and the reply says which.
    const Json r = list(root);
    // Ten files remain of the fifteen written: `node_modules/m/index.js`, the files `dist` and
    // `src/target`, and the two hidden ones are gone. The order ignores case, so `alpha` comes
    // before `Zeta` and `Main.ts` before `Node_Modules`. The link `link-to-b` is not listed, nor
    // are files through it.
    EXPECT_EQ(
        strings(r["files"]),
        (std::vector<std::string>{"a/x/deep.md", "a/x/y/z/w/v.md", "b/alpha.ts", "b/Zeta.ts",
                                  "Main.ts", "Node_Modules/kept.js", "README.md",
                                  "src/app/index.ts", "src/app/main.test.ts", "src/app/main.ts"}));
    EXPECT_EQ(r["truncated"], false);
    // The names do not come in path order, which would put `dist` first; the cases of BuiltInNames
    // expect the same sequence with `build` after them. `build` is missing here because the root's
    // own name does not count as skipped.
    EXPECT_EQ(strings(r["skipped"]), (std::vector<std::string>{"node_modules", "target", "dist"}));
    const Json hidden = list(root, {}, {}, true);
    EXPECT_EQ(hidden["files"][0], ".config/app.json");
    EXPECT_EQ(hidden["files"][1], ".env");
}

TEST_F(SearchCommands, ListFilesLimitsAndDepth) {
    // A limit reached counts as truncated, even on the last file; 0 acts as 1.
    EXPECT_EQ(list(root, 10)["truncated"], true);
    // Ten files are listed in this tree, so a limit of 10 is filled by the last one, while 11 is
    // never reached.
    EXPECT_EQ(list(root, 11)["truncated"], false);
    EXPECT_EQ(list(root, 0)["files"].size(), 1u);
    // Depth 1: only the root's own files; 0 acts as 1; 40 acts as 16.
    EXPECT_EQ(strings(list(root, {}, 1)["files"]),
              (std::vector<std::string>{"Main.ts", "README.md"}));
    EXPECT_EQ(strings(list(root, {}, 0)["files"]),
              (std::vector<std::string>{"Main.ts", "README.md"}));
    // Depth counts the names in a path: `src/app/main.ts` has three and stays, and only
    // `a/x/y/z/w/v.md` with six is cut, which leaves nine of the ten.
    EXPECT_EQ(list(root, {}, 3)["files"].size(), 9u);
    // The file `f` ends up 21 names down. If a depth of 40 were taken as given, it would be listed
    // and its path would begin with the sixteen `d/` checked below.
    stdfs::path deep = root;
    for (int i = 0; i < 20; ++i) deep /= "d";
    write_file(deep / "f", "");
    for (const auto& f : list(root, {}, 40)["files"])
        EXPECT_FALSE(f.get<std::string>().starts_with("d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/"));
    EXPECT_EQ(tavro::search::fs_list_files({{(root / "README.md").string(), kLocal, false}, {}, {}})
                  .error(),
              "not a directory: " + (root / "README.md").string());
}

// Outside a repository `.gitignore` has no effect, so README.md is listed, while `.ignore` already
// hides `b/`. The first listing must therefore come before git_init, after which the same `*.md`
// line takes effect.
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

// Caps made small for the test, so that a tree of a few hundred entries is "large".
struct SmallCaps {
    // The caps are set for the whole process, not for one query, hence the guard object. A cap of
    // 0 does not mean an empty list: with SmallCaps(100) the index cap is 0, and the fuzzy search
    // still holds the whole tree.
    explicit SmallCaps(size_t listing, size_t index = 0) {
        tavro::search::set_walk_entry_cap(listing);
        tavro::search::set_search_index_cap(index);
        // Lists are kept between queries, so one built under the earlier caps has to go before the
        // new caps can show.
        tavro::search::clear_search_candidates();
    }
    ~SmallCaps() {
        // The constructor leaves the number of watches alone, but a test may lower it while the
        // guard lives, so it is put back here together with the caps. Without that, later tests
        // would run with the lowered number.
        tavro::search::set_search_index_watches(SIZE_MAX);
        tavro::search::set_walk_entry_cap(0);
        tavro::search::set_search_index_cap(0);
        tavro::search::clear_search_candidates();
    }
};

TEST_F(SearchCommands, FuzzySearchRanksEveryEntryPastTheListingCap) {
    const stdfs::path big = tmp.path() / "big";
    for (int d = 0; d < 3; ++d)
        for (int f = 0; f < 50; ++f) write_file(big / fmt::format("d{}/f{:02}.c", d, f), "");
    write_file(big / "zz/page_alloc.c", "");  // last in walk order, past 100 entries
    SmallCaps caps(100);
    // The listing stops at its cap, and says so.
    const Json l = list(big, 10000, 16);
    EXPECT_EQ(l["truncated"], true);
    // Folders use up the cap as well as files, so a walk stopped at 100 entries gives fewer than
    // 100 files.
    EXPECT_LT(l["files"].size(), 100u);
    // The fuzzy search ranks every entry: the file past the cap is found, ranked first, and
    // nothing is said to be partial.
    const Json s = search(big, "page_alloc");
    ASSERT_FALSE(s["hits"].empty());
    EXPECT_EQ(s["hits"][0]["rel"], "zz/page_alloc.c");
    EXPECT_EQ(s["truncated"], false);
    // A query with only a negated term matches each entry that lacks it, which makes `!zzz` a way
    // to ask for everything. The sum is the folder `zz`, the folders d0 to d2, their 3 * 50 files
    // and `page_alloc.c`: 155 entries, below the limit of 1000.
    EXPECT_EQ(search(big, "!zzz", 1000)["hits"].size(), 1u + 3 + 150 + 1);
}

TEST_F(SearchCommands, AnIndexOverItsCapSaysSo) {
    const stdfs::path big = tmp.path() / "big";
    for (int f = 0; f < 120; ++f) write_file(big / fmt::format("f{:03}.c", f), "");
    SmallCaps caps(0, 100);
    // The limit of 1000 is above the 120 files, so the 100 hits and the truncated flag can only
    // come from the index cap.
    const Json all = search(big, "!zzz", 1000);
    EXPECT_EQ(all["hits"].size(), 100u);
    EXPECT_EQ(all["truncated"], true);
}

// A list at its cap still takes in what is made afterwards in the folders it holds, and in new
// folders; only a list that grew to twice its cap is made afresh.
TEST_F(SearchCommands, AnIndexAtItsCapStillShowsNewFiles) {
    const stdfs::path big = tmp.path() / "big";
    for (int f = 0; f < 120; ++f) write_file(big / fmt::format("f{:03}.c", f), "");
    SmallCaps caps(0, 100);
    // The first query builds the list. It has to run before the new files are written, or they
    // would be part of the build instead of being taken in later.
    ASSERT_EQ(search(big, "!zzz", 1000)["truncated"], true);
    write_file(big / "zz_fresh.c", "");
    EXPECT_EQ(rels(search(big, "zz_fresh")), std::vector<std::string>{"zz_fresh.c"});
    write_file(big / "later/zz_inner.c", "");
    EXPECT_EQ(rels(search(big, "zz_inner")), std::vector<std::string>{"later/zz_inner.c"});
    // Growing on: bounded by twice the cap.
    for (int f = 0; f < 150; ++f) write_file(big / fmt::format("g{:03}.c", f), "");
    // By now the list holds the first 100 files, `zz_fresh.c`, `later` and `later/zz_inner.c`, 103
    // entries. The 150 new files would bring it to 253, past twice the cap of 100, so the bound of
    // 200 is really put to the test.
    const Json all = search(big, "!zzz", 1000);
    EXPECT_LE(all["hits"].size(), 200u);
    EXPECT_EQ(all["truncated"], true);
}

// Folders whose files the cap left out when the list was made are still followed: a file made
// later in any of them, or in a folder below one, shows; with watches and, once the system's
// watches are used up, by the folders' times.
TEST_F(SearchCommands, AnIndexAtItsCapShowsNewFilesInFoldersItLeftOut) {
    for (const bool watched : {true, false}) {
        SCOPED_TRACE(watched ? "watched" : "checked by times");
        const stdfs::path big = tmp.path() / (watched ? "watched" : "timed");
        // 110 entries in the root alone: with a cap of 40 most of its folders are left out,
        // whichever order it lists its names in.
        for (int f = 0; f < 100; ++f) write_file(big / fmt::format("f{:03}.c", f), "");
        // Collects the root and the twenty folders below it, so that their times can be set back
        // in one go at the end. Doing it while the tree is built would be undone, since making an
        // entry in a folder renews that folder's time.
        std::vector<stdfs::path> folders = {big};
        for (int d = 0; d < 10; ++d) {
            folders.push_back(big / fmt::format("d{}", d));
            folders.push_back(big / fmt::format("d{}/sub", d));
            // Creating `d0/sub` also makes `d0`, so only the deeper of the two paths has to be
            // passed.
            stdfs::create_directories(folders.back());
        }
        // Older than the few seconds in which a folder is read again at every use.
        for (const auto& f : folders)
            stdfs::last_write_time(f, stdfs::file_time_type::clock::now() - std::chrono::hours(1));
        SmallCaps caps(0, 40);
        // Must come before the first search, which builds the list and would otherwise set up its
        // watches. The destructor of `caps` puts the number back at the end of each round.
        if (!watched) tavro::search::set_search_index_watches(0);
        // Builds the list at its cap while the folders are still empty, so that each file written
        // below is a later change.
        ASSERT_EQ(search(big, "!zzz", 1000)["truncated"], true);
        std::vector<std::string> want_fresh, want_deep;
        for (int d = 0; d < 10; ++d) {
            // With one-digit folder numbers the wanted paths are already in sorted order; only the
            // hits, which come ranked, need sorting before the comparison.
            want_fresh.push_back(fmt::format("d{}/fresh_{}.c", d, d));
            want_deep.push_back(fmt::format("d{}/sub/deep_{}.c", d, d));
            write_file(big / want_fresh.back(), "");
            write_file(big / want_deep.back(), "");
        }
        std::vector<std::string> fresh = rels(search(big, "fresh_"));
        std::vector<std::string> deep = rels(search(big, "deep_"));
        std::sort(fresh.begin(), fresh.end());
        std::sort(deep.begin(), deep.end());
        EXPECT_EQ(fresh, want_fresh);
        EXPECT_EQ(deep, want_deep);
    }
}

// One project layout and what both commands must make of it. A path in `files` that starts with
// `home/` is written beside the project instead of in it, which is how a case supplies the user's
// global excludes.
struct SkipCase {
    const char* name;
    // What the tree holds besides the folders named like build output.
    std::vector<std::pair<std::string, std::string>> files;
    bool git;
    // Kept in sorted order, because the listing is compared with it as it comes, while the search
    // hits are sorted first.
    std::vector<std::string> listed;   // of build/, target/, node_modules/, dist/, sub/build/
    std::vector<std::string> skipped;  // the reply's `skipped`
};

// An ignore file of the project, even one that names none of the build folders, switches the
// built-in names off from its folder down. The user's global excludes do not count as such a file.
// With only `sub/.gitignore`, `sub/build/x.o` is listed while `build` in the root is still skipped
// and reported.
TEST(BuiltInNames, ApplyOnlyWhereNoIgnoreFileOfTheProjectIs) {
    const std::vector<std::string> all = {"build/out.o", "dist/app.js", "node_modules/m/i.js",
                                          "sub/build/x.o", "target/debug/app"};
    const std::vector<SkipCase> cases = {
        {"plain folder", {}, false, {}, {"node_modules", "target", "dist", "build"}},
        {"repository with no ignore file",
         {},
         true,
         {},
         {"node_modules", "target", "dist", "build"}},
        {"repository whose .gitignore names none of them",
         {{".gitignore", "*.log\n"}},
         true,
         all,
         {}},
        {"repository ignoring node_modules",
         {{".gitignore", "node_modules/\n"}},
         true,
         {"build/out.o", "dist/app.js", "sub/build/x.o", "target/debug/app"},
         {}},
        {".ignore outside a repository", {{".ignore", "*.tmp\n"}}, false, all, {}},
        {"only the user's global excludes",
         {{"home/.config/git/ignore", "*.swp\n"}},
         true,
         {},
         {"node_modules", "target", "dist", "build"}},
        {"an ignore file in a subfolder covers that subfolder only",
         {{"sub/.gitignore", "*.log\n"}},
         true,
         {"sub/build/x.o"},
         {"node_modules", "target", "dist", "build"}},
    };
    for (const auto& c : cases) {
        PrivateGitTemp tmp;
        // The project sits one level below the temporary folder, so that `home/` can lie next to
        // it and stay out of its listing.
        const stdfs::path root = tmp / "w";
        if (c.git) tavro::test::git_init(root);
        for (const auto& f : all) write_file(root / f, "x\n");
        write_file(root / "src/main.c", "x\n");
        for (const auto& [path, text] : c.files)
            write_file(path.starts_with("home/") ? tmp / path : root / path, text);
        tavro::search::clear_search_candidates();

        // Hidden entries are asked for on purpose: even then nothing from `.git` may appear. The
        // filter below then drops files that are in the tree but not under test, such as
        // `.gitignore` and `src/main.c`.
        const Json l = list(root, {}, {}, true);
        std::vector<std::string> listed;
        for (const auto& f : strings(l["files"])) {
            EXPECT_FALSE(f.starts_with(".git/")) << c.name << ": " << f;
            if (std::find(all.begin(), all.end(), f) != all.end()) listed.push_back(f);
        }
        EXPECT_EQ(listed, c.listed) << c.name;
        EXPECT_EQ(strings(l["skipped"]), c.skipped) << c.name;

        // The search also returns folders, such as `build` itself; comparing against `all`, which
        // names only files, leaves these out so that both commands can be held to the same
        // `listed`.
        const Json s = search(root, "!zzz", 1000, true);
        std::vector<std::string> found;
        for (const auto& r : rels(s)) {
            EXPECT_NE(r, ".git") << c.name;
            if (std::find(all.begin(), all.end(), r) != all.end()) found.push_back(r);
        }
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.listed) << c.name;
        EXPECT_EQ(strings(s["skipped"]), c.skipped) << c.name;
    }
}

TEST_F(SearchCommands, FuzzySearchRules) {
    EXPECT_EQ(rels(search(root, "src main")),
              (std::vector<std::string>{"src/app/main.ts", "src/app/main.test.ts"}));
    // Terms are joined by a space and each must hold: `app` has to match and `!test` must not,
    // which leaves out `src/app/main.test.ts`.
    for (const auto& r : rels(search(root, "app !test")))
        EXPECT_EQ(r.find("test"), std::string::npos) << r;
    // A capital in the query matches only a capital, so `src/app/main.ts` is no hit.
    EXPECT_EQ(rels(search(root, "Main")), (std::vector<std::string>{"Main.ts"}));
    // Folders are hits; a link to a folder is not a folder; skipped names stay out.
    const Json b = search(root, "b");
    // Both flags start false, so an entry missing from the hits fails the test just as one with
    // the wrong `is_dir` does.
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
    // `a` and `b` are equally short; `a` is expected first.
    EXPECT_EQ(all.front(), "a");
    // Unlike the listing, where a limit of 0 acts as 1, the search takes 0 literally.
    EXPECT_TRUE(search(root, "!", 0)["hits"].empty());
    // A blank query answers at once, even for a missing root.
    auto blank = tavro::search::fs_search({{"/no/such/dir", kLocal, false}, "   ", {}});
    // The root does not exist, yet the query of three spaces succeeds, so the query is looked at
    // before the root. The same root with the query `x` gives the error below.
    ASSERT_TRUE(blank);
    EXPECT_EQ(*blank, Json::parse(R"({"hits":[],"truncated":false,"skipped":[]})"));
    EXPECT_EQ(tavro::search::fs_search({{"/no/such/dir", kLocal, false}, "x", {}}).error(),
              "not a directory: /no/such/dir");
}

TEST_F(SearchCommands, GlobRules) {
    // Wraps the command as `list` and `search` do; the initialiser takes the pattern first and the
    // root second, and without `max` the command uses its own limit.
    auto glob = [&](const std::string& p, std::optional<uint64_t> max = {}) {
        auto r = tavro::search::fs_glob({p, root.string(), max, kLocal});
        EXPECT_TRUE(r) << (r ? "" : r.error());
        return r ? *r : Json();
    };
    // A pattern without a slash matches at any depth, as `a/x/y/z/w/v.md` shows. The hits are
    // sorted here because the test does not hold the command to an order.
    std::vector<std::string> md = rels(glob("*.md"));
    std::sort(md.begin(), md.end());
    EXPECT_EQ(md, (std::vector<std::string>{"README.md", "a/x/deep.md", "a/x/y/z/w/v.md"}));
    // No skip list here: a file named dist and node_modules are found; hidden never.
    EXPECT_EQ(rels(glob("dist")), (std::vector<std::string>{"dist"}));
    // Only the file comes back, not the folder `node_modules/m`, although `**` covers it too.
    EXPECT_EQ(rels(glob("node_modules/**")), (std::vector<std::string>{"node_modules/m/index.js"}));
    EXPECT_TRUE(rels(glob("*.json")).empty());
    EXPECT_EQ(glob("*", 2)["hits"].size(), 2u);
    EXPECT_EQ(glob("*", 2)["truncated"], true);
    // A full list stops the walk at the next entry, which makes it truncated.
    EXPECT_EQ(glob("*.md", 3)["truncated"], true);
    // The tree has three matching files. A maximum of 3 is full while the walk still has entries
    // to visit, so it reports truncation although no fourth match exists; 4 is never filled.
    EXPECT_EQ(glob("*.md", 4)["truncated"], false);
    EXPECT_EQ(tavro::search::fs_glob({"", root.string(), {}, kLocal}).error(), "empty pattern");
    EXPECT_EQ(tavro::search::fs_glob({"[x", root.string(), {}, kLocal}).error(),
              "bad glob: unclosed character class; missing ']'");
    EXPECT_EQ(tavro::search::fs_glob({"*", "/no/dir", {}, kLocal}).error(),
              "not a directory: /no/dir");
}

// For a local root the full path is returned as it is. For WSL the second argument plays no part,
// as the value `ignored` shows: the result is the root as the caller gave it joined with the
// relative path, so a Windows share path turns back into a Linux one. A slash at the end of the
// root is not doubled, and an empty relative path gives the root alone.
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

// Sends the commands through the dispatcher with JSON arguments, which checks how arguments are
// read as well as the answers: `glob` may be one string or a list, null for an optional argument
// counts as leaving it out, and a wrong type or missing key gives an error text naming the
// command.
TEST(SearchDispatch, CommandsRunOffTheSerialThreadWithBothGlobForms) {
    PrivateGitTemp tmp;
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
    // A number is neither of the two accepted forms, and the error speaks only of the list form.
    answer = tavro::test::call_command(app, "fs_grep",
                                       Json{{"pattern", "needle"}, {"root", root}, {"glob", 5}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value,
              "invalid args `glob` for command `fs_grep`: invalid type: integer `5`, expected a "
              "sequence");

    // Nothing is found because case counts here: both files hold `needle` in small letters.
    answer = tavro::test::call_command(app, "fs_grep_interactive",
                                       Json{{"pattern", "NEEDLE"}, {"root", root}});
    ASSERT_TRUE(answer.ok);
    EXPECT_TRUE(answer.value["hits"].empty());
    // Several plain `fs_grep` calls went before, yet the counter stands at 1 after the single
    // interactive one, so the plain calls do not raise it.
    EXPECT_EQ(app.content_search.generation.load(), 1u);
    // The letters of a term need only appear in order, not side by side: `bmd` matches `b.md`
    // across the dot.
    answer = tavro::test::call_command(app, "fs_search", Json{{"root", root}, {"query", "bmd"}});
    EXPECT_EQ(answer.value["hits"][0]["rel"], "b.md");
    answer = tavro::test::call_command(app, "fs_list_files", Json{{"root", root}});
    EXPECT_EQ(answer.value,
              Json::parse(R"({"files":["a.ts","b.md"],"truncated":false,"skipped":[]})"));
    // Preparing has no result to hand back, so success is a null value; a root that is a file
    // still gives the usual error.
    answer = tavro::test::call_command(app, "fs_search_prepare", Json{{"root", root}});
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_TRUE(answer.value.is_null());
    answer = tavro::test::call_command(app, "fs_search_prepare",
                                       Json{{"root", root + "/a.ts"}, {"showHidden", true}});
    EXPECT_EQ(answer.value, "not a directory: " + root + "/a.ts");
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
    // Set separately, because the iterator below yields what is in the folder but not the folder
    // itself.
    stdfs::last_write_time(root, old);
    // Links are passed over, since last_write_time follows them and would touch the target, or
    // fail if there is none.
    for (const auto& e : stdfs::recursive_directory_iterator(root))
        if (!e.is_symlink()) stdfs::last_write_time(e.path(), old);
}

// What the kept list held at one query. `folders_read` is a running total for that list, so only
// the difference between two of these tells how much one query read.
struct Seen {
    std::set<std::string> rels;
    uint64_t folders_read = 0;
};

// Asking for the candidates also brings the kept list up to date, so calling this after a change
// is what makes the list notice it. Removed entries can stay in `items` with `alive` unset and are
// passed over. The paths are copied into strings, as the result outlives the callback.
Seen seen(const stdfs::path& root) {
    Seen out;
    tavro::search::with_search_candidates(
        root.string(), false, [&](const tavro::search::PathList& l, tavro::search::QueryMemo&) {
            for (const auto& i : l.items)
                if (i.alive) out.rels.insert(std::string(l.rel(i)));
            out.folders_read = l.folders_read;
        });
    return out;
}

// The list a fresh walk gives, to hold the kept one against.
std::set<std::string> fresh(const stdfs::path& root) {
    tavro::search::WalkOptions o;
    // The kept list leaves out the built-in names, so the walk must be told to do the same, or the
    // two would differ wherever such a name occurs.
    o.skip_names = tavro::search::kWalkSkipDirs;
    std::set<std::string> out;
    // The walk can report the root itself with an empty relative path, which is not an entry of
    // the list. Returning true keeps the walk going to its end.
    tavro::search::walk_ordered(root.string(), o, [&](const tavro::search::WalkEntry& e) {
        if (!e.rel.empty()) out.insert(std::string(e.rel));
        return true;
    });
    return out;
}

// The kept list follows the tree, reading again only the folders that changed; with watches,
// with times alone (as when the system has no watch left), and with both.
class KeptList : public ::testing::TestWithParam<size_t> {
  protected:
    // The number of watches is set before any list is built, so that the first query already works
    // under it. The repository makes `.gitignore` count, and the last step sets the times of the
    // whole temporary folder back, because a folder changed in the last few seconds is read again
    // at each use and would spoil the read counts.
    void SetUp() override {
        tavro::search::set_search_index_watches(GetParam());
        tavro::search::clear_search_candidates();
        root = tmp / "w";
        tavro::test::git_init(root);
        for (const char* f : {"src/a.ts", "src/deep/x.ts", "lib/b.ts", "docs/readme.md"})
            write_file(root / f, "");
        write_file(root / ".gitignore", "*.log\n");
        age(tmp.path());
    }
    void TearDown() override {
        tavro::search::set_search_index_watches(SIZE_MAX);
        tavro::search::clear_search_candidates();
    }
    // The folders read to answer the query after `change`, whose list must be what a walk
    // gives.
    uint64_t reads_after(const std::function<void()>& change) {
        // The query before the change settles whatever was still open, so the difference counts
        // only the reads the change itself caused.
        const uint64_t before = seen(root).folders_read;
        change();
        const Seen now = seen(root);
        EXPECT_EQ(now.rels, fresh(root));
        return now.folders_read - before;
    }
    PrivateGitTemp tmp;
    stdfs::path root;
};

TEST_P(KeptList, ReadsAgainOnlyWhatChanged) {
    // Builds the list ahead of any query; the query after it should then find the list ready and
    // read nothing more.
    tavro::search::prepare_search_candidates(root.string(), false);
    const uint64_t built = seen(root).folders_read;
    EXPECT_EQ(built, 5u);                       // the root, src, src/deep, lib, docs
    EXPECT_EQ(seen(root).folders_read, built);  // nothing changed, nothing read

    // `present` and `absent` name entries outright, in addition to the comparison with a fresh
    // walk, so that a mistake made by both the list and the walk is still noticed.
    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> present, absent;
    };
    // The steps run in order on one tree and lean on each other: `n1.ts`, made in the third, is
    // ignored in the sixth, and `lib/deep`, moved there in the fourth, is ignored in the seventh.
    // Two are hard to notice: editing a file in place leaves its folder's time unchanged, and the
    // global excludes lie outside the root altogether.
    const std::vector<Step> steps = {
        {"a file in a folder", [&] { write_file(root / "src/b.ts", ""); }, {"src/b.ts"}, {}},
        {"a file removed", [&] { stdfs::remove(root / "lib/b.ts"); }, {}, {"lib/b.ts"}},
        {"a new folder with files",
         [&] {
             write_file(root / "new/n1.ts", "");
             write_file(root / "new/inner/n2.ts", "");
         },
         {"new", "new/inner/n2.ts"},
         {}},
        {"a folder renamed",
         [&] { stdfs::rename(root / "src/deep", root / "lib/deep"); },
         {"lib/deep/x.ts"},
         {"src/deep", "src/deep/x.ts"}},
        {"a folder replaced by another of the same name",
         [&] {
             // The name `docs` stays the same while the folder behind it is another one, so
             // comparing names in the root would show no change.
             stdfs::remove_all(root / "docs");
             write_file(root / "docs/guide.md", "");
         },
         {"docs/guide.md"},
         {"docs/readme.md"}},
        {"an ignore file edited in place",
         [&] { write_file(root / ".gitignore", "*.log\nn1.ts\n"); },
         {"new/inner/n2.ts"},
         {"new/n1.ts"}},
        {"a new ignore file in a subfolder",
         [&] { write_file(root / "lib/.gitignore", "deep/\n"); },
         {"lib"},
         {"lib/deep", "lib/deep/x.ts"}},
        {"the user's global excludes appearing",
         [&] { write_file(tmp / "home/.config/git/ignore", "a.ts\n"); },
         {"src/b.ts"},
         {"src/a.ts"}},
    };
    for (const auto& step : steps) {
        step.change();
        const Seen now = seen(root);
        EXPECT_EQ(now.rels, fresh(root)) << step.what;
        for (const auto& p : step.present) EXPECT_TRUE(now.rels.count(p)) << step.what << ": " << p;
        for (const auto& p : step.absent) EXPECT_FALSE(now.rels.count(p)) << step.what << ": " << p;
    }
    // Once things settle, nothing is read again; a change in one folder reads that folder.
    age(tmp.path());
    (void)seen(root);
    // The query just before has already taken in the times that `age` moved, so counting starts
    // from a settled list.
    EXPECT_EQ(reads_after([] {}), 0u);
    EXPECT_EQ(reads_after([&] {
                  write_file(root / "src/c.ts", "");
                  // Without this the new file would leave `src` with a time of just now, and it
                  // would be read again at the later check for 0 reads. The time set here is an
                  // hour before the present moment, so it still differs from the one set earlier
                  // and the change shows by times as well.
                  age(root / "src");
              }),
              1u);
    EXPECT_EQ(reads_after([] {}), 0u);
}

// Applies 200 small changes and holds the kept list against a fresh walk as it goes. The seed
// fixes the random numbers, but which folder a number picks also depends on the order in which the
// file system lists them, so a failure need not repeat step for step on another machine.
TEST_P(KeptList, AgreesWithAFreshWalkThroughRandomChanges) {
    std::mt19937 rng(42);
    const auto pick_dir = [&] {
        std::vector<stdfs::path> dirs{root};
        // Written with an explicit iterator, since keeping out of `.git` needs
        // disable_recursion_pending. Changes inside `.git` could break the repository the ignore
        // rules depend on.
        for (auto it = stdfs::recursive_directory_iterator(root); it != decltype(it)(); ++it) {
            if (it->path().filename() == ".git") {
                it.disable_recursion_pending();
                continue;
            }
            if (it->is_directory()) dirs.push_back(it->path());
        }
        return dirs[rng() % dirs.size()];
    };
    for (int step = 0; step < 200; ++step) {
        const stdfs::path d = pick_dir();
        // Only six names are in play, so steps often meet what earlier ones made: files are
        // overwritten, removed and made again.
        const std::string name = fmt::format("n{}", rng() % 6);
        // Many steps cannot succeed, such as removing a file that is not there. With an error code
        // they leave the tree as it is instead of throwing, and the outcome is not looked at.
        std::error_code ec;
        switch (rng() % 8) {
            case 0:
            case 1:
                write_file(d / (name + ".c"), "x");
                break;
            case 2:
                stdfs::create_directories(d / name, ec);
                break;
            case 3:
                // The root has to stay, as both the list and the walk start from it.
                if (d != root) stdfs::remove_all(d, ec);
                break;
            case 4:
                stdfs::remove(d / (name + ".c"), ec);
                break;
            case 5:  // fails when moved into itself
                if (d != root) stdfs::rename(d, pick_dir() / fmt::format("m{}", rng() % 4), ec);
                break;
            case 6:
                // A pattern such as `n3*` covers the file `n3.c` and the folder `n3` with all
                // below it. Folders renamed to `m0` to `m3` do not match, so a move can bring
                // ignored content back into the list.
                write_file(d / ".gitignore", fmt::format("n{}*\n", rng() % 6));
                break;
            default:
                stdfs::remove(d / ".gitignore", ec);
                break;
        }
        if (rng() % 3 == 0) continue;  // several changes between two queries
        // Stops at the first difference, because later steps build on the same tree and would only
        // repeat it.
        ASSERT_EQ(seen(root).rels, fresh(root)) << "after step " << step;
    }
}

// The lists of one process share one budget of watches, however many of them are kept.
TEST(KeptLists, ShareOneBudgetOfWatches) {
    // Counts the watches as the kernel sees them: on Linux the fdinfo entry of an inotify
    // descriptor has one line starting with `inotify wd:` for each watch. That checks the module's
    // own count from outside.
    auto inotify_watches = [] {
        size_t n = 0;
        for (const auto& e : stdfs::directory_iterator("/proc/self/fdinfo")) {
            std::ifstream in(e.path());
            for (std::string line; std::getline(in, line);) n += line.starts_with("inotify wd:");
        }
        return n;
    };
    tavro::search::clear_search_candidates();
    PrivateGitTemp tmp;
    // Taken after the lists are cleared, so that watches held by anything else in the process drop
    // out of the difference.
    const size_t before = inotify_watches();
    tavro::search::set_search_index_watches(10);
    std::vector<stdfs::path> roots;
    // Each root has eight subfolders, so the four lists cover 4 * 9 = 36 folders against a budget
    // of 10. If each list had its own budget, the total would go past 10.
    for (int r = 0; r < 4; ++r) {
        roots.push_back(tmp / fmt::format("r{}", r));
        for (int d = 0; d < 8; ++d) write_file(roots.back() / fmt::format("d{}/f.c", d), "");
        tavro::search::prepare_search_candidates(roots.back().string(), false);
    }
    EXPECT_EQ(tavro::search::tree_watches_held(), 10u);
    EXPECT_EQ(inotify_watches() - before, 10u);
    // Every list still follows its tree, by times where it has no watch.
    for (const auto& root : roots) {
        write_file(root / "d7/new.c", "");
        EXPECT_EQ(seen(root).rels, fresh(root)) << root;
    }
    // Dropping the lists must hand their watches back, both in the module's count and in the
    // kernel's.
    tavro::search::clear_search_candidates();
    EXPECT_EQ(tavro::search::tree_watches_held(), 0u);
    EXPECT_EQ(inotify_watches(), before);
    // Only EXPECT checks come before, so this line is reached even when one of them fails and
    // later tests get the full number again.
    tavro::search::set_search_index_watches(SIZE_MAX);
}

TEST(KeptListOfALinkedRoot, IsWatchedThroughTheLink) {
    tavro::search::clear_search_candidates();
    PrivateGitTemp tmp;
    write_file(tmp / "real/a.ts", "");
    ASSERT_EQ(::symlink("real", (tmp / "link").c_str()), 0);
    const stdfs::path root = tmp / "link";
    (void)seen(root);
    // Written through the real folder, not the link, so the list has to follow what the link
    // points to in order to see it.
    write_file(tmp / "real/b.ts", "");
    EXPECT_TRUE(seen(root).rels.count("b.ts"));
    // A change just made is known from the root's watch: times that cannot tell yet do not
    // make it read again.
    const uint64_t before = seen(root).folders_read;
    EXPECT_EQ(seen(root).folders_read, before);
    tavro::search::clear_search_candidates();
}

// SIZE_MAX sets no practical limit and 0 allows no watch at all. With 2, the five folders of the
// starting tree cannot all be watched, so both ways of noticing a change work side by side in one
// list.
INSTANTIATE_TEST_SUITE_P(WatchesOrTimes, KeptList, ::testing::Values(SIZE_MAX, 0, 2),
                         [](const auto& info) {
                             // Gives each variant a readable suffix; gtest accepts only letters,
                             // digits and underscores in these names.
                             return info.param == SIZE_MAX ? std::string("Watched")
                                    : info.param == 0      ? std::string("ByTimes")
                                                           : std::string("SomeWatched");
                         });

}  // namespace
