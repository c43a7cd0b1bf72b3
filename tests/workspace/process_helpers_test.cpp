#include "modules/workspace/process_helpers.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "test_util.hpp"

using tavro::workspace::decode_child_output;
using tavro::workspace::find_program;
using tavro::workspace::pipe_write_all;

TEST(DecodeChildOutput, Table) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"\xFF\xFE", ""},
        {std::string("h\0i\0", 4), "hi"},
        {"abc", "abc"},
        // One zero among three odd positions: not UTF-16, the zero is a NUL character.
        {std::string("ab\0cde", 6), std::string("ab\0cde", 6)},
        {std::string("\xFF\xFEh\0i", 5), "h"},  // odd length after the mark loses its last byte
        {"a\xC3(b", "a\xEF\xBF\xBD(b"},
        {std::string("\x3D\xD8", 2) + "x", "\x3D\xD8x"},  // 3 bytes: UTF-8 with replacements
        {std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80"},  // surrogate pair
        {std::string("\x00\xDC"
                     "a\0",
                     4),
         "\xEF\xBF\xBD"
         "a"},  // unpaired low surrogate
    };
    cases[7].out = "=\xEF\xBF\xBDx";
    for (const auto& c : cases) {
        EXPECT_EQ(decode_child_output(c.in), c.out) << testing::PrintToString(c.in);
    }
}

class FindProgram : public testing::Test {
  protected:
    void SetUp() override {
        old_path_ = getenv("PATH") ? getenv("PATH") : "";
        old_home_ = getenv("HOME") ? getenv("HOME") : "";
    }
    void TearDown() override {
        setenv("PATH", old_path_.c_str(), 1);
        setenv("HOME", old_home_.c_str(), 1);
    }
    tavro::test::TempDir dir_;
    std::string old_path_, old_home_;
};

TEST_F(FindProgram, SearchesPathInOrderForExecutableFiles) {
    const auto a = dir_ / "a", b = dir_ / "b";
    std::filesystem::create_directories(a / "tool");      // a directory is not a program
    tavro::test::write_file(a / "plain", "#!/bin/sh\n");  // not executable
    tavro::test::write_file(b / "tool", "#!/bin/sh\n", true);
    tavro::test::write_file(b / "plain", "#!/bin/sh\n", true);
    setenv("PATH", (":" + a.string() + "::" + b.string()).c_str(), 1);

    EXPECT_EQ(find_program("  tool  "), b / "tool");
    EXPECT_EQ(find_program("plain"), b / "plain");
    EXPECT_EQ(find_program("missing"), std::nullopt);
    EXPECT_EQ(find_program("   "), std::nullopt);

    unsetenv("PATH");
    EXPECT_EQ(find_program("tool"), std::nullopt);
}

TEST_F(FindProgram, TildeEntryAndPathNames) {
    tavro::test::write_file(dir_ / "bin" / "tool", "#!/bin/sh\n", true);
    setenv("HOME", dir_.path().c_str(), 1);
    setenv("PATH", "~/bin", 1);
    EXPECT_EQ(find_program("tool"), dir_ / "bin" / "tool");

    // A name with a separator is never searched in PATH.
    setenv("PATH", (dir_ / "bin").c_str(), 1);
    EXPECT_EQ(find_program("bin/tool"), std::nullopt);
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    EXPECT_EQ(find_program("bin/tool"), dir_ / "bin" / "tool");
    std::filesystem::current_path(cwd);
    EXPECT_EQ(find_program((dir_ / "bin" / "tool").string()), dir_ / "bin" / "tool");
}

TEST(PipeWriteAll, WritesEverythingOrReportsTheError) {
    tavro::platform::ignore_sigpipe();  // as the app does at start-up
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    EXPECT_TRUE(pipe_write_all(fds[1], ""));
    EXPECT_TRUE(pipe_write_all(fds[1], "hello"));
    char buf[8] = {};
    EXPECT_EQ(read(fds[0], buf, sizeof buf), 5);
    close(fds[0]);
    auto r = pipe_write_all(fds[1], "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Broken pipe (os error 32)");
    close(fds[1]);
}
