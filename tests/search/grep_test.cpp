// Content search: the line matcher, encodings, caps and cancellation, through the commands.
#include "modules/search/grep.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "modules/search/commands.hpp"
#include "search_test_util.hpp"

namespace stdfs = std::filesystem;
using tavro::Json;
using tavro::search::LineMatcher;
using namespace tavro::test;
using tavro::workspace::WorkspaceEnv;

namespace {

const WorkspaceEnv kGrepLocal = WorkspaceEnv::local();

std::vector<std::string> lines(const std::string& pattern, const std::string& text,
                               bool ci = false) {
    auto m = LineMatcher::compile(pattern, ci);
    EXPECT_TRUE(m) << pattern << ": " << (m ? "" : m.error());
    std::vector<std::string> out;
    if (!m) return out;
    m->for_each_line(text, [&](size_t s, size_t e) {
        out.push_back(text.substr(s, e - s));
        return true;
    });
    return out;
}

using Lines = std::vector<std::string>;

TEST(LineMatcher, FindsLinesNeverAcrossThem) {
    const std::string text = "alpha\nPM_RESUME here\npm_resume low\nx ACPI_SUSPEND y\n\nlast";
    EXPECT_EQ(lines("PM_RESUME", text), (Lines{"PM_RESUME here"}));
    EXPECT_EQ(lines("pm_resume", text, true), (Lines{"PM_RESUME here", "pm_resume low"}));
    EXPECT_EQ(lines("[A-Z]+_SUSPEND", text), (Lines{"x ACPI_SUSPEND y"}));
    EXPECT_EQ(lines("^last$", text), (Lines{"last"}));
    EXPECT_EQ(lines("^$", text), (Lines{""}));
    EXPECT_EQ(lines("^a", text), (Lines{"alpha"}));
    EXPECT_EQ(lines("e$", text), (Lines{"PM_RESUME here"}));
    // Nothing spans a line end: not '.', not a negated class, not \s.
    EXPECT_EQ(lines("alpha.PM", text), Lines{});
    EXPECT_EQ(lines("alpha[^x]PM", text), Lines{});
    EXPECT_EQ(lines("alpha\\sPM", text), Lines{});
    EXPECT_EQ(lines("alpha\\nPM", text), Lines{});
    // Also without a literal to look for first (the whole-text scan).
    EXPECT_EQ(lines("a.b", "a\nb\naxb"), (Lines{"axb"}));
    EXPECT_EQ(lines("x[^y]z", "x\nz"), Lines{});
    EXPECT_EQ(lines("^", "p\nq\n"), (Lines{"p", "q"}));
    // Several matches on a line give the line once.
    EXPECT_EQ(lines("a", "aaa\nb\na"), (Lines{"aaa", "a"}));
    // Unicode-aware: '.' is one character, case folding beyond ASCII.
    EXPECT_EQ(lines("^.$", "é\nab"), (Lines{"é"}));
    EXPECT_EQ(lines("ÉTÉ", "un été\n", true), (Lines{"un été"}));
}

TEST(LineMatcher, RequiredLiteralsGuideTheScanWithoutChangingAnswers) {
    auto m = LineMatcher::compile("[A-Z]+_SUSPEND", false);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->required_literals(), (std::vector<std::string>{"_suspend"}));
    // The same answers with and without a literal scan, also where candidates are many.
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += fmt::format("line {} foo_suspend x{}\n", i, i % 7 == 0 ? " AB_SUSPEND" : "");
    const auto got = lines("[A-Z]+_SUSPEND", text);
    EXPECT_EQ(got.size(), 286u);
    EXPECT_EQ(lines("(?:[A-Z]+_SUSPEND|zzzz_nothing)", text).size(), 286u);
    EXPECT_EQ(lines("foo|bar", "xfoo\nbar\nbaz\nBAR"), (Lines{"xfoo", "bar"}));
    // Letters whose case partners lie outside ASCII: the Kelvin sign and the long s.
    EXPECT_EQ(lines("kelvin", "x\n\u212Aelvin\n", true), (Lines{"\u212Aelvin"}));
    EXPECT_EQ(lines("class", "cla\u017F\u017F\nno\n", true), (Lines{"cla\u017F\u017F"}));
}

