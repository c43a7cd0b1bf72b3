#pragma once
// Where commands run: one serial thread keeps synchronous commands in order; a pool that
// grows with demand runs asynchronous commands and blocking work, so a long chat turn or a
// download never starves a git call.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace tavro {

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
