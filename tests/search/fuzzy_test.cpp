#include "modules/search/fuzzy.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using tavro::search::FuzzyPattern;
using Kind = FuzzyPattern::Kind;

namespace {

std::optional<int32_t> score(const std::string& query, const std::string& text) {
    FuzzyPattern::Scratch s;
    return FuzzyPattern::parse(query).score(text, s);
}

bool matches(const std::string& query, const std::string& text) {
    return score(query, text).has_value();
}

// The candidates ranked as the search ranks them: score, then shorter first, then input order.
std::vector<std::string> rank(const std::string& query, std::vector<std::string> candidates) {
    const auto p = FuzzyPattern::parse(query);
    FuzzyPattern::Scratch s;
    std::vector<std::pair<int32_t, std::string>> scored;
    for (auto& c : candidates)
        if (auto sc = p.score(c, s)) scored.emplace_back(*sc, c);
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second.size() < b.second.size();
    });
    std::vector<std::string> out;
    for (auto& x : scored) out.push_back(x.second);
    return out;
}

TEST(FuzzyPattern, TermSyntax) {
    struct Case {
        const char* query;
        Kind kind;
        bool negated;
        const char* text;
    };
    const Case cases[] = {
        {"abc", Kind::Fuzzy, false, "abc"},         {"'abc", Kind::Substring, false, "abc"},
        {"^abc", Kind::Prefix, false, "abc"},       {"abc$", Kind::Suffix, false, "abc"},
        {"^abc$", Kind::Exact, false, "abc"},       {"!abc", Kind::Substring, true, "abc"},
        {"!^abc", Kind::Prefix, true, "abc"},       {"!abc$", Kind::Suffix, true, "abc"},
        {"\\!abc", Kind::Fuzzy, false, "!abc"},     {"\\'abc", Kind::Fuzzy, false, "'abc"},
        {"\\^abc\\$", Kind::Fuzzy, false, "^abc$"}, {"a\\ b", Kind::Fuzzy, false, "a b"},
        {"a\\\\b", Kind::Fuzzy, false, "a\\b"},     {"a\\b", Kind::Fuzzy, false, "a\\b"},
    };
    for (const auto& c : cases) {
        const auto p = FuzzyPattern::parse(c.query);
        ASSERT_EQ(p.size(), 1u) << c.query;
        const auto& t = p.terms()[0];
        EXPECT_EQ(t.kind, c.kind) << c.query;
        EXPECT_EQ(t.negated, c.negated) << c.query;
        EXPECT_EQ(t.ascii, c.text) << c.query;
    }
    // Terms left empty by the syntax are dropped.
    EXPECT_TRUE(FuzzyPattern::parse("!").empty());
    EXPECT_TRUE(FuzzyPattern::parse("^ $ ' !").empty());
    EXPECT_EQ(FuzzyPattern::parse("  src \t main  ").size(), 2u);
}