TEST(LineMatcher, WordBoundsFollowUnicodeWordCharacters) {
    // No bound lies between CJK text and a Latin word beside it, and one lies between CJK
    // text and a blank; lines of ASCII alone keep the engine's own answers.
    const std::string text = "日foo foo\n日foo\nfoo日\n x foo.\nfoobar\nété foo\n";
    EXPECT_EQ(lines("\\bfoo\\b", text), (Lines{"日foo foo", " x foo.", "été foo"}));
    EXPECT_EQ(lines("\\b日本\\b", "日本 語\n日本語\n(日本)\n"), (Lines{"日本 語", "(日本)"}));
    EXPECT_EQ(lines("foo\\B", text), (Lines{"foo日", "foobar"}));
    EXPECT_EQ(lines("\\Bfoo", text), (Lines{"日foo foo", "日foo"}));
    EXPECT_EQ(lines("\\b(?:FOO|été)\\b", text, true), (Lines{"日foo foo", " x foo.", "été foo"}));
    // Accented letters are word characters too.
    EXPECT_EQ(lines("\\bt\\b", "été\nt é\n"), (Lines{"t é"}));
    // Without a literal to look for first, and where only a later match on the line holds.
    EXPECT_EQ(lines("\\b\\w+\\b$", "x日\n日 x\n"), (Lines{"日 x"}));
    // A \b quoted or in a class is no bound.
    EXPECT_EQ(lines("a\\Q\\b\\Ec", "a\\bc\nabc\n"), (Lines{"a\\bc"}));
}

TEST(LineMatcher, FindsKelvinAndLongSWherever) {
    // The case partners of 'k' and 's' outside ASCII, at every place of a vector block.
    for (size_t pad = 0; pad < 40; ++pad) {
        const std::string filler(pad, 'x');
        const std::string text = filler + "\nwa\u212Ae_up\n" + filler + "\nca\u017Fe\nplain\n";
        EXPECT_EQ(lines("wake_up", text, true), (Lines{"wa\u212Ae_up"})) << pad;
        EXPECT_EQ(lines("case", text, true), (Lines{"ca\u017Fe"})) << pad;
        EXPECT_EQ(lines("wake_up", text, false), Lines{}) << pad;
    }
    // Bytes that only look like their ends.
    EXPECT_EQ(lines("ks", "k\xAA s\xBF\nKS\n", true), (Lines{"KS"}));
}

TEST(LineMatcher, RefusesLineFeedsAndDeepNesting) {
    EXPECT_FALSE(LineMatcher::compile("a\nb", false));
    EXPECT_FALSE(LineMatcher::compile(std::string(251, '(') + "a" + std::string(251, ')'), false));
    EXPECT_TRUE(LineMatcher::compile(std::string(200, '(') + "a" + std::string(200, ')'), false));
    auto bad = LineMatcher::compile("(unclosed", false);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "missing ): (unclosed");
}

TEST(SearchableText, DecodesByteOrderMarksAndEndsAtANul) {
    std::string scratch;
    auto text = [&](std::string_view bytes) {
        return std::string(tavro::search::searchable_text(bytes, scratch));
    };
    using namespace std::string_view_literals;
    EXPECT_EQ(text("\xFF\xFEh\0i\0\n\0"sv), "hi\n");
    EXPECT_EQ(text("\xFE\xFF\0h\0i"sv), "hi");
    EXPECT_EQ(text("\xEF\xBB\xBFhi"), "hi");
    // A NUL ends the text: what lies before it is searched, nothing after it.
    EXPECT_EQ(text("ab\0cd"sv), "ab");
    EXPECT_EQ(text("\0ab"sv), "");
    EXPECT_EQ(text("\xFF\xFEh\0\0\0i\0"sv), "h");
    // Bytes that are not UTF-8 stay as they are, for the lines after them to be searched.
    EXPECT_EQ(text("caf\xE9\nok"), "caf\xE9\nok");
    // A lone surrogate becomes U+FFFD; é and an astral character decode.
    EXPECT_EQ(text("\xFF\xFE\x00\xD8\xE9\x00\x3D\xD8\x00\xDE"sv),
              "\xEF\xBF\xBD\xC3\xA9\xF0\x9F\x98\x80");
}

std::optional<tavro::search::StringOrList> list_of(std::optional<std::vector<std::string>> globs) {
    if (!globs) return std::nullopt;
    return tavro::search::StringOrList{std::move(*globs)};
}

Json grep(const stdfs::path& root, const std::string& pattern,
          std::optional<std::vector<std::string>> globs = {}, std::optional<bool> ci = {},
          std::optional<uint64_t> max = {}) {
    auto r = tavro::search::fs_grep({pattern, root.string(), list_of(globs), ci, max, kGrepLocal});
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? *r : Json();
}

