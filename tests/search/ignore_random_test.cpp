// The ignore engine against git itself on generated rules: a fixed seed draws a few hundred
// lines of .gitignore syntax (globs, classes, "**", anchors, negations, escapes, folder-only
// lines) into a real repository, round by round, and every path of a fixed tree must be ignored
// exactly when `git check-ignore --no-index` says so.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.hpp"
#include "modules/search/ignore.hpp"
#include "search_test_util.hpp"

namespace tavro::search {
namespace {

namespace stdfs = std::filesystem;
using tavro::test::git;
using tavro::test::PrivateGitTemp;
using tavro::test::write_file;

// A small generator of our own: the same draws on every library and machine.
struct Draw {
    uint64_t state;
    uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
    size_t below(size_t n) { return next() % n; }
    template <size_t N>
    const char* from(const char* const (&list)[N]) {
        return list[below(N)];
    }
};

constexpr const char* kDirs[] = {"a", "b", "c d", "a.b"};
constexpr const char* kFiles[] = {"f", "x.o", "ab", "f g", "a.c", "b.o", "[x]"};
constexpr const char* kComponents[] = {
    "a",     "b",    "ab",  "*",     "?",           "*.o", "a*",   "[ab]",       "[!a]*",  "**",
    "x.o",   "f",    "f?g", "\\a",   "[[:alpha:]]", "*b*", "c d",  "a.b",        "[a-c]b", "*.?",
    "\\[x]", "[]x]", "[x]", "f\\ g", "**.o",        "a**", "[^b]", "[[:digit:]",
};

std::string draw_line(Draw& d) {
    switch (d.below(12)) {
        case 0:
            return "#" + std::string(d.from(kComponents));
        case 1:
            return "";
        default:
            break;
    }
    std::string line;
    if (d.below(5) == 0) line += '!';
    switch (d.below(4)) {
        case 0:
            line += '/';
            break;
        case 1:
            line += "**/";
            break;
        default:
            break;
    }
    const size_t parts = 1 + d.below(3);
    for (size_t i = 0; i < parts; ++i) {
        if (i) line += '/';
        line += d.from(kComponents);
    }
    if (d.below(4) == 0) line += '/';
    if (d.below(8) == 0) line += "  ";
    if (d.below(12) == 0) line += "\\ ";
    return line;
}

TEST(IgnoreEngine, AgreesWithGitCheckIgnoreOnGeneratedRules) {
    PrivateGitTemp tmp;
    const stdfs::path root = tmp / "repo";
    tavro::test::git_init(root);

    // Folders two deep, and every file name in each folder and at the top.
    std::vector<std::string> folders = {""};
    for (const char* a : kDirs) {
        folders.push_back(a);
        for (const char* b : kDirs) folders.push_back(std::string(a) + "/" + b);
    }
    std::vector<std::string> paths;
    std::set<std::string> dirs;
    for (const auto& f : folders) {
        if (!f.empty()) {
            stdfs::create_directories(root / f);
            dirs.insert(f);
            paths.push_back(f);
        }
        for (const char* name : kFiles) {
            const std::string p = f.empty() ? name : f + "/" + name;
            write_file(root / p, "x\n");
            paths.push_back(p);
        }
    }
    std::string input;
    for (const auto& p : paths) input += p + '\0';

    Draw d{20240611};
    size_t lines = 0, ignored = 0, kept = 0;
    for (int round = 0; round < 40; ++round) {
        std::string top, nested;
        for (size_t i = 0, n = 4 + d.below(6); i < n; ++i) top += draw_line(d) + "\n";
        for (size_t i = 0, n = d.below(4); i < n; ++i) nested += draw_line(d) + "\n";
        lines += std::count(top.begin(), top.end(), '\n') +
                 std::count(nested.begin(), nested.end(), '\n');
        write_file(root / ".gitignore", top);
        write_file(root / "a/.gitignore", nested);

        const std::string out = git(root, {"check-ignore", "--no-index", "--stdin", "-z"}, input,
                                    /*allow_status_1=*/true);
        std::set<std::string> want;
        for (size_t start = 0; start < out.size();) {
            const size_t end = out.find('\0', start);
            want.insert(out.substr(start, end - start));
            start = end + 1;
        }
        const IgnoreRules rules(root);
        for (const auto& p : paths) {
            const bool expected = want.count(p) > 0;
            (expected ? ignored : kept) += 1;
            EXPECT_EQ(rules.is_ignored(p, dirs.count(p) > 0), expected)
                << "path " << text::debug_quote(p) << (expected ? " is" : " is not")
                << " ignored by git under\n.gitignore:\n"
                << top << "a/.gitignore:\n"
                << nested;
        }
    }
    // The draws really exercise both answers.
    EXPECT_GT(lines, 200u);
    EXPECT_GT(ignored, 500u);
    EXPECT_GT(kept, 500u);
}

}  // namespace
}  // namespace tavro::search
