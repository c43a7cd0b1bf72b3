// The ignore engine against git itself: every path of a fixture repository must be ignored
// exactly when `git check-ignore` says so, and the walker must yield exactly the rest.
#include "modules/search/ignore.hpp"

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.hpp"
#include "modules/search/walker.hpp"
#include "search_test_util.hpp"

namespace stdfs = std::filesystem;
using tavro::search::ComponentGlob;
using tavro::search::IgnoreFile;
using tavro::search::IgnoreMatch;
using tavro::search::IgnoreRules;
using namespace tavro::test;

namespace {

// Ignore files of the fixture: every rule form git knows.
const std::vector<std::pair<std::string, std::string>> kIgnoreFiles = {
    {".gitignore",
     "# a comment, then a blank line\n"
     "\n"
     "\\#hash\n"
     "\\!bang\n"
     "*.log\n"
     "!keep.log\n"
     "foo/\n"
     "/anchored\n"
     "**/cache\n"
     "a/**/b\n"
     "logs/**\n"
     "*.tmp\n"
     "doc/*.md\n"
     "[abc].c\n"
     "[!x]y.z\n"
     "file[0-9]\n"
     "q?.dat\n"
     "[[:digit:]][[:upper:]].cls\n"
     "trail   \n"
     "sp\\ \n"
     "build/\n"
     "!build/keep\n"
     ".*\n"
     "!.gitignore\n"
     "!.keepme\n"
     "*.txt\n"
     "crlf.dat\r\n"
     "[unclosed\n"
     "back\\\n"
     "deep/**/leaf/\n"
     "tabbed\t\n"
     "*.in2\n"
     " lead\n"
     "!\n"
     "/\n"
     "*/mid\n"
     "crlfsp.dat  \r\n"
     "dironly/**/\n"},
    {"sub/.gitignore",
     "!important.txt\n"
     "/local.bin\n"
     "nested-only\n"
     "!z.glob\n"
     "x/*\n"
     "!x/kept\n"},
    {"sub/deeper/.gitignore", "!*.txt\n*.md\n"},
    {"inner/.gitignore", "*.in\n"},
};

// Paths of the fixture; a trailing '/' makes a folder.
const std::vector<std::string> kPaths = {
    "#hash",
    "!bang",
    "hash",
    "bang",
    "app.log",
    "keep.log",
    "sub/keep.log",
    "sub/app.log",
    "foo/",
    "foo/x.c",
    "sub/foo/",
    "sub/foo/y.c",
    "bar/foo",
    "anchored",
    "sub/anchored",
    "cache/",
    "cache/c1",
    "x/y/cache/",
    "x/y/cache/c2",
    "cachefile",
    "a/b",
    "a/x/b",
    "a/x/y/b",
    "a/bb",
    "ab/b",
    "logs/",
    "logs/1",
    "logs/d/2",
    "logsx",
    "t.tmp",
    "sub/t.tmp",
    "doc/a.md",
    "doc/x/a.md",
    "doc.md",
    "a.c",
    "b.c",
    "d.c",
    "ab.c",
    "ay.z",
    "xy.z",
    "file1",
    "filea",
    "file10",
    "q1.dat",
    "q12.dat",
    "1A.cls",
    "1a.cls",
    "trail",
    "sp ",
    "sp",
    "build/",
    "build/keep",
    "build/other",
    ".hidden",
    ".keepme",
    ".hiddendir/",
    ".hiddendir/in",
    "other.txt",
    "sub/important.txt",
    "sub/other.txt",
    "sub/deeper/a.txt",
    "sub/deeper/a.md",
    "sub/local.bin",
    "sub/x/local.bin",
    "local.bin",
    "sub/nested-only",
    "nested-only",
    "sub/x/kept",
    "sub/x/dropped",
    "crlf.dat",
    "[unclosed",
    "unclosed",
    "back\\",
    "back",
    "deep/x/leaf/",
    "deep/x/leaf/f",
    "deep/leaf/",
    "deep/leaf/f",
    "deep/leafy",
    "tabbed",
    "tabbed\t",
    "x.excl",
    "sub/x.excl",
    "y.glob",
    "sub/z.glob",
    "sub/w.glob",
    " lead",
    "lead",
    "x/mid",
    "x/y/mid",
    "mid",
    "crlfsp.dat",
    "dironly/f",
    "dironly/d/",
    "dironly/d/f",
    "inner/app.log",
    "inner/a.in",
    "inner/b.in2",
    "inner/deep/c.in",
    "inner/keep",
};

// Builds on disk one outer repository with a nested one at `inner`, and gives it rules from each
// place git reads them: the user's excludes file, `info/exclude` and `.gitignore` files at several
// depths. `files` and `dirs` then list what was made, so that git and the engine can be asked
// about the same paths.
struct Fixture {
    // Being a member, it is built before the constructor body runs, so HOME already points into
    // the temporary folder when the first git command starts.
    PrivateGitTemp tmp;
    stdfs::path root;
    std::vector<std::string> files;  // every path, folders without the '/'
    // The part of `files` that are folders, in the same spelling. It supplies the is-a-folder
    // flag, which a file-only answer would get wrong: "foo/" ignores the folder `sub/foo` but not
    // the file `bar/foo`.
    std::set<std::string> dirs;

