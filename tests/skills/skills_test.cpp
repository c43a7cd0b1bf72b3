// Skills: listing with front matter, reading without it, and containment in the skills folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "modules/skills/skills.hpp"
#include "test_util.hpp"

using namespace tavro::skills;
using tavro::Json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The closing fence and its line break belong to neither part: the front keeps the newline of its
// own last line, and the body starts right after the fence line.
TEST(FrontMatter, Split) {
    EXPECT_EQ(split_front_matter("---\nname: a\n---\nbody\n").front, "name: a\n");
    EXPECT_EQ(split_front_matter("---\nname: a\n---\nbody\n").body, "body\n");
    // Carriage returns before a newline are tolerated on both fences, even a doubled one on the
    // closing fence, and the body needs no final newline.
    EXPECT_EQ(split_front_matter("---\r\nname: a\r\n---\r\r\nbody").body, "body");
    // Not at the very start, never closed, or a BOM: no front matter.
    for (const char* text : {" ---\nname: a\n---\n", "---\nname: a\n",
                             "\xEF\xBB\xBF---\nname: a\n---\n", "--- \nname: a\n---\n"}) {
        // Without front matter the body must be the whole input unchanged, so a stray or unclosed
        // fence loses no text.
        EXPECT_EQ(split_front_matter(text).front, "") << text;
        EXPECT_EQ(split_front_matter(text).body, text) << text;
    }
}

TEST(FrontMatter, Fields) {
    // Keys match exactly: case counts, the colon must follow at once, and "named" does not answer
    // for "name". Indented lines continue a value until a blank line ends it. Quotes come off only
    // as a pair, so a lone one stays, and ">" is kept as an ordinary word instead of starting a
    // YAML folded block.
    struct Case {
        const char* front;
        const char* key;
        const char* value;
    } cases[] = {
        {"name:   My   skill  \n", "name", "My skill"},
        {"name: \"Quoted\"\n", "name", "Quoted"},
        {"name: 'Single'\n", "name", "Single"},
        {"name: \"\n", "name", "\""},
        {"name: \"\"\n", "name", ""},
        {"description:\n  first line\n\tsecond   line\nname: x\n", "description",
         "first line second line"},
        {"description: a\n\n  not this\n", "description", "a"},
        {"description: >\n  folded\n  text\n", "description", "> folded text"},
        {"Name: x\nname : y\n", "name", ""},
        {"named: x\nname: y\n", "name", "y"},
    };
    for (const auto& c : cases) EXPECT_EQ(front_matter_field(c.front, c.key), c.value) << c.front;
}

class SkillsTest : public testing::Test {
  protected:
    fs::path skills() const { return home_.path() / ".claude" / "skills"; }
    // The folder name is given apart from the content, so a test can let it differ from the name
    // in the front matter.
    void skill(const std::string& folder, const std::string& content) {
        tavro::test::write_file(skills() / folder / "SKILL.md", content);
    }
    tavro::test::TempDir home_;
};

TEST_F(SkillsTest, NoFolder) {
    // For listing, a missing folder or no home at all is an empty result and not an error; reading
    // from a missing folder does fail.
    EXPECT_EQ(list_skills(home_.path()).value(), Json::array());
    EXPECT_EQ(list_skills(std::nullopt).value(), Json::array());
    EXPECT_EQ(read_skill(home_.path(), (skills() / "x/SKILL.md").string()).error(),
              "no skills directory");
}

TEST_F(SkillsTest, ListsSortedByLoweredNameWithFallbacks) {
    skill("b-folder", "---\nname: beta\ndescription: Second\n---\nBody B\n");
    skill("a-folder", "---\nname: Alpha\n---\n");
    skill("plain", "No front matter here.\n");
    // An empty quoted name counts as no name, so this entry falls back to its folder name, as
    // "plain" does.
    skill("quotes", "---\nname: \"\"\n---\n");
    // The byte 0xFF never occurs in valid UTF-8; this skill drops out of the list without failing
    // the others.
    skill("bad-utf8", "---\nname: x\xff\n---\n");
    fs::create_directories(skills() / "empty");
    tavro::test::write_file(skills() / "loose.md", "---\nname: loose\n---\n");
    const Json list = list_skills(home_.path()).value();
    std::vector<std::string> names;
    for (const auto& s : list) names.push_back(s["name"].get<std::string>());
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "plain", "quotes"}));
    // Comparing the dumps also proves that the entry has these three keys and no more.
    EXPECT_EQ(list[1].dump(), Json({{"name", "beta"},
                                    {"description", "Second"},
                                    {"path", (skills() / "b-folder/SKILL.md").string()}})
                                  .dump());
    EXPECT_EQ(list[2]["description"], "");
}

TEST_F(SkillsTest, EqualLoweredNamesKeepTheListingOrder) {
    for (const char* folder : {"one", "two", "three"}) {
        // The names are equal once lowered, but the different case shows where "two" ended up.
        skill(folder, std::string("---\nname: ") +
                          (std::string(folder) == "two" ? "SAME" : "same") + "\n---\n");
    }
    // By raw bytes "Zed" would sort before "same"; lowered, it comes last.
    skill("z", "---\nname: Zed\n---\n");
    const Json list = list_skills(home_.path()).value();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[3]["name"], "Zed");
    // The three equal names come in the order the folder listing gave them.
    std::vector<std::string> listed;
    // The iteration order is unspecified, so the expected order is taken from the folder itself.
    // If it gives two, z, one, three, the list must start SAME, same, same.
    for (const auto& e : fs::directory_iterator(skills())) {
        const std::string f = e.path().filename();
        if (f != "z") listed.push_back(f == "two" ? "SAME" : "same");
    }
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(list[i]["name"], listed[i]);
}

