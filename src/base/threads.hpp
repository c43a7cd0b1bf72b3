#pragma once
// Named threads. Linux keeps 15 bytes of a thread's name: names are cut here, in one place
// ("tavro-pty-flush" fits; "tavro-drop-12345" keeps "tavro-drop-1234").
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "base/errors.hpp"
#include "base/result.hpp"

namespace tavro {

inline constexpr size_t kThreadNameLimit = 15;

// Names the calling thread.
void set_thread_name(std::string_view name);

// The logical processors the calling thread may run on (its CPU set, which `taskset` or a
// container narrows), not all the machine has; the machine's count when the set cannot be read,
// 0 when neither can be told. Pools are sized by it.
unsigned usable_cpus();

// A joinable thread that runs `body` under `name`. A body that takes a std::stop_token gets the
// thread's own; the thread's destructor asks it to stop, then joins.
template <class F>
std::jthread named_jthread(std::string name, F&& body) {
    return std::jthread(
        [name = std::move(name), body = std::forward<F>(body)](std::stop_token stop) mutable {
            set_thread_name(name);
            if constexpr (std::is_invocable_v<F&, std::stop_token>) {
                body(std::move(stop));
            } else {
                body();
            }
        });
}

// named_jthread for a caller that answers a failure: the system's error text, not an exception,
// when no thread can be started.
template <class F>
Result<std::jthread> try_named_jthread(std::string name, F&& body) {
    try {
        return named_jthread(std::move(name), std::forward<F>(body));
    } catch (const std::system_error& e) {
        return fail(os_error_text(e.code()));
    }
}

// Threads an owner can wait for before it goes away: detached ones, and joinable ones whose
// handle another object keeps (and joins).
class ThreadTracker {
  public:
    // Starts a named, detached thread. Fails with the system's error text.
    Status start(std::string name, std::function<void()> body);
    // Starts a named thread whose handle the caller keeps; counted until its body returns.
    Result<std::jthread> start_joinable(std::string name,
                                        std::function<void(std::stop_token)> body);
    // Returns once every thread started here has ended.
    void wait_idle();

  private:
    void begin();
    void end();

    std::mutex mu_;
    std::condition_variable cv_;
    size_t live_ = 0;
};

}  // namespace tavro
