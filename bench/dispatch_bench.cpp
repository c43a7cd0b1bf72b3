// In-process dispatch: calls per second for a trivial synchronous and asynchronous command,
// through the same path the transports use (call record, argument reading, executor, reply).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "lib/app.hpp"
#include "results.hpp"

using tavro::App;
using tavro::Json;

namespace {

// Sends all calls without waiting between them and then blocks until each is answered, so the
// result is throughput with many calls outstanding, not the latency of one. Replies are counted
// whether they report success or failure, which lets an unknown name be timed the same way.
double calls_per_second(App& app, const char* name, int calls) {
    std::mutex mu;
    std::condition_variable cv;
    int done = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) {
        auto c = std::make_shared<tavro::Call>();
        c->name = name;
        c->payload.json = Json::object();
        // The closure borrows mu, cv and done from this stack frame, so the function must not
        // return before the last reply has run; the wait below sees to that. A call left
        // unanswered would block it for good.
        c->reply = std::make_shared<tavro::Reply>([&](bool, std::string) {
            std::lock_guard lock(mu);
            // Notifying with the lock held keeps the waiter from returning, and destroying cv,
            // while notify_one is still running.
            if (++done == calls) cv.notify_one();
        });
        app.dispatcher.dispatch(std::move(c));
    }
    std::unique_lock lock(mu);
    // The predicate also covers the case where the last reply came in before this wait began.
    cv.wait(lock, [&] { return done == calls; });
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return calls / secs;
}

// The naive baseline: one thread draining a locked queue of closures, each answering through a
// callback, with no call record, argument reading or JSON.
double naive_queue_calls_per_second(int calls) {
    std::mutex mu;
    std::condition_variable cv, done_cv;
    std::deque<std::function<void()>> queue;
    bool stop = false;
    int done = 0;
    std::thread worker([&] {
        std::unique_lock lock(mu);
        for (;;) {
            // A stop request alone does not end the worker: it leaves only when the queue is empty
            // too.
            cv.wait(lock, [&] { return stop || !queue.empty(); });
            if (queue.empty()) return;
            auto task = std::move(queue.front());
            queue.pop_front();
            // The task locks mu itself, and std::mutex is not recursive, so running it with the
            // lock held would deadlock.
            lock.unlock();
            task();
            lock.lock();
        }
    });
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) {
        std::lock_guard lock(mu);
        queue.push_back([&] {
            std::lock_guard l(mu);
            if (++done == calls) done_cv.notify_one();
        });
        cv.notify_one();
    }
    {
        std::unique_lock lock(mu);
        done_cv.wait(lock, [&] { return done == calls; });
        // Set under mu, so the worker cannot miss it between testing its predicate and going to
        // sleep.
        stop = true;
    }
    cv.notify_one();
    worker.join();
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return calls / secs;
}

}  // namespace

int main() {
    App app(std::nullopt);
    // Warm-up: the serial thread and the async pool's threads exist before anything is timed.
    calls_per_second(app, "get_launch_dir", 10000);
    calls_per_second(app, "wsl_default_distro", 500);
    const int n = 200000;
    const double sync = calls_per_second(app, "get_launch_dir", n);
    const double naive = naive_queue_calls_per_second(n);
    // Run with 2,000 calls instead of 200,000; the results still compare, since each is divided by
    // its own time.
    const double async = calls_per_second(app, "wsl_default_distro", 2000);
    const double unknown = calls_per_second(app, "no_such_command", n);
    std::printf(
        "dispatch sync  (get_launch_dir):     %.0f calls/s (naive one-thread queue: %.0f)\n", sync,
        naive);
    std::printf("dispatch async (wsl_default_distro): %.0f calls/s\n", async);
    std::printf("dispatch unknown name:               %.0f calls/s\n", unknown);
    using tavro::bench::record;
    record({.id = "dispatch.sync",
            .figure = "dispatch, synchronous command",
            .tavro = sync,
            .unit = "calls/s",
            .ref = tavro::bench::Reference{.name = "naive one-thread queue", .value = naive}});
    record({.id = "dispatch.async",
            .figure = "dispatch, asynchronous command",
            .tavro = async,
            .unit = "calls/s"});
    record({.id = "dispatch.unknown",
            .figure = "dispatch, unknown name",
            .tavro = unknown,
            .unit = "calls/s"});
}
