// parallel_for: every part runs once, the caller never waits for a thread to start, and a
// part's exception reaches the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/runtime.hpp"

namespace tavro {
namespace {

// A latch with a hang limit: a test that would hang fails instead.
class Gate {
  public:
    void open() {
        {
            std::lock_guard lock(mu_);
            open_ = true;
        }
        cv_.notify_all();
    }
    bool wait() {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return open_; });
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool open_ = false;
};

// A pool of one thread, held busy until `release`: nothing posted to it starts before.
struct BusyPool {
    BusyPool() {
        pool.post([this] {
            started.open();
            (void)release.wait();
        });
        EXPECT_TRUE(started.wait());
    }
    ~BusyPool() { release.open(); }
    BlockingPool pool{"test-busy", 1};
    Gate started, release;
};

TEST(ParallelFor, EveryPartRunsOnceAndTheFirstOnTheCaller) {
    for (const size_t n : {0u, 1u, 2u, 5u, 64u}) {
        std::vector<std::atomic<int>> runs(n);
        std::thread::id first;
        parallel_for(n, [&](size_t i) {
            if (i == 0) first = std::this_thread::get_id();
            ++runs[i];
        });
        for (size_t i = 0; i < n; ++i) EXPECT_EQ(runs[i].load(), 1) << "part " << i << " of " << n;
        if (n > 0) {
            EXPECT_EQ(first, std::this_thread::get_id()) << n;
        }
    }
}

TEST(ParallelFor, PartsRunTogetherOnThePool) {
    // Part 0 waits for part 1: only a pool thread can run it meanwhile.
    Gate second_ran;
    std::thread::id second;
    parallel_for(2, [&](size_t i) {
        if (i == 0) {
            EXPECT_TRUE(second_ran.wait());
        } else {
            second = std::this_thread::get_id();
            second_ran.open();
        }
    });
    EXPECT_NE(second, std::this_thread::get_id());
}

TEST(ParallelFor, TheCallerRunsWhatNoPoolThreadTakes) {
    BusyPool busy;
    std::vector<size_t> order;  // only the caller runs parts here
    parallel_for(
        4, [&](size_t i) { order.push_back(i); }, busy.pool);
    EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3}));
}

TEST(ParallelFor, AnExceptionSkipsThePartsNotStartedAndReachesTheCaller) {
    BusyPool busy;
    std::vector<size_t> ran;
    EXPECT_THROW(parallel_for(
                     6,
                     [&](size_t i) {
                         ran.push_back(i);
                         if (i == 2) throw std::runtime_error("part 2");
                     },
                     busy.pool),
                 std::runtime_error);
    EXPECT_EQ(ran, (std::vector<size_t>{0, 1, 2}));
}

TEST(ParallelFor, AnExceptionOnAPoolThreadReachesTheCaller) {
    Gate thrown;
    std::atomic<bool> first_done{false};
    try {
        parallel_for(2, [&](size_t i) {
            if (i == 1) {
                thrown.open();
                throw std::runtime_error("pool part");
            }
            EXPECT_TRUE(thrown.wait());
            first_done = true;
        });
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "pool part");
    }
    EXPECT_TRUE(first_done);
}

}  // namespace
}  // namespace tavro