TEST(FuzzyPattern, MatchingRules) {
    struct Case {
        const char* query;
        const char* text;
        bool match;
    };
    const Case cases[] = {
        {"src main", "src/app/main.ts", true},
        {"src main", "src/app/index.ts", false},
        {"app !test", "src/app/main.ts", true},
        {"app !test", "src/app/main.test.ts", false},
        {"Main", "Main.ts", true},
        {"Main", "main.ts", false},
        {"main", "Main.ts", true},
        {"smts", "src/main.ts", true},
        {"stm", "src/main.ts", false},
        {"'ain.", "src/main.ts", true},
        {"'amn", "src/main.ts", false},
        {"^src", "src/main.ts", true},
        {"^main", "src/main.ts", false},
        {".ts$", "src/main.ts", true},
        {"src$", "src/main.ts", false},
        {"^src/main.ts$", "src/main.ts", true},
        {"^src/main$", "src/main.ts", false},
        {"!^src", "lib/src.ts", true},
        {"!.ts$", "a.ts", false},
        // smart normalization: plain letters match accented ones, accented terms are exact
        {"cafe", "menu/café.txt", true},
        {"CAFE", "menu/CAFÉ.txt", true},
        {"café", "menu/café.txt", true},
        {"café", "menu/cafe.txt", false},
        // smart case beyond ASCII
        {"élan", "Élan.md", true},
        {"Élan", "élan.md", false},
        {"a b", "a b", true},
        {"a\\ b", "ab", false},
        {"a\\ b", "xa b", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matches(c.query, c.text), c.match) << c.query << " vs " << c.text;
    // No terms: everything matches with score 0.
    EXPECT_EQ(score("!", "a/b.ts"), 0);
}

TEST(FuzzyPattern, RankingFollowsBoundariesAndRuns) {
    // A run beats scattered letters.
    EXPECT_EQ(rank("abc", {"a_b_c.txt", "xaxbxc.txt", "abc.txt"}),
              (std::vector<std::string>{"abc.txt", "a_b_c.txt", "xaxbxc.txt"}));
    // A component start beats the middle of a word.
    EXPECT_EQ(rank("eth", {"drivers/net/wireless/ath/meth.c", "drivers/net/ethernet"})[0],
              "drivers/net/ethernet");
    // camelCase humps count as boundaries.
    EXPECT_EQ(rank("fb", {"src/fabric.ts", "src/fooBar.ts"})[0], "src/fooBar.ts");
    // Equal scores: the shorter path first, then the input order.
    EXPECT_EQ(rank("b", {"a/bb/b.ts", "a/b.ts", "c/b.ts"}),
              (std::vector<std::string>{"a/b.ts", "c/b.ts", "a/bb/b.ts"}));
    // Typing a path picks the folder and what lies directly in it first.
    const auto r = rank("drivers/net/eth", {"drivers/net/ethernet/intel/e1000/e1000_main.c",
                                            "drivers/net/wireless/ath/ath9k/eeprom.h",
                                            "drivers/net/ethernet", "drivers/netdevsim/ethtool.c"});
    EXPECT_EQ(r.front(), "drivers/net/ethernet");
    EXPECT_EQ(r.back(), "drivers/net/wireless/ath/ath9k/eeprom.h");
    // Two terms add up: a path matching both well beats one matching one well.
    EXPECT_GT(*score("src main", "src/main.ts"), *score("src main", "lib/sx/rc/domain.ts"));
}

TEST(FuzzyPattern, AsciiTextScoresAsAnyOtherText) {
    // ASCII paths take a shorter way; the scores are those of the general one.
    const char* queries[] = {"mm",
                             "mm/page_alloc.c",
                             "page_alloc",
                             "drivers/net/eth",
                             "Kconfig",
                             "'alloc",
                             "^mm",
                             ".c$",
                             "^mm/page_alloc.c$",
                             "eth !net",
                             "fb",
                             "a b",
                             "zz"};
    const char* paths[] = {"mm/page_alloc.c",
                           "arch/arm64/kvm/hyp/nvhe/page_alloc.c",
                           "Documentation/mm/page_allocation.rst",
                           "drivers/net/ethernet/intel/e1000/e1000_main.c",
                           "drivers/net/wireless/ath/ath9k/eeprom.h",
                           "fs/Kconfig",
                           "src/fooBar.ts",
                           "a b/c-d_e.f",
                           "mm"};
    for (const char* q : queries) {
        const auto p = FuzzyPattern::parse(q);
        FuzzyPattern::Scratch fast, general;
        general.general_only = true;
        for (const char* path : paths)
            EXPECT_EQ(p.score(path, fast), p.score(path, general)) << q << " vs " << path;
    }
}

TEST(FuzzyPattern, NarrowsWhenTypedFurther) {
    struct Case {
        const char* older;
        const char* newer;
        bool narrows;
    };
    const Case cases[] = {
        {"mm", "mm/", true},        {"mm/pa", "mm/page_alloc.c", true},
        {"mm", "mm", true},         {"mm", "mm page", true},  // another term
        {"mm", "mm !test", true},                             // another term, negated
        {"mm", "mM", true},                                   // now case-sensitive: stricter
        {"mM", "mMx", true},        {"mM", "mmx", false},     // no longer case-sensitive: looser
        {"cafe", "cafeé", true},                              // accents now exact: stricter
        {"mm", "nm", false},        {"mm/page", "mm/pag", false},  // deleted a letter
        {"'all", "'alloc", true},   {"^mm", "^mm/", true},
        {".c$", "a.c$", false},      // an anchor at the end moves
        {"!test", "!tests", false},  // a longer negated term excludes less
        {"mm page", "mm", false},    // a term went away
        {"mm", "'mm", false},        // another kind of term
    };
    for (const auto& c : cases)
        EXPECT_EQ(FuzzyPattern::parse(c.newer).narrows(FuzzyPattern::parse(c.older)), c.narrows)
            << c.older << " -> " << c.newer;
}

TEST(FuzzyPattern, RequiredCharactersRejectEarlyWithoutChangingAnswers) {
    using tavro::search::char_mask;
    const auto p = FuzzyPattern::parse("Page_A x !zz");
    // The letters of the positive terms, folded; the negated term asks for nothing.
    EXPECT_EQ(p.required_chars() & char_mask("z"), 0u);
    EXPECT_EQ(p.required_chars() & ~char_mask("pgeaX_"), 0u);
    EXPECT_EQ(char_mask("Ab1_-./+"), char_mask("aB9_-./@"));
    // Text beyond ASCII may match by accent folding: it has every bit.
    EXPECT_EQ(char_mask("café"), UINT32_MAX);
    for (const char* text : {"mm/page_alloc.c", "x/PAGE_A.c", "pagea", "menu/café.txt"}) {
        FuzzyPattern::Scratch s;
        const bool could = (char_mask(text) & p.required_chars()) == p.required_chars();
        if (p.score(text, s)) {
            EXPECT_TRUE(could) << text;
        }
    }
}

}  // namespace
