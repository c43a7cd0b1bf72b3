// Paths from the page: they must name something inside the repository, and a link never
// carries them out of it.
#include <gtest/gtest.h>

#include "modules/git/repo.hpp"
#include "test_util.hpp"

namespace tavro::git {
namespace {

namespace fs = std::filesystem;

class GitRepoPaths : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::canonical(tmp_.path()) / "repo";
        fs::create_directories(root_ / "src" / "app");
        fs::create_directories(tmp_.path() / "outside");
        fs::create_directories(tmp_.path() / "repo2");
        test::write_file(root_ / "src" / "a.txt", "a");
        test::write_file(tmp_.path() / "outside" / "secret", "s");
        fs::create_directory_symlink(tmp_.path() / "outside", root_ / "out-dir");
        fs::create_symlink(tmp_.path() / "outside" / "secret", root_ / "out-file");
        fs::create_directory_symlink(root_ / "src", root_ / "src-link");
    }

    std::string rel(const std::string& path) {
        auto r = repo_relative_path(root_, path);
        return r.ok() ? r.value() : "ERR " + r.error();
    }

    test::TempDir tmp_;
    fs::path root_;
};

TEST_F(GitRepoPaths, RefusesNamesThatAreNotPlainRelativePaths) {
    for (const std::string& bad : std::vector<std::string>{
             "", "a/../b", "..", "./a", "a/.", std::string("a\0b", 3), "..\\x", "a\\..\\b"}) {
        EXPECT_EQ(rel(bad), "ERR invalid path: " + bad) << bad;
    }
}

TEST_F(GitRepoPaths, ColonsAndControlCharactersArePartOfLinuxNames) {
    // No drive letters or pathspec magic here: git gets these names literally.
    for (const std::string& name : std::vector<std::string>{
             "notes 10:30.md", "C:/x", ":(glob)*", "1:z", "a\x01", "a\nb", "src/tab\there"}) {
        EXPECT_EQ(rel(name), name) << name;
    }
}

TEST_F(GitRepoPaths, KeepsPathsInsideTheRepository) {
    EXPECT_EQ(rel("src/a.txt"), "src/a.txt");
    EXPECT_EQ(rel("src//a.txt"), "src/a.txt");
    EXPECT_EQ(rel("src/app/"), "src/app");  // a folder with a trailing separator
    EXPECT_EQ(rel("src/deleted.txt"), "src/deleted.txt");
    EXPECT_EQ(rel("new/folder/file"), "new/folder/file");
    EXPECT_EQ(rel("app/[id]/page.tsx"), "app/[id]/page.tsx");
    EXPECT_EQ(rel("-rf"), "-rf");
    EXPECT_EQ(rel("a\\b.txt"), "a\\b.txt");  // a backslash is part of a Linux name
    EXPECT_EQ(rel((root_ / "src" / "a.txt").string()), "src/a.txt");
}

TEST_F(GitRepoPaths, ALinkIsTheLinkItselfNeverItsTarget) {
    // Links that are the named file: git tracks the link, so the link is what it gets.
    EXPECT_EQ(rel("out-file"), "out-file");
    EXPECT_EQ(rel("out-dir"), "out-dir");
    EXPECT_EQ(rel("src-link"), "src-link");
    // Folders on the way are followed, and must stay inside.
    EXPECT_EQ(rel("src-link/a.txt"), "src/a.txt");
    const std::string outside = (tmp_.path() / "outside" / "secret").string();
    EXPECT_EQ(rel("out-dir/secret"),
              "ERR path is outside the authorized workspace: " + fs::canonical(outside).string());
}

TEST_F(GitRepoPaths, RefusesPathsThatLeadOutside) {
    const std::string sibling = fs::canonical(tmp_.path()).string() + "/repo2/x";
    EXPECT_EQ(rel(sibling), "ERR path is outside the authorized workspace: " + sibling);
    EXPECT_EQ(rel("/etc/passwd"), "ERR path is outside the authorized workspace: /etc/passwd");
    auto many = repo_relative_paths(root_, {"src/a.txt", "/etc/hosts", "../x"});
    ASSERT_FALSE(many.ok());
    EXPECT_EQ(many.error(), "path is outside the authorized workspace: /etc/hosts");
}

}  // namespace
}  // namespace tavro::git
