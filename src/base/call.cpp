/*
 * Carries answers, channel messages and broadcast events from commands to pages. An answer reaches
 * its sink through an atomic claim that only the first caller wins. Channels and the bus hold
 * connections weakly and lock them just for a send, so neither keeps a page's connection alive
 * between sends.
 */
#include "base/call.hpp"

#include <fmt/format.h>

#include "base/logging.hpp"

namespace tavro {

// Does nothing if the call was answered. The sink runs inside a destructor here, so an exception
// escaping it would end the program.
Reply::~Reply() {
    if (claim()) sink_(false, Json("command was dropped without an answer").dump());
}

void Reply::resolve(const Json& value) {
    if (!claim()) return;
    std::string text;
    // The answers most calls give (a keystroke's null), spelt as dump() spells them without
    // building a serializer.
    if (value.is_null() || value.is_boolean()) {
        text = value.is_null() ? "null" : value.get<bool>() ? "true" : "false";
        answer_size_ = text.size();
        sink_(true, std::move(text));
        return;
    }
    try {
        // Invalid UTF-8 is replaced rather than thrown on, so a stray byte in a value doesn't cost
        // the caller its answer.
        text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (const std::exception& e) {
        // Goes straight to the sink: the claim is already taken, so reject() would return without
        // sending.
        sink_(false, Json(std::string(e.what())).dump());
        return;
    }
    answer_size_ = text.size();
    sink_(true, std::move(text));
}

void Reply::reject(const std::string& error) {
    if (!claim()) return;
    sink_(false, Json(error).dump(-1, ' ', false, Json::error_handler_t::replace));
}

void answer_result(const Call& call, const Result<Json>& result) {
    if (result) {
        call.reply->resolve(*result);
    } else {
        call.reply->reject(result.error());
    }
}

// If the reply was claimed before the exception, reject() is ignored and the log line is the only
// trace.
void answer_failure(const Call& call, const std::exception& e) {
    log::get("tavro_lib::ipc")->error("command {} failed: {}", call.name, e.what());
    call.reply->reject(fmt::format("command {} failed: {}", call.name, e.what()));
}

bool Channel::send(ChannelMessage message) const {
    // The locked pointer keeps the connection alive during the send. A default-constructed channel
    // locks to null and returns false.
    auto conn = conn_.lock();
    if (!conn || conn->closed()) return false;
    return conn->send_channel(id_, std::move(message));
}

bool Channel::send_bytes(std::string_view bytes) const {
    auto conn = conn_.lock();
    if (!conn || conn->closed()) return false;
    return conn->send_channel_bytes(id_, bytes);
}

bool Channel::connected() const {
    auto conn = conn_.lock();
    return conn && !conn->closed();
}

void EventBus::add(const std::shared_ptr<Connection>& conn) {
    std::lock_guard lock(mu_);
    // Expired entries are removed only here; for_each merely skips them.
    std::erase_if(conns_, [](const auto& w) { return w.expired(); });
    conns_.push_back(conn);
}

template <class F>
void EventBus::for_each(F&& f) {
    // Connections are collected under the lock but called after its release, so a callback that
    // reaches add() can't deadlock and a slow send doesn't hold up other threads.
    std::vector<std::shared_ptr<Connection>> live;
    {
        std::lock_guard lock(mu_);
        for (auto& w : conns_) {
            if (auto c = w.lock(); c && !c->closed()) live.push_back(std::move(c));
        }
    }
    for (auto& c : live) f(*c);
}

void EventBus::emit(const std::string& event, const Json& payload) {
    for_each([&](Connection& c) { c.send_event(event, payload); });
}

void EventBus::emit_to(const std::string& label, const std::string& event, const Json& payload) {
    for_each([&](Connection& c) {
        if (c.label() == label) c.send_event(event, payload);
    });
}

}  // namespace tavro
