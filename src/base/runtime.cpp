/*
 * Gives the process its threading tools: a quit flag with a delayed hard exit, a one-thread queue
 * that keeps order, a pool that grows with demand, a loop spread over such a pool, and a counted
 * set of slots. In both queues a task is pushed under the mutex and run with the mutex released,
 * so a task can post more. Destroying either one waits until the tasks already queued have run.
 */
#include "base/runtime.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "base/threads.hpp"

namespace tavro {

namespace {
std::atomic<bool> g_quitting{false};
}  // namespace

void begin_quit() {
    g_quitting.store(true);
}

bool quitting() {
    return g_quitting.load(std::memory_order_relaxed);
}

void exit_after(std::chrono::milliseconds grace, int code) {
    std::thread([grace, code] {
        std::this_thread::sleep_for(grace);
        // _Exit leaves stdio buffers unwritten, hence the flushes by hand.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(code);
    }).detach();
}

SerialExecutor::SerialExecutor(std::string thread_name) {
    thread_ = named_jthread(std::move(thread_name), [this] {
        std::unique_lock lock(mu_);
        for (;;) {
            cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            // An empty queue gets past the wait only when stopping, so tasks queued before the
            // destructor still run.
            if (queue_.empty()) return;
            auto task = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
    });
}

SerialExecutor::~SerialExecutor() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void SerialExecutor::post(std::function<void()> task) {
    {
        std::lock_guard lock(mu_);
        queue_.push_back(std::move(task));
    }
    cv_.notify_one();
}

BlockingPool::BlockingPool(std::string thread_name, size_t max_threads)
    : name_(std::move(thread_name)), max_threads_(max_threads) {}

BlockingPool::~BlockingPool() {
    std::unique_lock lock(mu_);
    stopping_ = true;
    cv_.notify_all();
    idle_cv_.wait(lock, [&] { return threads_ == 0; });
}

void BlockingPool::post(std::function<void()> task) {
    std::lock_guard lock(mu_);
    // The new task counts in the size compared below. With one idle worker, a first post finds 1 <
    // 1 false and wakes it; a second post before it wakes finds 1 < 2 and starts a thread. At
    // max_threads_ the task stays queued for the next free worker.
    queue_.push_back(std::move(task));
    // A new thread whenever nobody is idle: blocking tasks never wait for each other.
    if (idle_ < queue_.size() && threads_ < max_threads_) {
        ++threads_;
        std::thread([this] { worker(); }).detach();
    } else {
        cv_.notify_one();
    }
}

size_t BlockingPool::threads() const {
    std::lock_guard lock(mu_);
    return threads_;
}

void BlockingPool::worker() {
    set_thread_name(name_);
    std::unique_lock lock(mu_);
    for (;;) {
        ++idle_;
        // Idle threads leave after a while; the pool shrinks back when demand drops.
        bool woke = cv_.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (queue_.empty() && (stopping_ || !woke)) break;
        if (queue_.empty()) continue;
        auto task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        task();
        lock.lock();
    }
    --threads_;
    // Notified with the lock held: the destructor cannot go on to destroy idle_cv_ until this
    // thread lets go of mu_.
    idle_cv_.notify_all();
}

BlockingPool& shared_pool() {
    // Never deleted, so process exit does not wait for its tasks or destroy the pool under
    // detached workers.
    static auto* pool = new BlockingPool("tavro-parallel");
    return *pool;
}

namespace {

// One parallel_for: the calls are handed out under the lock, so once the caller sees nothing
// left and nobody running, no thread can still reach `body`.
struct ParallelRun {
    const std::function<void(size_t)>* body = nullptr;
    size_t n = 0;
    std::mutex mu;
    std::condition_variable cv;
    size_t next = 1;     // body(0) is the caller's
    size_t running = 1;  // calls taken and not yet returned, the caller's first one included
    std::exception_ptr error;

    void finish(std::exception_ptr e) {
        std::lock_guard lock(mu);
        if (e && !error) {
            error = std::move(e);
            next = n;  // skip what nobody has started
        }
        if (--running == 0) cv.notify_all();
    }

    // Runs calls until none is left to take.
    void help() {
        for (;;) {
            size_t i = 0;
            {
                std::lock_guard lock(mu);
                if (next >= n) return;
                i = next++;
                ++running;
            }
            std::exception_ptr e;
            try {
                (*body)(i);
            } catch (...) {
                e = std::current_exception();
            }
            finish(std::move(e));
        }
    }
};

}  // namespace

void parallel_for(size_t n, const std::function<void(size_t)>& body, BlockingPool& pool) {
    if (n == 0) return;
    if (n == 1) {
        body(0);
        return;
    }
    auto run = std::make_shared<ParallelRun>();
    run->body = &body;
    run->n = n;
    // Helpers share ownership of the run because one may start after parallel_for has returned. It
    // then finds next at n and leaves without touching body, which points at the caller's object.
    for (size_t i = 1; i < n; ++i) pool.post([run] { run->help(); });
    std::exception_ptr first;
    try {
        body(0);
    } catch (...) {
        first = std::current_exception();
    }
    run->finish(std::move(first));
    // The caller takes calls too, so the loop finishes even when the pool has no thread to spare.
    run->help();
    std::unique_lock lock(run->mu);
    run->cv.wait(lock, [&] { return run->running == 0; });
    if (run->error) std::rethrow_exception(run->error);
}

WorkSlots::Slot::~Slot() {
    if (owner_) owner_->release();
}

// wanted is asked before a slot is taken and again after each wait of at most about 100 ms, so a
// caller that gave up leaves even when no slot comes free. It runs with mu_ held, so a slow one
// holds up release().
std::optional<WorkSlots::Slot> WorkSlots::acquire(const std::function<bool()>& wanted) {
    std::unique_lock lock(mu_);
    for (;;) {
        if (!wanted()) return std::nullopt;
        if (free_ > 0) {
            --free_;
            ++used_;
            return Slot(this);
        }
        cv_.wait_for(lock, std::chrono::milliseconds(100));
    }
}

size_t WorkSlots::in_use() const {
    std::lock_guard lock(mu_);
    return used_;
}

void WorkSlots::release() {
    {
        std::lock_guard lock(mu_);
        ++free_;
        --used_;
    }
    // All are woken because a single chosen waiter might no longer want the slot, leaving the
    // others to their timeout.
    cv_.notify_all();
}

}  // namespace tavro
