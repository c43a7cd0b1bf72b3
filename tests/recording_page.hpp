#pragma once
// The one page stand-in of the tests: a page's event connection that records what it receives.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/call.hpp"

namespace tavro::test {

// Records every channel message and event it receives, and lets a test wait for them.
class RecordingPage : public Connection {
  public:
    explicit RecordingPage(std::string label = "main") : label_(std::move(label)) {}
    const std::string& label() const override { return label_; }
    bool send_channel(uint32_t id, ChannelMessage m) override {
        {
            std::lock_guard lock(mu);
            if (refuse_sends) return false;
            messages.emplace_back(id, std::move(m));
            ++received_;
        }
        cv_.notify_all();
        return true;
    }
    void send_event(const std::string& e, const Json& p) override {
        {
            std::lock_guard lock(mu);
            events.emplace_back(e, p);
            ++received_;
        }
        cv_.notify_all();
    }
    bool closed() const override { return gone.load(); }

    // Waits at most `limit` for `pred`, which is checked again after every message or event.
    // `pred` runs without `mu` held, so it may use the readers below.
    template <class Pred>
    bool wait(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            uint64_t seen;
            {
                std::lock_guard lock(mu);
                seen = received_;
            }
            if (pred()) return true;
            std::unique_lock lock(mu);
            if (!cv_.wait_until(lock, deadline, [&] { return received_ != seen; })) {
                lock.unlock();
                return pred();
            }
        }
    }

    // The payloads of one event, in the order they came.
    std::vector<Json> payloads(const std::string& event) {
        std::lock_guard lock(mu);
        std::vector<Json> out;
        for (const auto& [name, payload] : events) {
            if (name == event) out.push_back(payload);
        }
        return out;
    }

    // What one channel received so far: everything, the raw messages, the JSON ones.
    size_t count(uint32_t channel) {
        std::lock_guard lock(mu);
        size_t n = 0;
        for (const auto& [id, m] : messages) n += id == channel;
        return n;
    }
    std::vector<std::string> raw_messages(uint32_t channel) {
        std::lock_guard lock(mu);
        std::vector<std::string> out;
        for (const auto& [id, m] : messages) {
            if (id == channel && std::holds_alternative<std::string>(m))
                out.push_back(std::get<std::string>(m));
        }
        return out;
    }
    std::vector<Json> json_messages(uint32_t channel) {
        std::lock_guard lock(mu);
        std::vector<Json> out;
        for (const auto& [id, m] : messages) {
            if (id == channel && std::holds_alternative<Json>(m)) out.push_back(std::get<Json>(m));
        }
        return out;
    }

    std::mutex mu;
    std::vector<std::pair<uint32_t, ChannelMessage>> messages;
    std::vector<std::pair<std::string, Json>> events;
    bool refuse_sends = false;      // under `mu`: the page is gone without saying so, sends fail
    std::atomic<bool> gone{false};  // the page's connection closed, as a transport marks it

  private:
    std::string label_;
    std::condition_variable cv_;
    uint64_t received_ = 0;
};

// A channel handle as the page passes it in arguments.
inline std::string channel_arg(uint32_t id) {
    return "__TAVRO_CHANNEL__:" + std::to_string(id);
}

}  // namespace tavro::test
