#pragma once
// Credit for one outgoing stream. The producer asks for room before it reads more from its
// source and counts what it sent; the consumer (the page) hands credit back as it takes
// messages in. While more than the window is unacknowledged the producer stops reading, so
// its source blocks as it would writing to any slow reader. With the default window the gate
// never closes: nothing acknowledges today, and the stream is paced by nothing but the page
// connection. Turning pacing on is one call to set_window plus a caller of ack.
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>

namespace tavro::lsp {

class FlowGate {
  public:
    static constexpr uint64_t kUnpaced = std::numeric_limits<uint64_t>::max();

    explicit FlowGate(uint64_t window = kUnpaced) : window_(window) {}

    // Blocks while the unacknowledged bytes reach the window. False once closed.
    bool wait_for_room() {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return closed_ || unacked_ < window_; });
        return !closed_;
    }
    void sent(uint64_t bytes) {
        std::lock_guard lock(mu_);
        unacked_ += bytes;
    }
    // Credit back from the consumer; more than was sent counts as all of it.
    void ack(uint64_t bytes) {
        {
            std::lock_guard lock(mu_);
            unacked_ -= bytes < unacked_ ? bytes : unacked_;
        }
        cv_.notify_all();
    }
    void set_window(uint64_t window) {
        {
            std::lock_guard lock(mu_);
            window_ = window;
        }
        cv_.notify_all();
    }
    // Wakes the producer for good: the stream is over.
    void close() {
        {
            std::lock_guard lock(mu_);
            closed_ = true;
        }
        cv_.notify_all();
    }
    uint64_t unacked() const {
        std::lock_guard lock(mu_);
        return unacked_;
    }

  private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    uint64_t window_;
    uint64_t unacked_ = 0;
    bool closed_ = false;
};

}  // namespace tavro::lsp
