/*
 * Checks glob matching from pattern text to answer: compile_glob turns a glob into a value or an
 * error text, and GlobSet::build joins such values into a set that is asked about whole paths.
 * Tables pin which paths a glob accepts and the exact wording of its errors, so changing either
 * means changing rows here.
 */
#include "modules/search/glob.hpp"

#include <gtest/gtest.h>

using tavro::search::compile_glob;
using tavro::search::GlobSet;

namespace {

bool glob_matches(const std::string& glob, const std::string& path) {
    auto regex = compile_glob(glob);
    EXPECT_TRUE(regex) << glob << ": " << (regex ? "" : regex.error());
    // EXPECT_TRUE does not leave the function, so this return keeps a failed result from being
    // dereferenced. The failure is already recorded, so a row expecting no match cannot pass on a
    // glob that does not compile.
    if (!regex) return false;
    auto set = GlobSet::build({*regex});
    EXPECT_TRUE(set);
    return set && set->matches(path);
}

TEST(Glob, Syntax) {
    struct Case {
        const char* glob;
        const char* path;
        bool match;
    };
    const Case cases[] = {
        // '*' and '?' cross '/', so "*.rs" finds files at any depth.
        {"*.rs", "main.rs", true},
        {"*.rs", "src/deep/lib.rs", true},
        {"src/*.rs", "src/a/b.rs", true},
        {"?", "/", true},
        {"a?c", "a/c", true},
        {"*.rs", "main.rsx", false},
        // '**' takes any run of components, none included.
        {"**/*.md", "README.md", true},
        {"**/*.md", "docs/guide/a.md", true},
        {"a/**/b", "a/b", true},
        {"a/**/b", "a/x/y/b", true},
        {"a/**/b", "ab", false},
        {"a/**", "a/x/y", true},
        {"a/**", "a", false},
        {"**", "any/thing", true},
        // classes, negated classes, ranges, ']' first
        {"file[0-9].txt", "file7.txt", true},
        {"file[0-9].txt", "filex.txt", false},
        {"[!a]b", "cb", true},
        {"[!a]b", "ab", false},
        {"[^a]b", "cb", true},
        {"[]]", "]", true},
        {"[a-]", "-", true},
        {"[é]", "é", true},
        // alternation, also nested and with an empty branch
        {"*.{ts,tsx}", "app.tsx", true},
        {"*.{ts,tsx}", "app.js", false},
        {"{src,lib}/**/*.{c,h}", "lib/x/y.h", true},
        {"a{,b}", "a", true},
        {"{a,{b,c}}d", "cd", true},
        {"a,b", "a,b", true},
        // case-sensitive; a backslash is an ordinary character; regex characters are literal
        {"*.MD", "a.md", false},
        {"dir\\*.txt", "dir\\notes.txt", true},
        {"dir\\*.txt", "dir/notes.txt", false},
        {"a+b(c).txt", "a+b(c).txt", true},
        {"a.b", "axb", false},
        {"^$", "^$", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(glob_matches(c.glob, c.path), c.match) << c.glob << " vs " << c.path;
}

TEST(Glob, ErrorsNameTheFault) {
    struct Case {
        const char* glob;
        const char* error;
    };
    const Case cases[] = {
        {"[abc", "unclosed character class; missing ']'"},
        {"src/{a,b", "unclosed alternate group; missing '}'"},
        {"[z-a]", "invalid range; 'z' > 'a'"},
    };
    for (const auto& c : cases) {
        auto r = compile_glob(c.glob);
        // Leaves the test at the first glob that compiles, since error() below needs a failed
        // result.
        ASSERT_FALSE(r) << c.glob;
        EXPECT_EQ(r.error(), c.error);
    }
}

TEST(Glob, SetMatchesWhenAnyMemberMatches) {
    auto a = compile_glob("*.c");
    auto b = compile_glob("docs/**");
    ASSERT_TRUE(a && b);
    auto set = GlobSet::build({*a, *b});
    ASSERT_TRUE(set);
    EXPECT_TRUE(set->matches("x/y.c"));
    EXPECT_TRUE(set->matches("docs/a/b.txt"));
    EXPECT_FALSE(set->matches("src/y.h"));
}

}  // namespace
