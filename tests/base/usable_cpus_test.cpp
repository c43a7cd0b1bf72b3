// The CPUs a process may run on: its CPU set, not every CPU the machine has.
#include <gtest/gtest.h>

#include <thread>

#include "base/threads.hpp"
#include "test_util.hpp"

namespace tavro {
namespace {

TEST(UsableCpus, FollowTheCpuSetNotTheMachine) {
    const unsigned all = usable_cpus();
    ASSERT_GE(all, 1u);
    EXPECT_LE(all, std::thread::hardware_concurrency());
    for (unsigned n : {1u, 2u}) {
        if (n > all) continue;
        unsigned seen = 0;
        ASSERT_TRUE(test::on_cpus(n, [&] { seen = usable_cpus(); }));
        EXPECT_EQ(seen, n);
    }
}

}  // namespace
}  // namespace tavro
