#pragma once
// The call record shared by every transport: a page calls a named command with a JSON or raw
// payload; the answer goes back exactly once; streams travel on channels the page created;
// broadcasts go through the event bus. Transports only build these records.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace tavro {

// The prefix of a channel handle in call arguments: "__TAVRO_CHANNEL__:<id>".
inline constexpr std::string_view kChannelPrefix = "__TAVRO_CHANNEL__:";

// One message on a channel: JSON, or raw bytes (terminal output, language-server messages).
using ChannelMessage = std::variant<Json, std::string>;

// A page connected to the native side (a web view's document, or a browser page on the
// loopback transport). Transports implement delivery; everything else only uses this.
class Connection {
  public:
    virtual ~Connection() = default;
    // The window the page belongs to: "main" or "settings".
    virtual const std::string& label() const = 0;
    // In-order delivery of one channel message; false once the page is gone.
    virtual bool send_channel(uint32_t channel_id, ChannelMessage message) = 0;
    // The same for raw bytes the caller keeps: a transport frames them straight from the
    // caller's buffer (terminal output is copied once on its way out, not once per layer).
    virtual bool send_channel_bytes(uint32_t channel_id, std::string_view bytes) {
        return send_channel(channel_id, std::string(bytes));
    }
    // Delivery of one broadcast event.
    virtual void send_event(const std::string& event, const Json& payload) = 0;
    virtual bool closed() const = 0;
};

// The answer to one call. Exactly one of resolve/reject takes effect; later calls are ignored.
class Reply {
  public:
    using Sink = std::function<void(bool ok, std::string json_text)>;
    explicit Reply(Sink sink) : sink_(std::move(sink)) {}
    ~Reply();  // a call dropped unanswered is rejected, never left hanging
    void resolve(const Json& value);
    void reject(const std::string& error);
    bool answered() const { return answered_.load(); }
    // The length of the answer's JSON text; 0 before the answer.
    size_t answer_size() const { return answer_size_.load(); }

  private:
    bool claim() { return !answered_.exchange(true); }
    Sink sink_;
    std::atomic<bool> answered_{false};
    std::atomic<size_t> answer_size_{0};
};

struct Payload {
    bool raw = false;  // raw bytes in `bytes`, else JSON in `json`
    Json json;         // null when the body was empty
    std::string bytes;
};

struct Call {
    std::string name;
    Payload payload;
    std::map<std::string, std::string> headers;  // names in lower case
    // The page's document origin as the request carried it (absent when the request had none).
    std::optional<std::string> origin;
    std::shared_ptr<Connection> connection;  // may be null for a page without an event stream
    std::shared_ptr<Reply> reply;
};

// Answers a call with a body's outcome: its value, or its error text.
void answer_result(const Call& call, const Result<Json>& result);
// Answers a call whose body threw ("command {} failed: {}"), and logs it.
void answer_failure(const Call& call, const std::exception& e);

// Runs a command's body and answers its call with the value or the error text. A body that
// throws still answers ("command {} failed: {}"), and the app goes on. A template, so the
// body is called directly (no wrapper to allocate on every call).
template <class Body>
void answer_call(const Call& call, Body&& body) {
    try {
        answer_result(call, body());
    } catch (const std::exception& e) {
        answer_failure(call, e);
    }
}

// A channel handle of the calling page, resolved from an argument.
class Channel {
  public:
    Channel() = default;
    Channel(std::weak_ptr<Connection> conn, uint32_t id) : conn_(std::move(conn)), id_(id) {}
    // False once the page is gone; the caller then stops producing.
    bool send(ChannelMessage message) const;
    // Raw bytes, taken from the caller's buffer while the call lasts.
    bool send_bytes(std::string_view bytes) const;
    // Whether the page this channel leads to is still connected; a task that only feeds the
    // channel ends once it is not (also between sends, while it has nothing to say).
    bool connected() const;
    uint32_t id() const { return id_; }

  private:
    std::weak_ptr<Connection> conn_;
    uint32_t id_ = 0;
};

// Broadcast events to every connected page, or to the pages of one window label.
class EventBus {
  public:
    void add(const std::shared_ptr<Connection>& conn);
    void emit(const std::string& event, const Json& payload);
    void emit_to(const std::string& label, const std::string& event, const Json& payload);

  private:
    template <class F>
    void for_each(F&& f);
    std::mutex mu_;
    std::vector<std::weak_ptr<Connection>> conns_;
};

}  // namespace tavro
