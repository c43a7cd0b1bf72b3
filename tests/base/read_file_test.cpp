// Whole-file reads: bounded, never blocked by a FIFO, and /proc files (size 0) read to the end.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "test_util.hpp"

namespace tavro {
namespace {

namespace fs = std::filesystem;

// Fills one temporary folder with a file of each kind and reads them by table, each row giving a
// limit and whether a link may be followed. read_file reports an error number, the bytes kept, the
// size and whether the limit cut the data, while read_regular_file reduces that to the bytes or
// nullopt. The second test reads a /proc file, whose size says nothing about its length.
TEST(ReadFile, KindsLimitsAndErrors) {
    test::TempDir dir;
    const std::string big(100000, 'b');  // past the first read's room
    test::write_file(dir / "small", "hello");
    test::write_file(dir / "empty", "");
    test::write_file(dir / "big", big);
    fs::create_directory(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir / "small", dir / "link");

    struct Case {
        std::string name;
        size_t limit;
        bool no_follow;
        int error;
        std::string bytes;
        // A cut read is a success with this flag set: "hello" under limit 4 gives "hell", error 0
        // and true.
        bool over_limit;
    };
    const std::vector<Case> cases = {
        {"small", 100, false, 0, "hello", false},
        {"small", 5, false, 0, "hello", false},  // exactly the limit
        {"small", 4, false, 0, "hell", true},
        {"small", 0, false, 0, "", true},
        {"empty", 0, false, 0, "", false},
        {"big", SIZE_MAX, false, 0, big, false},
        {"big", 70000, false, 0, big.substr(0, 70000), true},
        {"link", 100, false, 0, "hello", false},
        {"link", 100, true, ELOOP, "", false},
        {"missing", 100, false, ENOENT, "", false},
        {"folder", 100, false, EISDIR, "", false},
        {"fifo", 100, false, kNotRegularFile, "", false},  // no writer: a blocking open would hang
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " limit " + std::to_string(c.limit));
        const auto read = read_file(dir / c.name, c.limit, {.no_follow = c.no_follow});
        EXPECT_EQ(read.error, c.error);
        EXPECT_EQ(read.bytes, c.bytes);
        EXPECT_EQ(read.over_limit, c.over_limit);
        // The size is that of the file and not of the bytes kept: "big" cut at 70000 still reports
        // 100000.
        if (c.error == 0) {
            EXPECT_EQ(read.size, fs::file_size(dir / c.name));
        }
    }
    EXPECT_EQ(read_regular_file(dir / "small"), "hello");
    EXPECT_EQ(read_regular_file(dir / "fifo"), std::nullopt);
    EXPECT_EQ(read_regular_file(dir / "missing"), std::nullopt);
}

TEST(ReadFile, ProcFilesReportNoSizeAndAreReadWhole) {
    const auto whole = read_file("/proc/self/status", SIZE_MAX);
    ASSERT_TRUE(whole) << whole.error;
    EXPECT_EQ(whole.size, 0u);
    EXPECT_TRUE(whole.bytes.starts_with("Name:")) << whole.bytes;
    EXPECT_NE(whole.bytes.find("\nPid:"), std::string::npos);

    // The reported size 0 is below the limit, so over_limit has to come from the reading itself.
    const auto cut = read_file("/proc/self/status", 5);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut.bytes, "Name:");
    EXPECT_TRUE(cut.over_limit);
}

}  // namespace
}  // namespace tavro
