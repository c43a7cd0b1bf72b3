#pragma once
// A page stand-in and a command call through the real dispatcher, for tests that drive commands
// the way a transport does.
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "lib/app.hpp"

namespace tavro::test {

struct Answer {
    bool ok;
    Json value;
};

// Records every channel message and event it receives.
class RecordingPage : public Connection {
  public:
    explicit RecordingPage(std::string label = "main") : label_(std::move(label)) {}
    const std::string& label() const override { return label_; }
    bool send_channel(uint32_t id, ChannelMessage m) override {
        std::lock_guard lock(mu);
        messages.emplace_back(id, std::move(m));
        return true;
    }
    void send_event(const std::string& e, const Json& p) override {
        std::lock_guard lock(mu);
        events.emplace_back(e, p);
    }
    bool closed() const override { return false; }

    std::mutex mu;
    std::vector<std::pair<uint32_t, ChannelMessage>> messages;
    std::vector<std::pair<std::string, Json>> events;

  private:
    std::string label_;
};

inline Answer call_command(App& app, const std::string& name, Payload payload,
                           std::shared_ptr<Connection> conn = nullptr,
                           std::map<std::string, std::string> headers = {}) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    auto c = std::make_shared<Call>();
    c->name = name;
    c->payload = std::move(payload);
    c->headers = std::move(headers);
    c->connection = std::move(conn);
    c->reply = std::make_shared<Reply>([promise](bool ok, std::string text) {
        promise->set_value({ok, Json::parse(text)});
    });
    app.dispatcher.dispatch(std::move(c));
    EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready) << name;
    return future.get();
}

inline Answer call_command(App& app, const std::string& name, Json payload,
                           std::shared_ptr<Connection> conn = nullptr) {
    Payload p;
    p.json = std::move(payload);
    return call_command(app, name, std::move(p), std::move(conn));
}

}  // namespace tavro::test
