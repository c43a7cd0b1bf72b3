// In-process dispatch: calls per second for a trivial synchronous and asynchronous command,
// through the same path the transports use (call record, argument reading, executor, reply).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "lib/app.hpp"

using tavro::App;
using tavro::Json;

namespace {

double calls_per_second(App& app, const char* name, int calls) {
    std::mutex mu;
    std::condition_variable cv;
    int done = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) {
        auto c = std::make_shared<tavro::Call>();
        c->name = name;
        c->payload.json = Json::object();
        c->reply = std::make_shared<tavro::Reply>([&](bool, std::string) {
            std::lock_guard lock(mu);
            if (++done == calls) cv.notify_one();
        });
        app.dispatcher.dispatch(std::move(c));
    }
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return done == calls; });
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return calls / secs;
}

}  // namespace

int main() {
    App app(std::nullopt);
    calls_per_second(app, "get_launch_dir", 10000);  // warm-up
    const int n = 200000;
    std::printf("dispatch sync  (get_launch_dir):     %.0f calls/s\n",
                calls_per_second(app, "get_launch_dir", n));
    std::printf("dispatch async (wsl_default_distro): %.0f calls/s\n",
                calls_per_second(app, "wsl_default_distro", 2000));
    std::printf("dispatch unknown name:               %.0f calls/s\n",
                calls_per_second(app, "no_such_command", n));
}
