#pragma once
// A page stand-in for language-server sessions: keeps every onMessage body and onExit report
// per channel, and lets a test wait for them.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ipc_test_util.hpp"

namespace tavro::test {

class LspPage : public Connection {
  public:
    const std::string& label() const override { return label_; }
    bool send_channel(uint32_t id, ChannelMessage m) override {
        std::lock_guard lock(mu);
        if (gone) return false;
        if (auto* bytes = std::get_if<std::string>(&m)) {
            messages[id].push_back(std::move(*bytes));
        } else {
            exits[id].push_back(std::get<Json>(m));
        }
        cv.notify_all();
        return true;
    }
    void send_event(const std::string&, const Json&) override {}
    bool closed() const override { return false; }

    // Waits at most `limit` for `pred` (called under the lock).
    bool wait(const std::function<bool()>& pred,
              std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, limit, pred);
    }
    size_t count(uint32_t channel) {
        std::lock_guard lock(mu);
        return messages[channel].size();
    }

    std::mutex mu;
    std::condition_variable cv;
    std::map<uint32_t, std::vector<std::string>> messages;
    std::map<uint32_t, std::vector<Json>> exits;
    bool gone = false;  // the page went away: sends fail

  private:
    std::string label_ = "main";
};

// Channel handles as the page passes them.
inline std::string channel_arg(uint32_t id) {
    return "__TAVRO_CHANNEL__:" + std::to_string(id);
}

}  // namespace tavro::test
