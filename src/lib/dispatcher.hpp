#pragma once
// The command table: each name with its path (sync or async) and its handler.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lib/args.hpp"
#include "lib/json.hpp"
#include "lib/result.hpp"
#include "lib/runtime.hpp"
#include "shell/ipc.hpp"

namespace tavro {

struct App;

enum class Mode { Sync, Async };

using Handler = std::function<Result<Json>(App& app, const Args& args)>;

class Dispatcher {
public:
    explicit Dispatcher(App& app);
    ~Dispatcher();

    void add(std::string name, Mode mode, Handler handler);
    bool has(std::string_view name) const;

    // Answers the call exactly once: "Command {} not found" for an unknown name. Synchronous
    // commands run in call order on the serial command thread, asynchronous ones on the pool.
    void dispatch(std::shared_ptr<shell::Call> call);

    // Runs a handler on the calling thread (tests; the transports use dispatch).
    void run_now(const std::shared_ptr<shell::Call>& call);

    BlockingPool& blocking() { return *blocking_; }

private:
    struct Entry {
        Mode mode;
        Handler handler;
    };
    App& app_;
    std::atomic<bool> first_call_{true};
    std::unordered_map<std::string, Entry> table_;
    std::unique_ptr<BlockingPool> blocking_;
    std::unique_ptr<SerialExecutor> serial_;
};

}  // namespace tavro
