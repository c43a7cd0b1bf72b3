/*
 * Checks how the folder to open is picked from the command line and then handed out. One test runs
 * scan_launch_dir over argument lists that point into a real folder tree, with the working
 * directory inside that tree so relative arguments have something to resolve against. The other
 * reads a LaunchDir through get_launch_dir, where the first answer uses up the stored folder.
 */
#include "lib/launch_dir.hpp"

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "test_util.hpp"

namespace tavro {
namespace {
namespace stdfs = std::filesystem;

using test::CwdGuard;
using test::TempDir;

TEST(LaunchDir, ScanTakesTheFirstArgumentNamingADirectory) {
    TempDir t;
    const std::string base = t.path().string();
    const std::string proj = base + "/proj", other = base + "/other", file = base + "/file.txt";
    stdfs::create_directories(proj + "/sub");
    stdfs::create_directories(other);
    stdfs::create_directories(base + "/back\\slash");
    std::ofstream(file) << "x";
    // The symlink case expects proj, so a link comes back as its target and not as the path that
    // was typed.
    stdfs::create_directory_symlink(proj, base + "/link");

    struct Case {
        const char* name;
        std::vector<std::string> args;  // after argv[0]
        std::optional<std::string> expected;
    } cases[] = {
        {"none", {}, std::nullopt},
        {"folder", {proj}, proj},
        {"option skipped", {"--flag", proj}, proj},
        {"dash path skipped", {"-" + proj}, std::nullopt},
        {"lone dash skipped", {"-", proj}, proj},
        {"empty skipped", {"", proj}, proj},
        {"missing then folder", {base + "/missing", proj}, proj},
        {"file then folder", {file, proj}, proj},
        {"two folders", {proj, other}, proj},
        {"relative dot-dot", {".."}, proj},
        {"relative dot", {"./"}, proj + "/sub"},
        {"symlink", {base + "/link"}, proj},
        {"backslash kept", {base + "/back\\slash"}, base + "/back\\slash"},
        {"only a file", {file}, std::nullopt},
    };
    // From proj/sub, ".." must come back as proj and "./" as proj/sub: absolute, with no trailing
    // slash.
    CwdGuard cwd(proj + "/sub");
    for (const auto& c : cases) {
        // A real folder stands here, so the "none" case would yield proj if the scan began at
        // index 0.
        std::vector<std::string> argv{proj};  // argv[0] is never a candidate
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(scan_launch_dir(argv), c.expected) << c.name;
    }
    EXPECT_EQ(scan_launch_dir({}), std::nullopt);
}

TEST(LaunchDir, GetLaunchDirAnswersOnceThenNull) {
    LaunchDir state(std::string("/srv/proj"));
    EXPECT_EQ(*get_launch_dir(state), Json("/srv/proj"));
    EXPECT_EQ(*get_launch_dir(state), Json(nullptr));
    EXPECT_EQ(*get_launch_dir(state), Json(nullptr));

    // Without a folder, even the first call answers null.
    LaunchDir empty(std::nullopt);
    EXPECT_EQ(*get_launch_dir(empty), Json(nullptr));
}

}  // namespace
}  // namespace tavro