TEST_F(SkillsTest, ReadsTheBodyInsideTheFolderOnly) {
    skill("s", "---\nname: s\n---\n\n  Do the thing.\n\n");
    // Front matter with nothing after it reads as an empty body, not as an error.
    skill("fence", "---\nx\n---\n");
    skill("plain", "  Whole text  \n");
    EXPECT_EQ(read_skill(home_.path(), (skills() / "s/SKILL.md").string()).value(),
              "Do the thing.");
    EXPECT_EQ(read_skill(home_.path(), (skills() / "fence/SKILL.md").string()).value(), "");
    // The path is judged by where it leads, not by its spelling: this ".." ends up inside the
    // skills folder and is accepted.
    EXPECT_EQ(read_skill(home_.path(), (skills() / "s/../plain/SKILL.md").string()).value(),
              "Whole text");

    tavro::test::write_file(home_.path() / ".claude/settings.json", "{\"secret\":1}");
    EXPECT_EQ(read_skill(home_.path(), (skills() / "../settings.json").string()).error(),
              "path escapes skills directory");
    EXPECT_EQ(read_skill(home_.path(), (skills() / "missing/SKILL.md").string()).error(),
              "No such file or directory (os error 2)");

    // A skill file that is a link out of the folder is refused, and so is a linked folder.
    ASSERT_EQ(
        symlink((home_.path() / ".claude/settings.json").c_str(), (skills() / "s/link.md").c_str()),
        0);
    EXPECT_EQ(read_skill(home_.path(), (skills() / "s/link.md").string()).error(),
              "path escapes skills directory");
    fs::create_directories(home_.path() / "elsewhere");
    tavro::test::write_file(home_.path() / "elsewhere/SKILL.md", "---\nname: outside\n---\nx");
    ASSERT_EQ(symlink((home_.path() / "elsewhere").c_str(), (skills() / "linked").c_str()), 0);
    EXPECT_EQ(read_skill(home_.path(), (skills() / "linked/SKILL.md").string()).error(),
              "path escapes skills directory");
}

// A SKILL.md that is a FIFO would hold the command thread until someone wrote to it.
TEST_F(SkillsTest, OnlyRegularFilesAreOpenedAndNothingWaits) {
    skill("real", "---\nname: real\n---\nBody");
    fs::create_directories(skills() / "pipe");
    const fs::path fifo = skills() / "pipe" / "SKILL.md";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading blocks until a writer opens it, so both calls run on threads of
    // their own where the wait can be bounded.
    auto listed = std::async(std::launch::async, [&] { return list_skills(home_.path()); });
    auto read =
        std::async(std::launch::async, [&] { return read_skill(home_.path(), fifo.string()); });
    const bool answered = listed.wait_for(20s) == std::future_status::ready &&
                          read.wait_for(20s) == std::future_status::ready;
    // Futures from std::async join their thread when destroyed, so with an open still blocked the
    // failing assertion below would hang on return. Opening the write end releases the readers;
    // O_NONBLOCK makes this open fail at once if there is no reader.
    if (!answered) {
        // Let the blocked opens go before failing.
        const int w = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (w >= 0) close(w);
    }
    ASSERT_TRUE(answered);
    const Json list = listed.get().value();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["name"], "real");
    // The error names the resolved path, so the expected one is made canonical too.
    EXPECT_EQ(read.get().error(), "not a regular file: " + fs::canonical(fifo).string());
}

// A skill is listed only where it can be read: a SKILL.md, or a skill folder, that is a link
// to outside the skills folder is neither listed nor read; links inside it are fine.
TEST_F(SkillsTest, LinksOutOfTheFolderAreNotListed) {
    skill("real", "---\nname: real\n---\nBody");
    // A link that stays inside is listed under its own path, so the same skill appears twice.
    ASSERT_EQ(symlink((skills() / "real").c_str(), (skills() / "alias").c_str()), 0);
    tavro::test::write_file(home_.path() / "elsewhere/SKILL.md", "---\nname: outside\n---\nx");
    ASSERT_EQ(symlink((home_.path() / "elsewhere").c_str(), (skills() / "linked").c_str()), 0);
    // Here the folder is real and only the SKILL.md in it is a link, so checking the folder alone
    // would let it through.
    fs::create_directories(skills() / "file-link");
    ASSERT_EQ(symlink((home_.path() / "elsewhere/SKILL.md").c_str(),
                      (skills() / "file-link/SKILL.md").c_str()),
              0);
    const Json list = list_skills(home_.path()).value();
    std::vector<std::string> paths;
    for (const auto& s : list) paths.push_back(s["path"]);
    // Both entries are named "real", so their order follows the folder listing and must be fixed
    // before comparing.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{(skills() / "alias/SKILL.md").string(),
                                               (skills() / "real/SKILL.md").string()}));
    EXPECT_EQ(read_skill(home_.path(), (skills() / "alias/SKILL.md").string()).value(), "Body");
    EXPECT_EQ(read_skill(home_.path(), (skills() / "file-link/SKILL.md").string()).error(),
              "path escapes skills directory");
}

TEST_F(SkillsTest, AFolderThatCannotBeListedIsAnError) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    skill("s", "x");
    // Unlike a missing folder, one that exists but cannot be opened must not pass for an empty
    // list.
    chmod(skills().c_str(), 0);
    EXPECT_EQ(list_skills(home_.path()).error(), "Permission denied (os error 13)");
    // The mode is put back so that the temporary tree can be entered and removed; the check above
    // is an EXPECT, so a mismatch still reaches this line.
    chmod(skills().c_str(), 0755);
}
