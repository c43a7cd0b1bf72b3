// The ordered walk's order does not depend on how many threads read ahead of it.
#include "modules/search/walker.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/threads.hpp"
#include "search_test_util.hpp"

namespace stdfs = std::filesystem;
using tavro::search::EntryKind;
using tavro::search::WalkEntry;
using tavro::search::WalkOptions;
using namespace tavro::test;

namespace {

std::vector<std::string> ordered(const stdfs::path& root, unsigned threads,
                                 size_t stop_after = SIZE_MAX, std::optional<unsigned> depth = {}) {
    WalkOptions o;
    o.threads = threads;
    o.max_depth = depth;
    std::vector<std::string> seen;
    tavro::search::walk_ordered(root.string(), o, [&](const WalkEntry& e) {
        seen.push_back(fmt::format("{}:{}:{}", e.depth, e.rel, static_cast<int>(e.kind)));
        return seen.size() < stop_after;
    });
    return seen;
}

TEST(Walker, OrderIsDepthFirstByNameWhateverTheThreads) {
    PrivateGitTemp tmp;
    const stdfs::path root = tmp / "t";
    // A tree wide and deep enough that helpers really read ahead.
    for (int a = 0; a < 12; ++a)
        for (int b = 0; b < 12; ++b)
            for (int c = 0; c < 8; ++c)
                write_file(root / fmt::format("d{}/e{}/f{}.txt", a, b, c), "");
    write_file(root / "B.txt", "");
    write_file(root / "a.txt", "");
    ::symlink("d1", (root / "link").c_str());
    ::mkfifo((root / "fifo").c_str(), 0600);

    const auto one = ordered(root, 1);
    ASSERT_EQ(one.size(), 1 + 2 + 2 + 12 + 12 * 12 + 12 * 12 * 8);
    EXPECT_EQ(one[0], "0::1");
    EXPECT_EQ(one[1], "1:B.txt:0");  // byte order: upper case first
    EXPECT_EQ(one[2], "1:a.txt:0");
    EXPECT_EQ(one[3], "1:d0:1");
    EXPECT_EQ(one[4], "2:d0/e0:1");  // a folder, then everything below it
    EXPECT_EQ(one[5], "3:d0/e0/f0.txt:0");
    EXPECT_NE(std::find(one.begin(), one.end(), "1:link:2"), one.end());  // yielded, not followed
    EXPECT_NE(std::find(one.begin(), one.end(), "1:fifo:3"), one.end());
    for (int run = 0; run < 5; ++run) EXPECT_EQ(ordered(root, 8), one) << "run " << run;
    // Stopping early gives the same first entries.
    const auto some = ordered(root, 8, 500);
    EXPECT_EQ(some, std::vector<std::string>(one.begin(), one.begin() + 500));
    // A depth limit: folders at the limit are yielded, not entered.
    const auto shallow = ordered(root, 8, SIZE_MAX, 1);
    EXPECT_EQ(shallow.size(), 1u + 2 + 12 + 2);
}

// Workers are as many as the CPUs the process may use (a container or `taskset` narrows them),
// at most the cap.
void expect_workers_follow_the_cpu_set() {
    unsigned narrow = 0, capped = 0;
    ASSERT_TRUE(on_cpus(1, [&] {
        narrow = tavro::search::worker_count(12);
        capped = tavro::search::worker_count(1);
    }));
    EXPECT_EQ(narrow, 1u);
    EXPECT_EQ(capped, 1u);
    // Two only when the set holds two: the machine may have more CPUs than the process may use.
    if (tavro::usable_cpus() >= 2) {
        ASSERT_TRUE(on_cpus(2, [&] { narrow = tavro::search::worker_count(12); }));
        EXPECT_EQ(narrow, 2u);
    }
}

TEST(WorkerCount, FollowsTheCpuSet) {
    expect_workers_follow_the_cpu_set();
    // As a CI slot or a container with one CPU runs it.
    ASSERT_TRUE(on_cpus(1, expect_workers_follow_the_cpu_set));
}

}  // namespace
