#pragma once
// What the terminal benchmarks share: a call through the dispatcher as a transport makes it, and
// a terminal opened for a page that gives its credit back at once.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include "lib/app.hpp"
#include "modules/pty/session.hpp"

namespace tavro::bench {

// A page of one terminal: counts its output (keeps it too when asked), gives the credit back at
// once and wakes whoever waits on `cv` after each message.
class TerminalPage : public Connection {
  public:
    explicit TerminalPage(bool keep_text = false) : keep_text_(keep_text) {}
    const std::string& label() const override { return label_; }
    bool send_channel(uint32_t, ChannelMessage m) override {
        std::function<void(size_t)> credit;
        {
            std::lock_guard lock(mu);
            credit = ack;
        }
        auto* bytes = std::get_if<std::string>(&m);
        if (bytes && credit) credit(bytes->size());
        {
            std::lock_guard lock(mu);
            if (!bytes) {
                exited = true;
            } else {
                received += bytes->size();
                if (keep_text_) text += *bytes;
            }
        }
        cv.notify_all();
        return true;
    }
    void send_event(const std::string&, const Json&) override {}
    bool closed() const override { return false; }

    std::mutex mu;
    std::condition_variable cv;
    size_t received = 0;
    std::string text;
    bool exited = false;
    std::function<void(size_t)> ack;

  private:
    bool keep_text_;
    std::string label_ = "main";
};

// Dispatches a call; `done` (if any) gets the answer.
inline void send(App& app, const std::string& name, Payload payload,
                 std::shared_ptr<Connection> conn, std::map<std::string, std::string> headers,
                 std::function<void(bool, std::string)> done) {
    auto c = std::make_shared<Call>();
    c->name = name;
    c->payload = std::move(payload);
    c->headers = std::move(headers);
    c->connection = std::move(conn);
    c->reply = std::make_shared<Reply>(done ? std::move(done) : [](bool, std::string) {});
    app.dispatcher.dispatch(std::move(c));
}

// Dispatches a call and waits for its answer.
inline Json call(App& app, const std::string& name, Payload payload,
                 std::shared_ptr<Connection> conn = nullptr,
                 std::map<std::string, std::string> headers = {}) {
    std::promise<Json> answer;
    auto future = answer.get_future();
    send(app, name, std::move(payload), std::move(conn), std::move(headers),
         [&answer](bool, std::string text) { answer.set_value(Json::parse(text)); });
    return future.get();
}

// A /bin/sh terminal of `cols` x `rows` whose output goes to `page` (channels 1 and 2); exits
// the benchmark when it cannot open.
inline uint32_t open_terminal(App& app, std::shared_ptr<Connection> page, int cols, int rows) {
    Payload open;
    open.json = {{"cols", cols},
                 {"rows", rows},
                 {"shell", "/bin/sh"},
                 {"onData", "__TAVRO_CHANNEL__:1"},
                 {"onExit", "__TAVRO_CHANNEL__:2"}};
    Json id = call(app, "pty_open", open, std::move(page));
    if (!id.is_number()) {
        std::fprintf(stderr, "pty_open: %s\n", id.dump().c_str());
        std::exit(1);
    }
    return id.get<uint32_t>();
}

// Gives `n` bytes of credit back to the terminal, as a page does once it has shown them.
inline std::function<void(size_t)> credit_back(App& app, uint32_t pty) {
    return [&app, pty](size_t n) {
        if (auto session = app.pty.find(pty)) session->ack(n);
    };
}

}  // namespace tavro::bench
