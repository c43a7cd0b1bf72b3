#pragma once
// Where commands run: one serial thread keeps synchronous commands in order; a pool that
// grows with demand runs asynchronous commands and blocking work, so a long chat turn or a
// download never starves a git call.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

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

}  // namespace tavro
