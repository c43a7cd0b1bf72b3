#pragma once
// A page stand-in and a command call through the real dispatcher, for tests that drive commands
// the way a transport does.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "lib/app.hpp"
#include "recording_page.hpp"

namespace tavro::test {

struct Answer {
    bool ok;
    Json value;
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
    // A guard against a hang, not a speed check: a loaded machine may take its time.
    EXPECT_EQ(future.wait_for(std::chrono::seconds(120)), std::future_status::ready) << name;
    return future.get();
}

inline Answer call_command(App& app, const std::string& name, Json payload,
                           std::shared_ptr<Connection> conn = nullptr) {
    Payload p;
    p.json = std::move(payload);
    return call_command(app, name, std::move(p), std::move(conn));
}

}  // namespace tavro::test
