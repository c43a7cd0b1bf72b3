#pragma once
// Where commands run: one serial thread keeps synchronous commands in order; a pool that
// grows with demand runs asynchronous commands and blocking work, so a long chat turn or a
// download never starves a git call.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace tavro {

// The app is quitting: set once, when its stop begins. Long work asks it between steps and
// stops, so the process can end with nothing left running.
void begin_quit();
bool quitting();

// Ends the process with `code` once `grace` has passed, unless it has ended by then: a stop
// never waits for work that does not look at quitting().
void exit_after(std::chrono::milliseconds grace, int code);

class SerialExecutor {
  public:
    explicit SerialExecutor(std::string thread_name);
    ~SerialExecutor();  // runs what is queued, then stops
    void post(std::function<void()> task);

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::jthread thread_;
};

class BlockingPool {
  public:
    explicit BlockingPool(std::string thread_name, size_t max_threads = 512);
    ~BlockingPool();  // waits for running tasks
    void post(std::function<void()> task);
    size_t threads() const;

  private:
    void worker();
    mutable std::mutex mu_;
    std::condition_variable cv_, idle_cv_;
    std::deque<std::function<void()>> queue_;
    std::string name_;
    size_t max_threads_;
    size_t threads_ = 0, idle_ = 0;
    bool stopping_ = false;
};

// The pool for helper threads that belong to no command of their own (a search's walkers and
// rankers), "tavro-parallel". Never destroyed: its idle threads may outlive everything else.
BlockingPool& shared_pool();

// Runs body(0) .. body(n - 1), each once: body(0) on the calling thread, the others on threads
// of `pool` as they start; the caller runs itself every call no pool thread has taken, so it
// never waits for a thread to start (bodies may share work, but must not count on running at
// the same time). Returns when every call has returned. When a call throws, calls not yet
// started are skipped and the first exception is thrown here after the started ones return.
void parallel_for(size_t n, const std::function<void(size_t)>& body,
                  BlockingPool& pool = shared_pool());

// At most `count` heavy tasks at once (a listing of a huge folder holds its whole answer in
// memory); the others wait for a slot, and a waiter whose caller is gone gives up.
class WorkSlots {
  public:
    explicit WorkSlots(size_t count) : free_(count) {}

    // A slot held until destroyed.
    class Slot {
      public:
        Slot(Slot&& o) noexcept : owner_(std::exchange(o.owner_, nullptr)) {}
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        Slot& operator=(Slot&&) = delete;
        ~Slot();

      private:
        friend class WorkSlots;
        explicit Slot(WorkSlots* owner) : owner_(owner) {}
        WorkSlots* owner_;
    };

    // Waits for a slot; nothing once `wanted` turns false (it is asked while waiting, as a
    // closed page sends no notice).
    std::optional<Slot> acquire(const std::function<bool()>& wanted);
    size_t in_use() const;

  private:
    void release();
    mutable std::mutex mu_;
    std::condition_variable cv_;
    size_t free_, used_ = 0;
};

}  // namespace tavro
