/*
 * Tests folder listings: what an entry reports, how names are ordered, which entries are marked as
 * ignored by git, and how a listing ends when the page that asked for it goes away. The first
 * tests call fs_read_dir and list_subdirs directly. The git tests build a repository for each test
 * and compare the marks with fixed tables or with the answers of the installed git. The last tests
 * send the commands through an app with a page attached, since arguments and closed pages are
 * handled on that way.
 */
#include "modules/fs/read_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/errors.hpp"
#include "fs_test_util.hpp"
#include "ipc_test_util.hpp"
#include "lib/app.hpp"
#include "lib/commands/caller.hpp"
#include "modules/workspace/process_helpers.hpp"
#include "platform/process.hpp"

using tavro::test::Answer;

namespace {

// A failure is recorded but does not stop the test: the caller gets an empty array that it can
// still loop over. Tests of expected errors call fs_read_dir themselves.
Json read_dir(const stdfs::path& p, bool hidden, bool git = false) {
    auto r = tfs::fs_read_dir({p.string(), hidden, git, kLocal});
    EXPECT_TRUE(r) << p << ": " << r.error();
    return r ? *r : Json::array();
}

// "name:kind" per entry, in the reply's order.
std::vector<std::string> names_kinds(const Json& listing) {
    std::vector<std::string> out;
    for (const auto& e : listing) {
        out.push_back(e["name"].get<std::string>() + ":" + e["kind"].get<std::string>());
    }
    return out;
}

// Returns a reference into `listing`, so the caller has to keep the listing in a variable. For a
// missing name the failure is recorded and a static null value returned, which is still valid
// after the return.
const Json& entry(const Json& listing, const std::string& name) {
    for (const auto& e : listing) {
        if (e["name"] == name) return e;
    }
    static const Json none;
    ADD_FAILURE() << "no entry " << name << " in " << listing;
    return none;
}

// Sets the times of the entry itself. Following links would fail for a dangling one, whose own
// time is under test.
void set_times(const stdfs::path& p, int64_t sec, long nsec) {
    const timespec times[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

TEST(FsReadDir, FoldersThenLinksThenFilesByLowerCasedName) {
    TempDir t;
    stdfs::create_directory(t / "src");
    write_file(t / "README.md", "hello");
    write_file(t / "Makefile", "all:\n");
    // The target is relative and is resolved from the folder that holds the link, so this leads to
    // t/src.
    stdfs::create_directory_symlink("src", t / "link");
    stdfs::create_symlink("missing-target", t / "broken");
    write_file(t / "apple", "");
    stdfs::create_directory(t / "Zeta");

    const Json r = read_dir(t.path(), false);
    // A link to a folder has the kind dir and is sorted among the folders; only the dangling link
    // forms the group between folders and files. Zeta comes after src because it is compared as
    // "zeta"; by plain bytes the capital would put it first.
    EXPECT_EQ(names_kinds(r),
              (std::vector<std::string>{"link:dir", "src:dir", "Zeta:dir", "broken:symlink",
                                        "apple:file", "Makefile:file", "README.md:file"}));
    // Keys in the reply's order.
    EXPECT_EQ(entry(r, "README.md").dump().substr(0, 20), R"({"name":"README.md",)");
    // The member is there, as false, even when no git marks were asked for.
    for (const auto& e : r) EXPECT_EQ(e["gitignored"], false) << e;
}

TEST(FsReadDir, SizesAndTimes) {
    TempDir t;
    write_file(t / "five", "12345");
    // 123987654 ns is 123.98 ms, and 123 is expected: the fraction is dropped, not rounded.
    set_times(t / "five", 1700000000, 123987654);
    write_file(t / "old", "x");
    // One day before 1970, so the time would be negative; the reply gives 0.
    set_times(t / "old", -86400, 0);
    stdfs::create_directory(t / "dir");
    set_times(t / "dir", 1600000000, 5000000);
    stdfs::create_symlink("five", t / "to-five");
    stdfs::create_symlink("nowhere/at/all", t / "dangling");
    // 999999999 ns must stay at 999 ms. Rounding up would carry into the next second.
    set_times(t / "dangling", 1500000000, 999999999);

    const Json r = read_dir(t.path(), false);
    // Milliseconds, truncated; nothing before 1970.
    EXPECT_EQ(entry(r, "five")["size"], 5u);
    EXPECT_EQ(entry(r, "five")["mtime"], 1700000000123u);
    EXPECT_EQ(entry(r, "old")["mtime"], 0u);
    // A folder has no length.
    EXPECT_EQ(entry(r, "dir")["size"], 0u);
    EXPECT_EQ(entry(r, "dir")["mtime"], 1600000000005u);
    // A resolvable link reports its target; a dangling one the link itself.
    EXPECT_EQ(entry(r, "to-five")["kind"], "file");
    EXPECT_EQ(entry(r, "to-five")["size"], 5u);
    EXPECT_EQ(entry(r, "to-five")["mtime"], 1700000000123u);
    EXPECT_EQ(entry(r, "dangling")["kind"], "symlink");
    // The length of a link itself is the length of the target text it stores, here 14 characters.
    EXPECT_EQ(entry(r, "dangling")["size"], std::string("nowhere/at/all").size());
    EXPECT_EQ(entry(r, "dangling")["mtime"], 1500000000999u);
}

TEST(FsReadDir, HiddenEntriesOnlyOnRequest) {
    TempDir t;
    write_file(t / ".env", "K=V");
    write_file(t / "a.txt", "");
    write_file(t / "Z.txt", "");
    stdfs::create_directory(t / ".git-like");
    stdfs::create_directory(t / "visible");

    EXPECT_EQ(names_kinds(read_dir(t.path(), false)),
              (std::vector<std::string>{"visible:dir", "a.txt:file", "Z.txt:file"}));
    // Hidden entries are not a group of their own. They sort among the folders or files by name,
    // and come first here only because "." has a lower byte value than letters.
    EXPECT_EQ(names_kinds(read_dir(t.path(), true)),
              (std::vector<std::string>{".git-like:dir", "visible:dir", ".env:file", "a.txt:file",
                                        "Z.txt:file"}));
}

TEST(FsReadDir, NameOrderUsesFullUnicodeLowerCase) {
    // Lower case cannot be made letter by letter here: the form of a sigma depends on its
    // neighbours, and İ turns into two characters, so the result can be longer than the name.
    struct Case {
        const char* name;
        const char* lower;
    } cases[] = {
        {"README.md", "readme.md"},
        {"ÉCOLE", "école"},
        {"ΟΔΟΣ", "οδος"},          // final sigma
        {"ΟΔΟΣ 2", "οδος 2"},      // final before a space
        {"ΟΔΟΣ.txt", "οδοσ.txt"},  // '.' is looked through: a letter follows
        {"ΣΑ", "σα"},              // not final at the start
        {"Σ", "σ"},                // alone: not final
        {"İx", "i\u0307x"},        // full mapping: two characters
        {"ДОМ", "дом"},
    };
    for (const auto& c : cases) EXPECT_EQ(tfs::lower_name(c.name), c.lower) << c.name;

    // Upper and lower case are not separated; a prefix comes first; bytes of UTF-8 decide.
    EXPECT_TRUE(tfs::name_less("apple", "Banana"));
    EXPECT_TRUE(tfs::name_less("B", "c"));
    EXPECT_TRUE(tfs::name_less("ab", "ABC"));
    EXPECT_FALSE(tfs::name_less("ABC", "ab"));
    // é starts with byte C3 in UTF-8, above "z" with 7A, so accented names follow the plain ones.
    EXPECT_TRUE(tfs::name_less("zebra", "éclair"));
    // Names that differ only in case are not less in either direction. Sorting needs this: if both
    // directions were true, the comparison would be no valid order.
    EXPECT_FALSE(tfs::name_less("Same", "same"));
    EXPECT_FALSE(tfs::name_less("same", "Same"));

    TempDir t;
    for (const char* n : {"éclair", "Zebra", "ÉCOLE", "abc", "AB"}) write_file(t / n, "");
    // AB comes first because "ab" is a prefix of "abc". éclair precedes ÉCOLE, compared as
    // "école", since l comes before o at the third letter.
    EXPECT_EQ(names_kinds(read_dir(t.path(), false)),
              (std::vector<std::string>{"AB:file", "abc:file", "Zebra:file", "éclair:file",
                                        "ÉCOLE:file"}));
}

TEST(FsReadDir, UnlistableFoldersRejectWithTheSystemText) {
    TempDir t;
    write_file(t / "file.txt", "x");
    struct Case {
        stdfs::path path;
        std::string error;
    } cases[] = {
        {t / "missing", os_at(ENOENT, t / "missing")},
        {t / "file.txt", os_at(ENOTDIR, t / "file.txt")},
    };
    for (const auto& c : cases) {
        // Asking for git marks must not change the error, so both settings are tried on the same
        // path.
        for (bool git : {false, true}) {
            auto r = tfs::fs_read_dir({c.path.string(), true, git, kLocal});
            ASSERT_FALSE(r) << c.path;
            EXPECT_EQ(r.error(), c.error);
        }
        // list_subdirs has to refuse the same paths with the same text.
        auto s = tfs::list_subdirs({c.path.string(), true, kLocal});
        ASSERT_FALSE(s) << c.path;
        EXPECT_EQ(s.error(), c.error);
    }
    // os_at builds its text with the same function that is tested here, so the comparisons above
    // would follow a change of wording. This line fixes the wording itself once.
    EXPECT_EQ(os_error_text(ENOTDIR), "Not a directory (os error 20)");
}

TEST(ListSubdirs, FoldersAndLinksToFolders) {
    TempDir t;
    stdfs::create_directory(t / "src");
    stdfs::create_directory(t / "Docs");
    stdfs::create_directory(t / ".cache");
    write_file(t / "file.txt", "");
    stdfs::create_directory_symlink("src", t / "junction");
    stdfs::create_symlink("file.txt", t / "file-link");
    stdfs::create_symlink("gone", t / "dangling");

    auto r = tfs::list_subdirs({t.path().string(), false, kLocal});
    ASSERT_TRUE(r) << r.error();
    // The reply is a plain array of names in the same case-blind order. A link counts when it
    // leads to a folder, so junction is in, while the link to a file and the dangling one are left
    // out.
    EXPECT_EQ(r->dump(), R"(["Docs","junction","src"])");
    r = tfs::list_subdirs({t.path().string(), true, kLocal});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->dump(), R"([".cache","Docs","junction","src"])");
}

// ---- ignore marks from git ------------------------------------------------------------------

class GitIgnoreMarks : public testing::Test {
  protected:
    // Skipping here also skips the test body, and the macro returns, so *git_ is not used without
    // a value. The repository is a subfolder of t_, which leaves room beside it for files that
    // must lie outside it.
    void SetUp() override {
        git_ = tavro::platform::find_program("git");
        if (!git_) GTEST_SKIP() << "git is not installed";
        repo_ = t_.path() / "repo";
        stdfs::create_directories(repo_);
        git(repo_, {"init", "-q"});
    }

    // Runs git in `dir` with `input` on its standard input; its output.
    std::string git(const stdfs::path& dir, std::vector<std::string> args,
                    const std::string& input = "") {
        // program is the full path found in SetUp, while args starts with the name that the
        // process sees as its own. The input goes through a pipe, as check-ignore --stdin reads
        // its names from there.
        tavro::platform::SpawnOptions o;
        o.program = *git_;
        o.args = {"git"};
        o.args.insert(o.args.end(), args.begin(), args.end());
        o.cwd = dir;
        o.in = tavro::platform::Stdio::Pipe;
        tavro::platform::RunOptions ro;
        ro.input = input;
        auto out = tavro::platform::run(std::move(o), std::move(ro));
        // check-ignore answers 1 when nothing is ignored.
        EXPECT_TRUE(out &&
                    (out->status.code == 0 || (args[0] == "check-ignore" && out->status.code == 1)))
            << (out ? out->err : out.error());
        return out ? out->out : "";
    }

    // What `git check-ignore` says of each entry of `dir`.
    std::map<std::string, bool> git_marks(const stdfs::path& dir) {
        // check-ignore prints only the ignored names, so each entry starts as false and the output
        // then turns some to true. This gives the map the same keys as a listing that includes
        // hidden entries.
        std::map<std::string, bool> m;
        std::string names;
        for (const auto& e : stdfs::directory_iterator(dir)) {
            m[e.path().filename().string()] = false;
            names += e.path().filename().string() + '\0';
        }
        // With -z the names are separated by zero bytes both ways, so unusual characters need no
        // quoting. --no-index asks for the rules alone, whether a file is tracked or not.
        const std::string out = git(dir, {"check-ignore", "--no-index", "-z", "--stdin"}, names);
        std::string_view rest = out;
        // Each name ends with a zero byte: "a\0b\0" gives a, then b, then an empty rest without a
        // zero byte, which ends the loop. rest only points into out, so out has to stay alive.
        for (size_t end; (end = rest.find('\0')) != std::string_view::npos;
             rest.remove_prefix(end + 1))
            m[std::string(rest.substr(0, end))] = true;
        return m;
    }

    // Turns a listing into a map from name to mark, so the comparisons do not depend on the order
    // of entries.
    std::map<std::string, bool> marks(const stdfs::path& dir, bool hidden, bool git = true) {
        std::map<std::string, bool> m;
        for (const auto& e : read_dir(dir, hidden, git)) m[e["name"]] = e["gitignored"];
        return m;
    }

    TempDir t_;
    std::optional<stdfs::path> git_;
    stdfs::path repo_;
};

TEST_F(GitIgnoreMarks, ParentAndOwnGitignoreApplyIgnoreFilesDoNot) {
    write_file(repo_ / ".gitignore", "*.log\nbuild/\n");
    write_file(repo_ / "sub/.gitignore", "secret.txt\n");
    write_file(repo_ / "sub/.ignore", "only-ignore.txt\n");
    // ":odd" and "*.log" are ordinary file names that look like git path syntax. They have to be
    // matched as plain names: ":odd" against no rule, "*.log" by the pattern of the same text.
    for (const char* n : {"a.log", "secret.txt", "only-ignore.txt", "keep.txt", ":odd", "*.log"}) {
        write_file(repo_ / "sub" / n, "");
    }
    stdfs::create_directory(repo_ / "sub/build");
    // A link is not followed, so the folder-only pattern does not match it.
    stdfs::create_directory_symlink("build", repo_ / "sub/linked");
    write_file(repo_ / ".git/info/exclude", "excluded.txt\n");
    write_file(repo_ / "sub/excluded.txt", "");

    // Three sources apply together: a.log, *.log and build are marked by the parent's file,
    // secret.txt by the folder's own, and excluded.txt by info/exclude. only-ignore.txt stands
    // only in .ignore, which does not count.
    EXPECT_EQ(marks(repo_ / "sub", false), (std::map<std::string, bool>{{"a.log", true},
                                                                        {"secret.txt", true},
                                                                        {"only-ignore.txt", false},
                                                                        {"keep.txt", false},
                                                                        {":odd", false},
                                                                        {"*.log", true},
                                                                        {"build", true},
                                                                        {"linked", false},
                                                                        {"excluded.txt", true}}));
    // Hidden entries are marked by the same rules when listed.
    const auto with_hidden = marks(repo_ / "sub", true);
    EXPECT_EQ(with_hidden.at(".gitignore"), false);
    EXPECT_EQ(with_hidden.at("a.log"), true);

    // Without the flag nothing is marked.
    for (const auto& [name, ignored] : marks(repo_ / "sub", false, false)) {
        EXPECT_FALSE(ignored) << name;
    }
    // The repository's root lists its own .git folder and .gitignore unmarked.
    const auto root = marks(repo_, true);
    EXPECT_EQ(root.at(".gitignore"), false);
    // A folder is not marked because some of its content is ignored; a pattern has to match the
    // folder itself.
    EXPECT_EQ(root.at("sub"), false);
}

// The marks are git's answers, found without git: a table of folders of one repository
// (nested ignore files, negations, folders, info/exclude, core.excludesFile, a nested
// repository, a folder below an ignored one), each compared with `git check-ignore`.
TEST_F(GitIgnoreMarks, AgreeWithGitCheckIgnoreWithoutRunningGit) {
    // The order of the patterns matters, as the last match wins: !keep.log has to follow *.log.
    // The leading slash ties rootonly to this folder, so sub/rootonly stays unmarked. HEAD is
    // listed for the last check of the test.
    write_file(repo_ / ".gitignore",
               "*.log\n!keep.log\nbuild/\n/rootonly\nsub/deep/*.tmp\nlinkdir/\n.hidden\nHEAD\n");
    // A deeper file outranks its parents: !important.log lifts the root's *.log here, while
    // other.log stays ignored. /deep/y.* is tied to sub, the folder of this file.
    write_file(repo_ / "sub/.gitignore", "local.txt\n!important.log\n/deep/y.*\n");
    write_file(repo_ / ".git/info/exclude", "excluded.txt\n");
    write_file(t_ / "global-excludes", "globalname\n");
    // Set in the repository's own configuration, so it takes the place of an excludes file from
    // the user's global one.
    git(repo_, {"config", "core.excludesFile", (t_ / "global-excludes").string()});
    write_file(repo_ / ".ignore", "normal.txt\n");  // not git's: never a mark
    for (const char* f :
         {"a.log", "keep.log", "rootonly", "excluded.txt", "globalname", "normal.txt", ".hidden",
          "build/out.o", "build/inner/x.c", "sub/local.txt", "sub/important.log", "sub/other.log",
          "sub/rootonly", "sub/deep/x.tmp", "sub/deep/y.txt", "sub/deep/z.c", "nested/a.txt",
          "nested/b.log"})
        write_file(repo_ / f, "");
    stdfs::create_directory_symlink("sub", repo_ / "linkdir");
    // git reads no .gitignore through a link.
    write_file(repo_ / "rules/target", "linked.txt\n");
    write_file(repo_ / "rules/linked.txt", "");
    stdfs::create_symlink("target", repo_ / "rules/.gitignore");
    // With its own .git this is a separate repository, and the rules of the outer one end at its
    // folder.
    git(repo_ / "nested", {"init", "-q"});
    write_file(repo_ / "nested/.gitignore", "*.txt\n");

    const std::vector<std::string> folders = {"",       "sub",  "sub/deep", "build", "build/inner",
                                              "nested", "rules"};
    // Our marks are collected first, while PATH leads nowhere. git itself is asked only after that
    // block has ended.
    std::map<std::string, std::map<std::string, bool>> ours;
    {
        // No git to be found: the listing runs none.
        const TempDir empty;
        // PATH holds just an empty folder for the length of the block, so a listing that looked up
        // git would not find it.
        const ScopedEnv path("PATH", empty.path().string());
        for (const auto& f : folders) ours[f] = marks(repo_ / f, true);
    }
    for (const auto& f : folders) {
        // The maps are compared whole, so an entry missing on one side fails as well as a
        // differing mark.
        EXPECT_EQ(ours[f], git_marks(repo_ / f)) << "folder '" << f << "'";
    }
    // The table covers both answers and the cases that make them.
    const struct {
        const char *folder, *name;
        bool ignored;
    } kCases[] = {
        {"", "a.log", true},
        {"", "keep.log", false},  // negated
        {"", "globalname", true},
        {"", "normal.txt", false},  // .ignore only
        {"", "linkdir", false},     // a link is no folder
        {"sub", "important.log", false},
        {"sub/deep", "x.tmp", true},
        {"sub/deep", "y.txt", true},
        {"build/inner", "x.c", true},  // below an ignored folder
        {"nested", "a.txt", true},
        {"nested", "b.log", false},  // the outer repository's rules stop at it
        {"rules", "linked.txt", false},
    };
    // Agreement alone would also hold if both sides marked nothing, so some answers are fixed
    // here. at() throws for a name that was not listed, where [] would quietly add it as false.
    for (const auto& c : kCases)
        EXPECT_EQ(ours[c.folder].at(c.name), c.ignored) << c.folder << "/" << c.name;
    // Inside the .git folder git answers nothing, and nothing is marked.
    EXPECT_FALSE(marks(repo_ / ".git", true).at("HEAD"));
}

TEST_F(GitIgnoreMarks, EntryNamedLikeItsFolderIsNeverMarked) {
    write_file(repo_ / "src/.gitignore", "src\nother\n");
    stdfs::create_directory(repo_ / "src/src");
    stdfs::create_directory(repo_ / "src/other");
    // Both patterns stand in the same file and both folders exist, yet only "other" is marked: the
    // entry named like the listed folder is left out. The marks are written out here and not taken
    // from git_marks.
    EXPECT_EQ(marks(repo_ / "src", false),
              (std::map<std::string, bool>{{"src", false}, {"other", true}}));
}

TEST_F(GitIgnoreMarks, OutsideARepositoryNothingIsMarked) {
    // Lies beside repo_, not below it, so a search upwards from here does not meet the test's .git
    // folder. A .gitignore alone then has no effect.
    const stdfs::path plain = t_.path() / "plain";
    write_file(plain / ".gitignore", "*.log\n");
    write_file(plain / "a.log", "");
    EXPECT_EQ(marks(plain, false), (std::map<std::string, bool>{{"a.log", false}}));
}

// ---- through the dispatcher -----------------------------------------------------------------

class ReadDirCommands : public testing::Test {
  protected:
    // Members are initialised in the order of their declaration, so the page exists before the app
    // and can be attached here.
    ReadDirCommands() : app_(std::string("/launch")) { app_.events.add(conn_); }

    // Sends the command for the page that stays open. Tests with a closing page call call_command
    // themselves.
    Answer call(const std::string& name, Json payload) {
        return tavro::test::call_command(app_, name, std::move(payload), conn_);
    }

    TempDir t_;
    std::shared_ptr<tavro::test::RecordingPage> conn_ =
        std::make_shared<tavro::test::RecordingPage>();
    // Declared after conn_ and therefore destroyed before it, so the app ends while the fixture
    // still holds its page.
    tavro::App app_;
};

// An ignore file that is a FIFO (nobody writing) is no ignore file: the listing answers
// instead of waiting for a writer.
TEST_F(ReadDirCommands, AFifoNamedGitignoreHoldsUpNoListing) {
    const stdfs::path repo = t_.path() / "repo";
    // An empty .git folder is enough for the listing to treat this as a repository, so the test
    // needs no installed git.
    stdfs::create_directories(repo / ".git");
    stdfs::create_directories(repo / "sub");
    write_file(repo / ".gitignore", "*.log\n");
    write_file(repo / "sub/a.log", "");
    ASSERT_EQ(mkfifo((repo / "sub/.gitignore").c_str(), 0600), 0);
    // Opening a FIFO for reading blocks until someone writes to it. The listing runs on another
    // thread so that a stuck one is reported after 60 seconds.
    auto listing = std::async(std::launch::async, [&] {
        return call(
            "fs_read_dir",
            {{"path", (repo / "sub").string()}, {"showHidden", false}, {"gitDecorations", true}});
    });
    ASSERT_EQ(listing.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the listing waits for the FIFO";
    const Answer a = listing.get();
    ASSERT_TRUE(a.ok) << a.value;
    // The FIFO is hidden by its name and was not asked for, which leaves a.log as the single
    // entry.
    ASSERT_EQ(a.value.size(), 1u);
    EXPECT_EQ(a.value[0]["name"], "a.log");
    // The mark comes from the parent's *.log: skipping the FIFO must not drop the other ignore
    // files.
    EXPECT_EQ(a.value[0]["gitignored"], true);
}

// A page that closes while its listings run: it says it is open a given number of times.
class ClosingPage : public tavro::test::RecordingPage {
  public:
    explicit ClosingPage(int open_answers) : open_left(open_answers) {}
    bool closed() const override {
        // Several listings ask from their own threads, hence the atomics; they are mutable because
        // closed() is const. fetch_sub returns the value before the subtraction: starting at 1,
        // the first question gets "open", and later ones see 0 or less and get "closed" for good.
        ++asked;
        return open_left.fetch_sub(1) <= 0;
    }
    // open_left may go far below zero; asked counts the questions, whatever the answer was.
    mutable std::atomic<int> open_left, asked{0};
};

// Listings of a large folder whose page went away stop instead of reading on, and leave no
// slot taken; the folder still lists whole for a page that stays.
TEST_F(ReadDirCommands, ListingsOfAGonePageStopEarly) {
    constexpr int kEntries = 20000, kListings = 30;
    const stdfs::path big = t_ / "big";
    stdfs::create_directory(big);
    for (int i = 0; i < kEntries; ++i) {
        const int fd =
            open((big / fmt::format("f{:05}", i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    const Json args = {{"path", big.string()}, {"showHidden", false}};

    // Reading the whole folder asks the page about once per 256 entries; the page answers
    // "open" fewer times than one full listing needs, and all of them share it.
    const int whole = kEntries / 256;
    // 20000 / 256 is 78, so the page says "open" 39 times for 30 listings together, and no single
    // one can finish. Each listing adds at most one "closed" answer, which gives the limit of 39 +
    // 30 = 69 questions checked below.
    auto page = std::make_shared<ClosingPage>(whole / 2);
    std::vector<std::future<Answer>> answers;
    for (int i = 0; i < kListings; ++i) {
        // The lambda captures by reference. That holds because args, page and the fixture outlive
        // the futures, which are collected in the loop below.
        answers.push_back(std::async(std::launch::async, [&] {
            return tavro::test::call_command(app_, "fs_read_dir", args, page);
        }));
    }
    for (auto& f : answers) {
        // get() waits for the listing, so none is still running when the questions and the slots
        // are counted.
        const Answer a = f.get();
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.value, tfs::kCallerGone);
    }
    // Each listing stopped at the first "closed": no more reading than the open answers allowed.
    EXPECT_LE(page->asked.load(), whole / 2 + kListings);
    // A listing that stops early has to give its slot back just like a finished one; a slot kept
    // here would be lost to later listings.
    EXPECT_EQ(tavro::listing_slots().in_use(), 0u);
    // The page's count is used up, so it stays closed. The folder holds only one entry, which
    // shows that even a short listing asks.
    const Answer sub = tavro::test::call_command(
        app_, "list_subdirs", Json{{"path", t_.path().string()}, {"showHidden", false}}, page);
    EXPECT_FALSE(sub.ok);
    EXPECT_EQ(sub.value, tfs::kCallerGone);

    // The same folder for the fixture's open page: the stopped listings left nothing behind that
    // shortens a later one.
    const Answer a = call("fs_read_dir", args);
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value.size(), static_cast<size_t>(kEntries));
}

TEST_F(ReadDirCommands, ArgumentsAreReadInOrder) {
    write_file(t_ / ".h", "");
    stdfs::create_directory(t_ / "d");
    const std::string dir = t_.path().string();
    // Builds the expected refusal as a JSON string, since answers carry their error text as a JSON
    // value. The key and the command appear twice each, in crossed order.
    const auto missing = [](const char* key, const char* command) {
        return Json(
            fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}",
                        key, command, command, key));
    };
    // The first rows leave out one required argument at a time; with both missing, path is the one
    // named. gitDecorations and workspace may be absent or null. The listing rows give only name
    // and kind, because the modification times differ from run to run.
    struct Case {
        const char* command;
        Json args;
        bool ok;
        Json value;
    } cases[] = {
        {"fs_read_dir", Json::object(), false, missing("path", "fs_read_dir")},
        {"fs_read_dir", {{"path", dir}}, false, missing("showHidden", "fs_read_dir")},
        {"fs_read_dir",
         {{"path", dir}, {"showHidden", true}},
         true,
         Json::parse(R"([{"name":"d","kind":"dir"},{"name":".h","kind":"file"}])")},
        {"fs_read_dir",
         {{"path", dir},
          {"showHidden", false},
          {"gitDecorations", nullptr},
          {"workspace", nullptr}},
         true,
         Json::parse(R"([{"name":"d","kind":"dir"}])")},
        {"list_subdirs", {{"path", dir}}, false, missing("showHidden", "list_subdirs")},
        {"list_subdirs", {{"path", dir}, {"showHidden", false}}, true, Json::parse(R"(["d"])")},
    };
    for (const auto& c : cases) {
        const Answer a = call(c.command, c.args);
        ASSERT_EQ(a.ok, c.ok) << c.args << " " << a.value;
        // Rows that expect objects are compared member by member; errors and plain name lists are
        // compared whole. The test for empty has to come before the look at the first element.
        if (c.ok && c.value.is_array() && !c.value.empty() && c.value[0].is_object()) {
            ASSERT_EQ(a.value.size(), c.value.size()) << a.value;
            for (size_t i = 0; i < c.value.size(); ++i) {
                EXPECT_EQ(a.value[i]["name"], c.value[i]["name"]);
                EXPECT_EQ(a.value[i]["kind"], c.value[i]["kind"]);
                // None of these rows asks for git marks, and a null gitDecorations counts as not
                // asking.
                EXPECT_EQ(a.value[i]["gitignored"], false);
            }
        } else {
            EXPECT_EQ(a.value, c.value) << c.args;
        }
    }
    // Null is accepted for this argument, but a number is not taken as true; the call is refused
    // as a whole.
    const Answer bad =
        call("fs_read_dir", {{"path", dir}, {"showHidden", true}, {"gitDecorations", 1}});
    EXPECT_FALSE(bad.ok);
}

}  // namespace
