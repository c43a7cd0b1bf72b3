#include "lib/dispatcher.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/logging.hpp"
#include "base/threads.hpp"
#include "lib/app.hpp"
#include "platform/process_memory.hpp"

namespace tavro {

namespace {

constexpr size_t kLargeAnswer = 1 << 20;

}  // namespace

// One thread running calls in the order they came. The calls wait in a vector the thread swaps
// out whole, so a call costs no allocation of its own and the lock is taken once per batch.
class Dispatcher::Lane {
  public:
    struct Item {
        const Entry* entry;
        std::shared_ptr<Call> call;
    };

    Lane(Dispatcher& owner, std::string thread_name) : owner_(owner) {
        thread_ = named_jthread(std::move(thread_name), [this] { run(); });
    }

    // Runs what is queued, then stops.
    ~Lane() {
        {
            std::lock_guard lock(mu_);
            stopping_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }

    void post(const Entry& entry, std::shared_ptr<Call> call) {
        bool wake = false;
        {
            std::lock_guard lock(mu_);
            queue_.push_back({&entry, std::move(call)});
            // One wake-up per sleep: the posts that follow, while the lane is still waking,
            // find it already called and make no system call of their own.
            wake = std::exchange(waiting_, false);
        }
        if (wake) cv_.notify_one();
    }

  private:
    void run() {
        std::vector<Item> batch;
        std::unique_lock lock(mu_);
        for (;;) {
            if (queue_.empty()) {
                if (stopping_) return;
                // A post clears `waiting_` only after it has queued a call, so the lane never
                // sleeps on with work waiting.
                waiting_ = true;
                cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
                waiting_ = false;
                continue;
            }
            batch.swap(queue_);
            lock.unlock();
            for (auto& item : batch) {
                // Each call (and its payload) leaves as soon as it is answered.
                auto call = std::move(item.call);
                owner_.run_entry(*item.entry, call);
            }
            batch.clear();
            lock.lock();
        }
    }

    Dispatcher& owner_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Item> queue_;
    bool waiting_ = false;
    bool stopping_ = false;
    std::jthread thread_;
};

Dispatcher::Dispatcher(App& app)
    : app_(app),
      blocking_(std::make_unique<BlockingPool>("tavro-blocking")),
      serial_(std::make_unique<Lane>(*this, "tavro-commands")),
      terminal_(std::make_unique<Lane>(*this, "tavro-terminal")) {
    // Answers can be large (a folder of 100,000 entries is megabytes of text): their memory
    // must leave with them.
    platform::map_large_blocks_apart();
}

Dispatcher::~Dispatcher() = default;

void Dispatcher::add(std::string name, Mode mode, Handler handler) {
    docs_.try_emplace(name);
    table_[std::move(name)] = Entry{mode, std::move(handler)};
}

bool Dispatcher::has(std::string_view name) const {
    return table_.contains(std::string(name));
}

void Dispatcher::run_entry(const Entry& entry, const std::shared_ptr<Call>& call) {
    answer_call(*call, [&] { return entry.handler(app_, Args(*call)); });
    // A large answer leaves its many small pieces with the allocator: give them back.
    if (call->reply->answer_size() >= kLargeAnswer) platform::release_free_memory();
}

void Dispatcher::run_now(const std::shared_ptr<Call>& call) {
    auto it = table_.find(call->name);
    if (it == table_.end()) {
        call->reply->reject(fmt::format("Command {} not found", call->name));
        return;
    }
    run_entry(it->second, call);
}

std::function<void(std::shared_ptr<Call>)> Dispatcher::sink() {
    return [this](std::shared_ptr<Call> call) { dispatch(std::move(call)); };
}

void Dispatcher::dispatch(std::shared_ptr<Call> call) {
    // Marks the moment a page first reached the native side (start-up measurements read it).
    if (first_call_.load(std::memory_order_relaxed) && first_call_.exchange(false))
        log::get("tavro_lib::ipc")->info("first command call: {}", call->name);
    auto it = table_.find(call->name);
    if (it == table_.end()) {
        call->reply->reject(fmt::format("Command {} not found", call->name));
        return;
    }
    const Entry& entry = it->second;
    switch (entry.mode) {
        case Mode::Sync:
            serial_->post(entry, std::move(call));
            break;
        case Mode::Terminal:
            terminal_->post(entry, std::move(call));
            break;
        case Mode::Async:
            blocking_->post([this, &entry, call = std::move(call)] { run_entry(entry, call); });
            break;
    }
}

}  // namespace tavro