    Fixture() {
        // The "~" resolves through the private HOME to `home/global-ignore`. That file ranks
        // lowest, so `y.glob` is ignored by it while "!z.glob" in `sub/.gitignore` brings
        // `sub/z.glob` back.
        write_file(tmp / "home/.gitconfig", "[core]\n\texcludesFile = ~/global-ignore\n");
        write_file(tmp / "home/global-ignore", "*.glob\n");
        root = tmp / "repo";
        stdfs::create_directories(root);
        tavro::test::git_init(root);
        write_file(root / ".git/info/exclude", "*.excl\n");
        stdfs::create_directories(root / "inner");
        // With a repository of its own, `inner` no longer obeys the outer rules: `inner/app.log`
        // stays although the outer file says "*.log", and `inner/a.in` goes because of the inner
        // "*.in".
        tavro::test::git_init(root / "inner");
        for (const auto& [path, text] : kIgnoreFiles) {
            write_file(root / path, text);
            files.push_back(path);
        }
        // Taken by value because the folder marker is cut off below: "x/y/cache/" is stored as
        // "x/y/cache" in both `files` and `dirs`.
        for (std::string p : kPaths) {
            if (p.back() == '/') {
                p.pop_back();
                stdfs::create_directories(root / p);
                dirs.insert(p);
            } else {
                write_file(root / p, "x\n");
            }
            files.push_back(p);
        }
        // git reads no .gitignore through a link.
        write_file(root / "linkrules/rules", "*.lr\n");
        // If the linked rules were read, "*.lr" would ignore this file, so it must come out as
        // kept.
        write_file(root / "linkrules/a.lr", "x\n");
        stdfs::create_symlink("rules", root / "linkrules/.gitignore");
        files.insert(files.end(), {"linkrules/rules", "linkrules/a.lr", "linkrules/.gitignore"});
        // Folders made on the way count as paths too.
        for (const auto& f : std::vector<std::string>(files)) {
            // Climbs until the parent is empty: "sub/deeper/a.txt" gives "sub/deeper", then "sub".
            // The outer loop runs over a copy because `files` grows here, which could invalidate
            // its iterators.
            for (stdfs::path p = stdfs::path(f).parent_path(); !p.empty(); p = p.parent_path()) {
                // `second` is true only on the first insertion, so a folder shared by many files,
                // or already listed with a trailing '/', is not added again.
                if (dirs.insert(p.string()).second) files.push_back(p.string());
            }
        }
        std::sort(files.begin(), files.end());
        // `unique` removes only equal neighbours, so the sort has to come first.
        files.erase(std::unique(files.begin(), files.end()), files.end());
    }

