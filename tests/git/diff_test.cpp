// Working-tree diffs, both sides of a file and image blobs.
#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "git_fixture.hpp"

using namespace std::string_literals;

namespace tavro::git {
namespace {

using namespace fixture;

// Runs the diff and image commands against real repositories built under the test's own work
// directory. Each test commits some files, changes the working tree or the index, then compares
// the returned JSON or the exact error text. With staged true, a content request sets HEAD against
// the index. With staged false, the modified side comes from the working file. Steps within a test
// build on each other, so their order matters.
class GitDiff : public GitTest {
  protected:
    // Expects the command to succeed, so tests of a refusal call err directly. The originalPath
    // key is left out, not sent as null, when no original is given.
    Json content(const Repo& repo, const std::string& path, bool staged,
                 std::optional<std::string> original = std::nullopt) {
        Json args = obj({{"repoRoot", repo.path()}, {"path", path}, {"staged", staged}});
        if (original) args["originalPath"] = *original;
        return ok("git_diff_content", args);
    }
};

TEST_F(GitDiff, SidesOfNewDeletedAndModifiedFiles) {
    Repo repo(work() / "r");
    // No commit yet: the HEAD side of a staged file is missing.
    repo.write("new.txt", "hello\n");
    repo.git({"add", "new.txt"});
    Json staged_new = content(repo, "new.txt", true);
    EXPECT_EQ(staged_new["originalContent"], "");
    EXPECT_EQ(staged_new["modifiedContent"], "hello\n");
    EXPECT_EQ(staged_new["isBinary"], false);
    // The patch has to exist even though there is no HEAD commit to compare with.
    EXPECT_NE(staged_new["fallbackPatch"].get<std::string>().find("+hello"), std::string::npos);

    repo.commit("first", {{"kept.txt", "one\n"}, {"gone.txt", "bye\n"}});
    repo.write("untracked.txt", "fresh\n");
    // An untracked file has no earlier side and git diff does not list it, so both the original
    // and the patch are empty while the content still arrives.
    Json untracked = content(repo, "untracked.txt", false);
    EXPECT_EQ(untracked["originalContent"], "");
    EXPECT_EQ(untracked["modifiedContent"], "fresh\n");
    EXPECT_EQ(untracked["fallbackPatch"], "");

    // Only the working copy goes away. The index still holds the file, which is why the original
    // side can be read and the modified side is empty, not an error.
    fs::remove(repo.dir() / "gone.txt");
    Json deleted = content(repo, "gone.txt", false);
    EXPECT_EQ(deleted["originalContent"], "bye\n");
    EXPECT_EQ(deleted["modifiedContent"], "");

    repo.write("kept.txt", "one\ntwo\n");
    Json modified = content(repo, "kept.txt", false);
    EXPECT_EQ(modified["originalContent"], "one\n");
    EXPECT_EQ(modified["modifiedContent"], "one\ntwo\n");
    EXPECT_EQ(modified["truncated"], false);
}

TEST_F(GitDiff, AStagedRenameReadsTheOldNameAtHead) {
    Repo repo(work() / "r");
    repo.commit("first", {{"old.txt", "same\n"}});
    repo.git({"mv", "old.txt", "new.txt"});
    // The extra line makes the two sides differ, so a reader that returned the same blob twice
    // would fail here.
    repo.write("new.txt", "same\nplus\n");
    repo.git({"add", "new.txt"});
    // HEAD knows this content only as old.txt. Without the original path, the HEAD side of new.txt
    // would have nothing to read.
    Json d = content(repo, "new.txt", true, "old.txt");
    EXPECT_EQ(d["originalContent"], "same\n");
    EXPECT_EQ(d["modifiedContent"], "same\nplus\n");
    // The patch is limited to the requested path, so the old name must not appear in it even
    // though the content lookup used that name.
    const std::string patch = d["fallbackPatch"];
    EXPECT_NE(patch.find("new.txt"), std::string::npos);
    EXPECT_EQ(patch.find("old.txt"), std::string::npos);
    // The original path is checked even where it is not used.
    EXPECT_EQ(err("git_diff_content", obj({{"repoRoot", repo.path()},
                                           {"path", "new.txt"},
                                           {"staged", false},
                                           {"originalPath", "../a"}})),
              "invalid path: ../a");
}

TEST_F(GitDiff, BinaryAndUndecodableContent) {
    Repo repo(work() / "r");
    // The two NUL bytes sit on either side of the limit for binary detection. Index 7999 is the
    // last of the first 8000 bytes and must be noticed, while index 8192 lies beyond the examined
    // part and must not be.
    std::string early(9000, 'a'), late(9000, 'a');
    early[7999] = '\0';
    late[8192] = '\0';
    repo.commit("first", {{"early.bin", early}, {"late.bin", late}, {"latin1.txt", "caf\xe9\n"}});
    repo.write("early.bin", "now text\n");

    // One binary side is enough to set isBinary. That side comes back empty, but the text side is
    // still delivered.
    Json e = content(repo, "early.bin", false);
    EXPECT_EQ(e["isBinary"], true);
    EXPECT_EQ(e["originalContent"], "");
    EXPECT_EQ(e["modifiedContent"], "now text\n");
    EXPECT_EQ(content(repo, "late.bin", true)["isBinary"], false);
    Json l = content(repo, "latin1.txt", false);
    // The lone byte E9 is not valid UTF-8, so it becomes the replacement character U+FFFD (EF BF
    // BD). Bad encoding alone does not make a file binary.
    EXPECT_EQ(l["originalContent"], "caf\xEF\xBF\xBD\n");
    EXPECT_EQ(l["isBinary"], false);
}

TEST_F(GitDiff, WorkingFilesOverTwoMebibytesAndLinksAreRefused) {
    Repo repo(work() / "r");
    repo.commit("first", {{"big.txt", "small\n"}});
    // 2 * 1024 * 1024 + 1 is 2097153, one byte over the 2097152 allowed, which pins the exact edge
    // and both numbers in the message.
    repo.write("big.txt", std::string(2 * 1024 * 1024 + 1, 'x'));
    repo.git({"add", "big.txt"});
    EXPECT_EQ(err("git_diff_content",
                  obj({{"repoRoot", repo.path()}, {"path", "big.txt"}, {"staged", false}})),
              "file too large to diff (2097153 bytes, max 2097152): " + repo.path() + "/big.txt");
    // The same oversized content is now in the index, yet the staged request succeeds, because the
    // refusal concerns the working file only.
    EXPECT_EQ(content(repo, "big.txt", true)["originalContent"], "small\n");

    // The error must name the link itself and not its target, which shows that the path was
    // refused before being followed.
    fs::create_symlink("/etc/passwd", repo.dir() / "link");
    EXPECT_EQ(err("git_diff_content",
                  obj({{"repoRoot", repo.path()}, {"path", "link"}, {"staged", false}})),
              "refusing to follow symlink: " + repo.path() + "/link");
}

TEST_F(GitDiff, PatchesOfOnePathOrTheWholeRepository) {
    Repo repo(work() / "r");
    // Read as a glob, [id] matches a single i or d, so app/[id]/page.tsx would also select
    // app/i/page.tsx. Both files are changed to make such a match visible.
    repo.commit("first", {{"app/[id]/page.tsx", "a\n"}, {"app/i/page.tsx", "b\n"}});
    repo.write("app/[id]/page.tsx", "a2\n");
    repo.write("app/i/page.tsx", "b2\n");

    // A name with brackets is that file alone, not a pattern that also matches app/i.
    const Json one =
        ok("git_diff",
           obj({{"repoRoot", repo.path()}, {"path", "app/[id]/page.tsx"}, {"staged", false}}));
    const std::string patch = one["diffText"];
    EXPECT_NE(patch.find("app/[id]/page.tsx"), std::string::npos);
    EXPECT_EQ(patch.find("app/i/page.tsx"), std::string::npos);
    EXPECT_EQ(one["truncated"], false);

    // A null path and an empty one both mean the whole repository, as does leaving the key out
    // below.
    for (const Json& path : {Json(nullptr), Json("")}) {
        const Json all =
            ok("git_diff", obj({{"repoRoot", repo.path()}, {"path", path}, {"staged", false}}));
        EXPECT_NE(all["diffText"].get<std::string>().find("app/i/page.tsx"), std::string::npos);
    }
    EXPECT_NE(ok("git_diff", obj({{"repoRoot", repo.path()}, {"staged", false}}))["diffText"], "");
    // Nothing has been added to the index, so the staged diff is empty while the unstaged one is
    // not.
    EXPECT_EQ(ok("git_diff", obj({{"repoRoot", repo.path()}, {"staged", true}}))["diffText"], "");
    EXPECT_EQ(
        err("git_diff", obj({{"repoRoot", repo.path()}, {"path", "../x"}, {"staged", false}})),
        "invalid path: ../x");
}

TEST_F(GitDiff, ImagesComeBackAsBase64) {
    Repo repo(work() / "r");
    // The s suffix keeps the embedded NULs, giving 16 bytes. Built from a plain C string, the
    // value would stop after the first 8.
    const std::string png = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s;
    repo.commit("first", {{"img/Logo.PNG", png}, {"a.tiff", "t"}, {"docs/readme", "r"}});
    auto image = [&](const std::string& spec) {
        return ok("git_show_image_base64", obj({{"repoRoot", repo.path()}, {"spec", spec}}));
    };
    // The upper-case extension must still be recognised as PNG.
    const Json logo = image("HEAD:img/Logo.PNG");
    EXPECT_EQ(logo["mediaType"], "image/png");
    EXPECT_EQ(base64::decode(logo["base64"].get<std::string>()).value(), png);
    EXPECT_EQ(logo["size"], png.size());
    // A spec that starts with a colon names the blob in the index instead of the one at HEAD.
    EXPECT_EQ(image(":img/Logo.PNG")["size"], png.size());
    // No extension, an extension that is not served, and a missing object all give a null result,
    // not an error.
    EXPECT_TRUE(image("HEAD:docs/readme").is_null());
    EXPECT_TRUE(image("HEAD:a.tiff").is_null());
    EXPECT_TRUE(image("HEAD:missing.png").is_null());

    // An option in place of an object name would let git write a file of the caller's choosing.
    const fs::path target = root_ / "written.png";
    EXPECT_EQ(err("git_show_image_base64",
                  obj({{"repoRoot", repo.path()}, {"spec", "--output=" + target.string()}})),
              "invalid path: --output=" + target.string());
    // The error text alone would not prove that git never acted on the option, so the absence of
    // the file is checked too.
    EXPECT_FALSE(fs::exists(target));
}

}  // namespace
}  // namespace tavro::git