TEST(ContentSearch, EncodingsBinaryAndLineEnds) {
    PrivateGitTemp tmp;
    const stdfs::path root = tmp / "tree";
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> hits;  // "line:text"
    };
    const std::string far_nul =
        "needle early\n" + std::string(200000, 'x') + "\n\0\nneedle late\n"s;
    const std::vector<Case> cases = {
        {"le.txt", "\xFF\xFEo\0k\0\n\0n\0e\0e\0d\0l\0e\0\n\0"s, {"2:needle"}},
        {"be.txt", "\xFE\xFF\0o\0k\0\n\0n\0e\0e\0d\0l\0e"s, {"2:needle"}},
        {"bom8.txt", "\xEF\xBB\xBFneedle first\n", {"1:needle first"}},
        // A NUL ends the search of a file: the lines before it count, nothing after it.
        {"nul-first.bin", "\0needle\n"s, {}},
        {"nul-later.bin",
         "needle one\nneedle\0 two\nneedle three\n"s,
         {"1:needle one", "2:needle"}},
        {"nul-far.bin", far_nul, {"1:needle early"}},
        // A line that is not UTF-8 is shown lossily and the lines after it are still searched.
        {"latin1.txt",
         "needle a\nneedle caf\xE9\nneedle b\n",
         {"1:needle a", "2:needle caf\xEF\xBF\xBD", "3:needle b"}},
        {"stray.txt", "head \xFF\xFE\xC3 x\nneedle after\n", {"2:needle after"}},
        {"crlf.txt", "x\r\nneedle\r\n", {"2:needle\r"}},
    };
    for (const auto& c : cases) write_file(root / c.name, c.bytes);
    const Json r = grep(root, "needle");
    std::map<std::string, std::vector<std::string>> got;
    for (const auto& h : r["hits"])
        got[h["rel"]].push_back(
            fmt::format("{}:{}", h["line"].get<uint64_t>(), h["text"].get<std::string>()));
    for (const auto& c : cases) {
        // Hits of one file keep line order.
        EXPECT_EQ(got[c.name], c.hits) << c.name;
    }
    // Binary files are opened and counted, whatever they hold.
    EXPECT_EQ(r["files_scanned"], cases.size());
    EXPECT_EQ(r["truncated"], false);
}

TEST(ContentSearch, CapsAndFilters) {
    PrivateGitTemp tmp;
    const stdfs::path root = tmp / "tree";
    tavro::test::git_init(root);
    std::string three;
    for (int i = 0; i < 3; ++i) three += "hit\n";
    write_file(root / "a.txt", three);
    write_file(root / "b.md", "hit\nhit\n");
    // Exactly the limit: everything, not truncated. One more line: truncated.
    Json r = grep(root, "hit", std::vector<std::string>{"*.txt"}, {}, 3);
    EXPECT_EQ(r["hits"].size(), 3u);
    EXPECT_EQ(r["truncated"], false);
    EXPECT_EQ(r["files_scanned"], 1);
    r = grep(root, "hit", {}, {}, 4);
    EXPECT_EQ(r["hits"].size(), 4u);
    EXPECT_EQ(r["truncated"], true);
    // maxResults 0 acts as 1; case-sensitive unless asked.
    EXPECT_EQ(grep(root, "hit", {}, {}, 0)["hits"].size(), 1u);
    EXPECT_EQ(grep(root, "HIT")["hits"].size(), 0u);
    EXPECT_EQ(grep(root, "HIT", {}, true)["hits"].size(), 5u);
    // An empty glob list filters nothing.
    EXPECT_EQ(grep(root, "hit", std::vector<std::string>{})["hits"].size(), 5u);

    // Too big, hidden, ignored and .git contents are never searched; node_modules is (an
    // ignore file of the project says what is left out).
    write_file(root / "big.txt", std::string(6u << 20, 'a') + "\nhit\n");
    write_file(root / ".hidden/x.txt", "hit\n");
    write_file(root / ".env", "hit\n");
    write_file(root / ".git/hit.txt", "hit\n");
    write_file(root / ".gitignore", "out/\n");
    write_file(root / "out/x.txt", "hit\n");
    write_file(root / "node_modules/m/index.js", "hit\n");
    ASSERT_EQ(::mkfifo((root / "pipe.txt").c_str(), 0600), 0);
    r = grep(root, "hit");
    std::set<std::string> files;
    for (const auto& h : r["hits"]) files.insert(h["rel"]);
    EXPECT_EQ(files, (std::set<std::string>{"a.txt", "b.md", "node_modules/m/index.js"}));
    // a.txt, b.md and index.js; not the big file, not the FIFO, nothing hidden.
    EXPECT_EQ(r["files_scanned"], 3);
    // A pattern of blanks is searched as it is.
    write_file(root / "sp.txt", "a   b\n");
    EXPECT_EQ(grep(root, "   ")["hits"].size(), 1u);
}

