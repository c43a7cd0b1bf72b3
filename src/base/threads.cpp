/*
 * Names threads, counts the CPUs open to the caller, and keeps a count of running threads so an
 * owner can wait for them. The starting thread raises the count before the new thread exists, and
 * the new thread lowers it as its last use of the tracker; when the start fails, the starter takes
 * it back. The owner must call wait_idle before it destroys the tracker, as the threads hold a
 * plain pointer to it.
 */
#include "base/threads.hpp"

#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <memory>
#include <system_error>

namespace tavro {

void set_thread_name(std::string_view name) {
    // A longer name would be refused outright, not shortened. The copy also supplies the
    // terminating zero that a string_view may lack.
    const std::string cut(name.substr(0, kThreadNameLimit));
    pthread_setname_np(pthread_self(), cut.c_str());
}

unsigned usable_cpus() {
    // The set grows until it holds every CPU the kernel knows (more than CPU_SETSIZE on
    // large machines).
    for (size_t count = CPU_SETSIZE; count <= (size_t{1} << 20); count *= 2) {
        const size_t bytes = CPU_ALLOC_SIZE(count);
        std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> set(CPU_ALLOC(count),
                                                             [](cpu_set_t* s) { CPU_FREE(s); });
        if (!set) break;
        CPU_ZERO_S(bytes, set.get());
        if (::sched_getaffinity(0, bytes, set.get()) == 0) {
            return static_cast<unsigned>(CPU_COUNT_S(bytes, set.get()));
        }
        // EINVAL means the set is too small for the kernel's mask, so the next turn doubles it;
        // another error would not be cured by more room.
        if (errno != EINVAL) break;
    }
    return std::thread::hardware_concurrency();
}

void ThreadTracker::begin() {
    std::lock_guard lock(mu_);
    ++live_;
}

void ThreadTracker::end() {
    std::lock_guard lock(mu_);
    --live_;
    // Notified with the lock still held: otherwise a waiter could see zero, return and destroy cv_
    // before this call reached it.
    cv_.notify_all();
}

Status ThreadTracker::start(std::string name, std::function<void()> body) {
    // Counted before the thread starts, so a wait_idle right after this call can't miss it.
    begin();
    try {
        std::thread([this, name = std::move(name), body = std::move(body)]() mutable {
            set_thread_name(name);
            {
                // The body and what it holds go before the count does.
                auto run = std::move(body);
                run();
            }
            end();
        }).detach();
    } catch (const std::system_error& e) {
        end();
        return fail(e.what());
    }
    return {};
}

Result<std::jthread> ThreadTracker::start_joinable(std::string name,
                                                   std::function<void(std::stop_token)> body) {
    begin();
    try {
        return named_jthread(std::move(name),
                             [this, body = std::move(body)](std::stop_token stop) mutable {
                                 {
                                     // Moved into an inner scope so that the body's captures are
                                     // destroyed before end() lets a waiter go on; they may refer
                                     // to things the owner is about to tear down.
                                     auto run = std::move(body);
                                     run(std::move(stop));
                                 }
                                 end();
                             });
    } catch (const std::system_error& e) {
        end();
        return fail(e.what());
    }
}

// Must not be called from a tracked body: that thread's own count would keep it waiting forever.
void ThreadTracker::wait_idle() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return live_ == 0; });
}

}  // namespace tavro
