/*
 * Runs one callable on a freshly made pthread with a larger stack and blocks until it is done. The
 * job, its input pointer and its result slot live in the caller's frame, which stays valid because
 * the caller joins before it returns.
 */
#include "lib/startup_context.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "base/threads.hpp"

namespace tavro {

namespace {

struct Job {
    const std::function<Result<config::Context>()>* make;
    std::optional<Result<config::Context>> result;
};

void* run_job(void* arg) {
    auto* job = static_cast<Job*>(arg);
    set_thread_name(kContextThreadName);
    // An exception leaving a thread's start function would end the process, so both handlers turn
    // it into an error result. Each path fills `result`, which the caller dereferences unchecked
    // after the join.
    try {
        job->result.emplace((*job->make)());
    } catch (const std::exception&) {
        job->result.emplace(fail("the generated application context panicked during creation"));
    } catch (...) {
        job->result.emplace(fail("the generated application context panicked during creation"));
    }
    return nullptr;
}

[[noreturn]] void no_thread() {
    std::fputs("tavro: unable to create thread with 8MiB stack\n", stderr);
    std::fflush(stderr);
    std::abort();
}

}  // namespace

Result<config::Context> build_context_on_thread(
    const std::function<Result<config::Context>()>& make) {
    Job job{&make, std::nullopt};
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) no_thread();
    pthread_t thread{};
    const bool made = pthread_attr_setstacksize(&attr, kContextThreadStack) == 0 &&
                      pthread_create(&thread, &attr, run_job, &job) == 0;
    pthread_attr_destroy(&attr);
    if (!made) no_thread();
    // The main thread does nothing else meanwhile.
    pthread_join(thread, nullptr);
    return std::move(*job.result);
}

}  // namespace tavro