// Where no ignore file speaks, the listing's built-in names are left out of the content search
// too, and the reply names them.
TEST(ContentSearch, LeavesOutWhatTheListingLeavesOut) {
    PrivateGitTemp tmp;
    const stdfs::path root = tmp / "tree";
    for (const char* rel : {"src/main.c", "node_modules/m/index.js", "build/out.c", "target/x.rs",
                            "src/dist/gen.c", "docs/build"})
        write_file(root / rel, "hit\n");
    Json r = grep(root, "hit");
    std::vector<std::string> rels;
    for (const auto& h : r["hits"]) rels.push_back(h["rel"]);
    EXPECT_EQ(rels, (std::vector<std::string>{"src/main.c"}));
    EXPECT_EQ(r["skipped"], Json::parse(R"(["node_modules","target","dist","build"])"));
    // The listing leaves out the same.
    const auto listed = tavro::search::fs_list_files({{root.string(), kGrepLocal, false}, {}, {}});
    ASSERT_TRUE(listed);
    EXPECT_EQ((*listed)["files"], Json::parse(R"(["src/main.c"])"));

    // With an ignore file of the project, it alone decides.
    write_file(root / ".ignore", "target/\n");
    r = grep(root, "hit");
    rels.clear();
    for (const auto& h : r["hits"]) rels.push_back(h["rel"]);
    EXPECT_EQ(rels,
              (std::vector<std::string>{"build/out.c", "docs/build", "node_modules/m/index.js",
                                        "src/dist/gen.c", "src/main.c"}));
    EXPECT_EQ(r["skipped"], Json::array());
}

// A capped search lists the first hits in walk order (folders depth first, names in byte
// order, each file's lines in order), the same ones however the threads run.
TEST(ContentSearch, CappedHitsAreTheFirstInWalkOrder) {
    PrivateGitTemp tmp;
    const stdfs::path root = tmp / "tree";
    for (int d = 0; d < 30; ++d) {
        for (int f = 0; f < 20; ++f) {
            // Sizes differ, so that threads finish files out of order.
            const auto filler = static_cast<size_t>((d * 7 + f * 13) % 50) * 1000;
            write_file(root / fmt::format("d{:02}/f{:02}.txt", d, f),
                       std::string(filler, 'x') + "\nhit one\nhit two\n");
        }
    }
    for (const uint64_t max : {1u, 7u, 80u, 401u}) {
        for (int run = 0; run < 3; ++run) {
            const Json r = grep(root, "^hit", {}, {}, max);
            ASSERT_EQ(r["hits"].size(), max);
            EXPECT_EQ(r["truncated"], true);
            for (size_t i = 0; i < max; ++i) {
                const std::string rel = fmt::format("d{:02}/f{:02}.txt", i / 40, (i % 40) / 2);
                EXPECT_EQ(r["hits"][i]["rel"], rel) << max << " " << i;
                EXPECT_EQ(r["hits"][i]["text"], i % 2 ? "hit two" : "hit one");
            }
            // Counted up to the file that filled the list.
            EXPECT_EQ(r["files_scanned"], (max + 1) / 2 + (max % 2 == 0 ? 1 : 0)) << max;
        }
    }
}

TEST(ContentSearch, ErrorsInTheirOrder) {
    TempDir tmp;
    const std::string root = tmp.path().string();
    auto err = [&](const std::string& pattern, const std::string& r,
                   std::optional<std::vector<std::string>> globs = {}) {
        auto res = tavro::search::fs_grep({pattern, r, list_of(globs), {}, {}, kGrepLocal});
        return res ? std::string("ok") : res.error();
    };
    EXPECT_EQ(err("", "/nonexistent"), "empty pattern");
    EXPECT_EQ(err("(", "/nonexistent"), "not a directory: /nonexistent");
    EXPECT_EQ(err("(", root), "bad regex: missing ): (");
    EXPECT_EQ(err("a\nb", root).substr(0, 11), "bad regex: ");
    EXPECT_EQ(err("x", root, std::vector<std::string>{"*.c", "[bad"}),
              "bad glob [bad: unclosed character class; missing ']'");
    write_file(tmp / "file", "");
    EXPECT_EQ(err("x", (tmp / "file").string()), "not a directory: " + (tmp / "file").string());
}

