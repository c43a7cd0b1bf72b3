#include "lib/dispatcher.hpp"

#include <fmt/format.h>

#include "lib/logging.hpp"

namespace tavro {

Dispatcher::Dispatcher(App& app)
    : app_(app),
      blocking_(std::make_unique<BlockingPool>("tavro-blocking")),
      serial_(std::make_unique<SerialExecutor>("tavro-commands")) {}

Dispatcher::~Dispatcher() = default;

void Dispatcher::add(std::string name, Mode mode, Handler handler) {
    table_[std::move(name)] = Entry{mode, std::move(handler)};
}

bool Dispatcher::has(std::string_view name) const { return table_.contains(std::string(name)); }

void Dispatcher::run_now(const std::shared_ptr<shell::Call>& call) {
    auto it = table_.find(call->name);
    if (it == table_.end()) {
        call->reply->reject(fmt::format("Command {} not found", call->name));
        return;
    }
    try {
        Args args(*call);
        auto result = it->second.handler(app_, args);
        if (result) {
            call->reply->resolve(*result);
        } else {
            call->reply->reject(result.error());
        }
    } catch (const std::exception& e) {
        // A fault in a handler still answers the call, and the app goes on.
        log::get("tavro_lib::ipc")->error("command {} failed: {}", call->name, e.what());
        call->reply->reject(fmt::format("command {} failed: {}", call->name, e.what()));
    }
}

void Dispatcher::dispatch(std::shared_ptr<shell::Call> call) {
    // Marks the moment a page first reached the native side (start-up measurements read it).
    if (first_call_.exchange(false)) log::get("tavro_lib::ipc")->info("first command call: {}", call->name);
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