    // git's answer for every path (the nested repository answers for its own paths).
    std::set<std::string> git_ignored() const {
        std::string outer_in, inner_in;
        for (const auto& f : files) {
            // Only paths below `inner` go to the inner repository, with the six characters of
            // "inner/" removed. The folder `inner` itself lacks the slash and is asked of the
            // outer one.
            if (f.starts_with("inner/"))
                inner_in += f.substr(6) + '\0';
            else
                outer_in += f + '\0';
        }
        std::set<std::string> out;
        auto collect = [&](const stdfs::path& dir, const std::string& input,
                           const std::string& prefix) {
            // git prints back just the ignored paths. It exits with 1 when there are none, which
            // is an answer here and not a failure.
            const std::string got = git(dir, {"check-ignore", "--no-index", "--stdin", "-z"}, input,
                                        /*allow_status_1=*/true);
            size_t start = 0;
            while (start < got.size()) {
                // Under -z the last path ends in a NUL as well, and the loop counts on that to
                // move `start` forward to the end of the output.
                const size_t end = got.find('\0', start);
                out.insert(prefix + got.substr(start, end - start));
                start = end + 1;
            }
        };
        collect(root, outer_in, "");
        // The prefix returns the inner answers to the spelling used in `files`, so both
        // repositories can share one set.
        collect(root / "inner", inner_in, "inner/");
        return out;
    }
};

// `is_ignored` has to take the folders above a path into account, as git does: no rule names
// `foo/x.c`, but "foo/" covers its folder. For the same reason "!build/keep" cannot rescue
// `build/keep` once "build/" has matched.
TEST(IgnoreEngine, AgreesWithGitCheckIgnoreOnEveryPath) {
    Fixture fx;
    const std::set<std::string> expected = fx.git_ignored();
    // The table really exercises both answers.
    ASSERT_GT(expected.size(), 30u);
    const IgnoreRules rules(fx.root);
    for (const auto& f : fx.files) {
        const bool want = expected.count(f) > 0;
        EXPECT_EQ(rules.is_ignored(f, fx.dirs.count(f) > 0), want)
            << "path " << tavro::text::debug_quote(f) << (want ? " is" : " is not")
            << " ignored by git";
    }
}

// Checks the rules through the walker, both ordered and parallel. Results are gathered in sets, so
// this compares which entries are yielded, not their order.
TEST(IgnoreEngine, WalkerYieldsExactlyWhatGitDoesNotIgnore) {
    Fixture fx;
    const std::set<std::string> ignored = fx.git_ignored();
    std::set<std::string> expected;
    for (const auto& f : fx.files) {
        bool hidden_by_parent = false;
        // Tests the path and then each folder above it: "a/x/b" is looked up as itself, then
        // "a/x", then "a". An ignored folder is not entered, so nothing below it may be expected.
        for (stdfs::path p = stdfs::path(f); !p.empty(); p = p.parent_path())
            if (ignored.count(p.string())) hidden_by_parent = true;
        if (!hidden_by_parent) expected.insert(f);
    }
    // The fixture does not list the contents of `.git` in `files`, so a walk that entered one, in
    // the outer or the inner repository, would yield unexpected entries.
    const std::string_view skip[] = {".git"};
    for (unsigned threads : {1u, 4u}) {
        tavro::search::WalkOptions options;
        // Dot files such as `.gitignore` and `.keepme` are kept by the rules and so are expected;
        // the walker must not drop them merely for being hidden.
        options.hidden = true;
        options.skip_names = skip;
        options.threads = threads;
        std::set<std::string> seen;
        tavro::search::walk_ordered(fx.root.string(), options,
                                    [&](const tavro::search::WalkEntry& e) {
                                        // The root arrives as an entry with an empty `rel`. It is
                                        // not in `files`, so it is left out of the comparison.
                                        if (!e.rel.empty()) seen.insert(std::string(e.rel));
                                        return true;
                                    });
        EXPECT_EQ(seen, expected) << "ordered walk, " << threads << " threads";
        std::mutex mu;
        std::set<std::string> par;
        tavro::search::walk_parallel(fx.root.string(), options,
                                     [&](unsigned, const tavro::search::WalkEntry& e) {
                                         // The callback can run on several worker threads at once,
                                         // and `par` is shared between them.
                                         std::lock_guard lock(mu);
                                         if (!e.rel.empty()) par.insert(std::string(e.rel));
                                         return true;
                                     });
        EXPECT_EQ(par, expected) << "parallel walk, " << threads << " threads";
    }
}

// Each step writes more files and then builds a new `IgnoreRules`. Many of the paths asked about
// are never created, since `is_ignored` works from the path text and the folder flag it is given.
TEST(IgnoreEngine, RulesAboveTheRootApplyAndGitignoreAboveTheRepositoryDoesNot) {
    PrivateGitTemp tmp;
    // Outside any repository: a .gitignore is inert, a .ignore is honoured, also from a parent.
    write_file(tmp / "plain/.gitignore", "*.a\n");
    // The second rule is anchored to `plain`, not to the root of the search. With `plain/sub` as
    // root, "x.c" matches only if it is read as "sub/x.c" from where the rule stands.
    write_file(tmp / "plain/.ignore", "*.b\n/sub/*.c\n");
    write_file(tmp / "plain/sub/x.a", "");
    write_file(tmp / "plain/sub/x.b", "");
    write_file(tmp / "plain/sub/x.c", "");
    const IgnoreRules outside(tmp / "plain/sub");
    EXPECT_FALSE(outside.is_ignored("x.a", false));
    EXPECT_TRUE(outside.is_ignored("x.b", false));
    EXPECT_TRUE(outside.is_ignored("x.c", false));

    // A repository inside that folder: its parent's .gitignore stays out, .ignore still counts.
    write_file(tmp / "plain/repo/.keep", "");
    tavro::test::git_init(tmp / "plain/repo");
    write_file(tmp / "plain/repo/.gitignore", "*.d\n");
    write_file(tmp / "plain/repo/src/.gitignore", "!keep.d\n");
    // The root lies below the top of the repository, so `y.d` is ignored by a `.gitignore` above
    // the root, while the deeper "!keep.d" in `src` overrides that same "*.d".
    const IgnoreRules repo(tmp / "plain/repo/src");
    EXPECT_FALSE(repo.is_ignored("y.a", false));
    EXPECT_TRUE(repo.is_ignored("y.b", false));
    EXPECT_TRUE(repo.is_ignored("y.d", false));
    EXPECT_FALSE(repo.is_ignored("keep.d", false));

    // .ignore outranks .gitignore at any level.
    write_file(tmp / "plain/repo/.ignore", "!z.d\n");
    const IgnoreRules both(tmp / "plain/repo");
    // Both files sit in the same folder and disagree on `z.d`, and `.ignore` wins. It says nothing
    // about `w.d`, so "*.d" from `.gitignore` still decides there.
    EXPECT_FALSE(both.is_ignored("z.d", false));
    EXPECT_TRUE(both.is_ignored("w.d", false));
}

// No `.gitconfig` is written here and XDG_CONFIG_HOME is unset, so the excludes file falls back to
// `.config/git/ignore` under HOME.
TEST(IgnoreEngine, GlobalExcludesDefaultToTheXdgFile) {
    PrivateGitTemp tmp;
    write_file(tmp / "home/.config/git/ignore", "*.xdg\n");
    tavro::test::git_init(tmp / "r");
    write_file(tmp / "r/a.xdg", "");
    const IgnoreRules rules(tmp / "r");
    EXPECT_TRUE(rules.is_ignored("a.xdg", false));
    // Confirms with git itself that the fallback applies. Status 1 is not allowed in this call, so
    // an unmatched path would also fail inside `git`.
    EXPECT_EQ(git(tmp / "r", {"check-ignore", "--no-index", "a.xdg"}), "a.xdg\n");

    // A linked worktree reads the main repository's info/exclude.
    write_file(tmp / "r/.git/info/exclude", "*.wt\n");
    write_file(tmp / "r/f", "");
    git(tmp / "r", {"-c", "user.name=t", "-c", "user.email=t@t", "add", "f"});
    // Gives the new worktree a commit to check out. Name and mail go on the command line because
    // the private home has no configuration to supply them.
    git(tmp / "r", {"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-qm", "one"});
    git(tmp / "r", {"worktree", "add", "-q", (tmp / "wt").string()});
    // In a linked worktree `.git` is a file that points into the main repository, so finding
    // `info/exclude` means following it back to the shared git folder.
    const IgnoreRules worktree(tmp / "wt");
    EXPECT_TRUE(worktree.is_ignored("b.wt", false));
    EXPECT_TRUE(worktree.is_ignored("b.xdg", false));
}

TEST(IgnoreEngine, ConfigExcludesFileValue) {
    // Fixes what "~" stands for, so "~/ig" must become "/home/u/ig".
    setenv("HOME", "/home/u", 1);
    struct Case {
        const char* config;
        std::optional<std::string> want;
    };
    // The rows pin git's config syntax: section and key ignore case, "#" and ";" start a comment
    // after the value, quotes keep spaces and allow an escaped quote, [core "sub"] is a different
    // section from [core], and the last of several values wins. `nullopt` means that no value was
    // found.
    const Case cases[] = {
        {"[core]\n\texcludesFile = ~/ig\n", "/home/u/ig"},
        {"[Core]\nEXCLUDESFILE=\"/a b/c\" # note\n", "/a b/c"},
        {"[core] excludesfile = /x ; trailing\n", "/x"},
        {"[core \"sub\"]\nexcludesfile = /no\n", std::nullopt},
        {"[user]\nexcludesfile = /no\n", std::nullopt},
        {"[core]\nexcludesfile = /first\nexcludesfile = /second\n", "/second"},
        {"[core]\nexcludesfile = \"/q\\\"uote\"\n", "/q\"uote"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tavro::search::config_excludes_file(c.config), c.want) << c.config;
}

// Path lines git reads in ways a split at every '/' would miss: the path itself, as git's
// matcher answers for it (its folders are not looked at here).
TEST(IgnoreFile, PathLinesAsGitReadsThem) {
    struct Case {
        const char* line;
        const char* path;
        // Three answers, not two: `None` means the line says nothing about the path, `Whitelist`
        // that a "!" line matched it. A plain yes or no would merge them.
        IgnoreMatch want;
    };
    // In the first pattern the set runs to the "]" after "!a" and holds digits, '/', 'b', '[', '!'
    // and 'a'. So "ab" is 'a' plus "*", "7" leaves "*" empty, and "b/x" fails because "*" stops at
    // '/'. In the last row "**" is followed by 'b' rather than '/', so it acts as a plain "*" and
    // cannot cross from "a/" to "b".
    const Case cases[] = {
        // A bracket holds a '/' as a member: one component, the class then "*".
        {"/[[:digit:]/b/[!a]*", "ab", IgnoreMatch::Ignore},
        {"/[[:digit:]/b/[!a]*", "7", IgnoreMatch::Ignore},
        {"/[[:digit:]/b/[!a]*", "b/x", IgnoreMatch::None},
        {"/[[:digit:]/b/[!a]*", "x", IgnoreMatch::None},
        {"a[/]b", "a/b", IgnoreMatch::None},
        {"/x/[/", "x/[", IgnoreMatch::None},
        // A "**" right after the leading text spans folders: "a**/b" is "ab" or "a*/**/b".
        {"a**/[[:alpha:]]", "ab", IgnoreMatch::Ignore},
        {"a**/[[:alpha:]]", "a/b", IgnoreMatch::Ignore},
        {"a**/[[:alpha:]]", "a/c d/f", IgnoreMatch::Ignore},
        {"a**/[[:alpha:]]", "a.b/c/f", IgnoreMatch::Ignore},
        {"a**/[[:alpha:]]", "b/f", IgnoreMatch::None},
        {"a**/[[:alpha:]]", "a/c d/7", IgnoreMatch::None},
        {"!a**/[[:alpha:]]", "ab", IgnoreMatch::Whitelist},
        {"/x/a**", "x/abc/d", IgnoreMatch::Ignore},
        {"/x/a**", "x/a", IgnoreMatch::Ignore},
        {"/x/a**", "y/abc", IgnoreMatch::None},
        {"x/b**", "x/b/d", IgnoreMatch::Ignore},
        {"x/b*", "x/b/d", IgnoreMatch::None},
        {"x/**/b", "x/b", IgnoreMatch::Ignore},
        {"x/a**b/c", "x/a/b/c", IgnoreMatch::None},
    };
    for (const auto& c : cases) {
        const auto file = IgnoreFile::parse(std::string(c.line) + "\n");
        const std::string_view path = c.path;
        // Without a '/' `rfind` gives `npos`, and adding 1 wraps it to 0, so the name is the whole
        // path: "ab" stays "ab", while "a/c d/f" gives "f".
        const std::string_view name = path.substr(path.rfind('/') + 1);
        EXPECT_EQ(file->match(path, name, false), c.want) << c.line << " on " << c.path;
    }
}

TEST(ComponentGlob, GitPatternSyntax) {
    struct Case {
        const char* pattern;
        const char* text;
        // False covers both a pattern that does not compile and one that compiles but does not
        // match; the table does not tell them apart.
        bool match;
    };
    // Edge cases of a single component: a "]" right after "[" is a member, a "-" before the
    // closing "]" is literal, and a reversed range such as "[z-a]" holds nothing. An unclosed
    // bracket or a lone trailing backslash does not match even its own text. With no '/' in play,
    // "**" does the same as "*".
    const Case cases[] = {
        {"*.c", "a.c", true},
        {"*.c", ".c", true},
        {"a*", "a", true},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"[a-c]x", "bx", true},
        {"[!a-c]x", "bx", false},
        {"[^a-c]x", "dx", true},
        {"[]]", "]", true},
        {"[a-]", "-", true},
        {"[z-a]", "m", false},
        {"\\*", "*", true},
        {"\\*", "a", false},
        {"[[:alpha:]]1", "q1", true},
        {"[[:space:]]", " ", true},
        {"[[:bogus:]]", "a", false},
        {"[unclosed", "[unclosed", false},
        {"a\\", "a\\", false},
        {"*a*b*c*d*e*f*g*h*i*j*k", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"**", "anything", true},
        {"a**b", "axxb", true},
    };
    for (const auto& c : cases) {
        ComponentGlob g;
        const bool ok = g.compile(c.pattern);
        // `match` runs only after a successful `compile`; a refused pattern counts as no match.
        EXPECT_EQ(ok && g.match(c.text), c.match) << c.pattern << " vs " << c.text;
    }
}

}  // namespace