TEST(InteractiveSearch, LiteralSmartCaseAndGeneration) {
    PrivateGitTemp tmp;
    const stdfs::path root = tmp / "tree";
    write_file(root / "a.txt", "a.b\naxb\nfoo(bar)\nERROR one\nError two\nerror three\n");
    tavro::search::ContentSearchState state;
    auto run = [&](const std::string& pattern) {
        auto r =
            tavro::search::fs_grep_interactive(state, {pattern, root.string(), {}, kGrepLocal});
        EXPECT_TRUE(r) << (r ? "" : r.error());
        std::vector<std::string> texts;
        if (r)
            for (const auto& h : (*r)["hits"]) texts.push_back(h["text"]);
        return texts;
    };
    EXPECT_EQ(run("a.b"), (std::vector<std::string>{"a.b"}));
    EXPECT_EQ(run("foo(bar)"), (std::vector<std::string>{"foo(bar)"}));
    EXPECT_EQ(run("error").size(), 3u);
    EXPECT_EQ(run("Error"), (std::vector<std::string>{"Error two"}));
    EXPECT_EQ(run("^$|[]{}+*?\\").size(), 0u);
    EXPECT_EQ(state.generation.load(), 5u);

    auto err = [&](const std::string& pattern, const std::string& r) {
        auto res = tavro::search::fs_grep_interactive(state, {pattern, r, {}, kGrepLocal});
        return res ? std::string("ok") : res.error();
    };
    EXPECT_EQ(err("   ", root.string()), "empty pattern");
    EXPECT_EQ(state.generation.load(), 5u);  // not moved by an empty pattern
    EXPECT_EQ(err("x", "/nonexistent"), "not a directory: /nonexistent");
    EXPECT_EQ(err("a\nb", root.string()).substr(0, 13), "bad pattern: ");
    EXPECT_EQ(state.generation.load(), 7u);
    EXPECT_EQ(tavro::search::escape_literal("\\.+*?()|[]{}^$ aé"),
              "\\\\\\.\\+\\*\\?\\(\\)\\|\\[\\]\\{\\}\\^\\$ aé");
}

TEST(InteractiveSearch, CancellationStopsTheWalkAndKeepsWhatWasFound) {
    PrivateGitTemp tmp;
    const stdfs::path root = tmp / "tree";
    for (int d = 0; d < 40; ++d)
        for (int f = 0; f < 50; ++f) write_file(root / fmt::format("d{}/f{}.txt", d, f), "match\n");
    auto matcher = LineMatcher::compile("match", false);
    ASSERT_TRUE(matcher);
    // Fires after a few entries: the walk stops at the workers' next entries.
    std::atomic<int> polls{0};
    tavro::search::GrepRequest req;
    req.host_root = root.string();
    req.hit_path = [](std::string_view, const std::string& p) { return p; };
    req.matcher = &*matcher;
    req.max_hits = 2000;
    req.threads = 4;
    req.cancelled = [&] { return polls.fetch_add(1) >= 20; };
    const auto r = tavro::search::run_grep_walk(req);
    EXPECT_LE(r.files_scanned, 20u);
    EXPECT_EQ(r.hits.size(), r.files_scanned);
    EXPECT_FALSE(r.truncated);
}

TEST(InteractiveSearch, ANewerSearchSupersedesTheRunningOne) {
    PrivateGitTemp tmp;
    const stdfs::path big = tmp / "big";
    const stdfs::path small = tmp / "small";
    for (int d = 0; d < 100; ++d)
        for (int f = 0; f < 100; ++f)
            write_file(big / fmt::format("d{}/f{}.txt", d, f), "needle\n");
    write_file(small / "one.txt", "needle\n");
    tavro::search::ContentSearchState state;
    // The older search takes token 1; as soon as it has, a newer one starts.
    auto older = std::async(std::launch::async, [&] {
        return tavro::search::fs_grep_interactive(state,
                                                  {"needle", big.string(), 2000, kGrepLocal});
    });
    while (state.generation.load() == 0) std::this_thread::yield();
    auto newer =
        tavro::search::fs_grep_interactive(state, {"needle", small.string(), 2000, kGrepLocal});
    ASSERT_TRUE(newer);
    EXPECT_EQ((*newer)["hits"].size(), 1u);
    EXPECT_EQ((*newer)["files_scanned"], 1);
    ASSERT_EQ(older.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    auto old = older.get();
    ASSERT_TRUE(old);
    // It stopped early, still answered with what it had, and did not call itself truncated.
    EXPECT_LT((*old)["files_scanned"].get<uint64_t>(), 10000u);
    EXPECT_EQ((*old)["hits"].size(), (*old)["files_scanned"].get<uint64_t>());
    EXPECT_EQ((*old)["truncated"], false);
}

}  // namespace
