#pragma once
// Work for the GTK main thread from any thread: the windows, the in-window transport and the
// clipboard live there.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "base/result.hpp"

namespace tavro::shell {

// After stop() nothing runs any more: queued work is dropped, which breaks the promise of a
// waiting call() instead of leaving it hanging.
class MainThread {
  public:
    // Called once on the thread that runs the GTK loop.
    static void init();
    static bool is_current();
    // False when the loop has stopped (the task is dropped).
    static bool post(std::function<void()> task);
    static void stop();

    // Runs `fn` on the main thread and waits for its result (directly when already there).
    template <class T>
    static Result<T> call(std::function<Result<T>()> fn);

  private:
    static bool post_shared(std::shared_ptr<std::function<void()>> task);
};

Error main_thread_gone();

template <class T>
Result<T> MainThread::call(std::function<Result<T>()> fn) {
    if (is_current()) return fn();
    struct Slot {
        std::mutex mu;
        std::condition_variable cv;
        std::optional<Result<T>> result;
        bool dropped = false;
    };
    auto slot = std::make_shared<Slot>();
    // The guard tells the waiter when the task is destroyed without having run.
    struct Guard {
        explicit Guard(std::shared_ptr<Slot> s) : slot(std::move(s)) {}
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() {
            std::lock_guard lock(slot->mu);
            if (!slot->result) slot->dropped = true;
            slot->cv.notify_all();
        }
        std::shared_ptr<Slot> slot;
    };
    auto guard = std::make_shared<Guard>(slot);
    bool posted = post([guard, fn = std::move(fn)]() mutable {
        auto r = fn();
        std::lock_guard lock(guard->slot->mu);
        guard->slot->result.emplace(std::move(r));
    });
    guard.reset();
    if (!posted) return main_thread_gone();
    std::unique_lock lock(slot->mu);
    slot->cv.wait(lock, [&] { return slot->result.has_value() || slot->dropped; });
    if (!slot->result) return main_thread_gone();
    return std::move(*slot->result);
}

}  // namespace tavro::shell
