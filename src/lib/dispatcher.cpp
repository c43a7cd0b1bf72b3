#include "lib/dispatcher.hpp"

#include <fmt/format.h>

#include "base/logging.hpp"
#include "lib/app.hpp"
#include "platform/process_memory.hpp"

namespace tavro {

namespace {

constexpr size_t kLargeAnswer = 1 << 20;

}  // namespace

Dispatcher::Dispatcher(App& app)
    : app_(app),
      blocking_(std::make_unique<BlockingPool>("tavro-blocking")),
      serial_(std::make_unique<SerialExecutor>("tavro-commands")) {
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

void Dispatcher::run_now(const std::shared_ptr<Call>& call) {
    auto it = table_.find(call->name);
    if (it == table_.end()) {
        call->reply->reject(fmt::format("Command {} not found", call->name));
        return;
    }
    const Handler& handler = it->second.handler;
    answer_call(*call, [&] { return handler(app_, Args(*call)); });
    // A large answer leaves its many small pieces with the allocator: give them back.
    if (call->reply->answer_size() >= kLargeAnswer) platform::release_free_memory();
}

std::function<void(std::shared_ptr<Call>)> Dispatcher::sink() {
    return [this](std::shared_ptr<Call> call) { dispatch(std::move(call)); };
}

void Dispatcher::dispatch(std::shared_ptr<Call> call) {
    // Marks the moment a page first reached the native side (start-up measurements read it).
    if (first_call_.exchange(false))
        log::get("tavro_lib::ipc")->info("first command call: {}", call->name);
    auto it = table_.find(call->name);
    if (it == table_.end()) {
        call->reply->reject(fmt::format("Command {} not found", call->name));
        return;
    }
    auto task = [this, call = std::move(call)] { run_now(call); };
    if (it->second.mode == Mode::Sync) {
        serial_->post(std::move(task));
    } else {
        blocking_->post(std::move(task));
    }
}

}  // namespace tavro
