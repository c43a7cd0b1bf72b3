#include "base/threads.hpp"

#include <pthread.h>

#include <system_error>

namespace tavro {

void set_thread_name(std::string_view name) {
    const std::string cut(name.substr(0, kThreadNameLimit));
    pthread_setname_np(pthread_self(), cut.c_str());
}

void ThreadTracker::begin() {
    std::lock_guard lock(mu_);
    ++live_;
}

void ThreadTracker::end() {
    std::lock_guard lock(mu_);
    --live_;
    cv_.notify_all();
}

Status ThreadTracker::start(std::string name, std::function<void()> body) {
    begin();
    try {
        std::thread([this, name = std::move(name), body = std::move(body)]() mutable {
            set_thread_name(name);
            {
                // The body and what it holds go before the count does.
                auto run = std::move(body);
                run();
            }
            end();
        }).detach();
    } catch (const std::system_error& e) {
        end();
        return fail(e.what());
    }
    return {};
}

Result<std::jthread> ThreadTracker::start_joinable(std::string name,
                                                   std::function<void(std::stop_token)> body) {
    begin();
    try {
        return named_jthread(std::move(name),
                             [this, body = std::move(body)](std::stop_token stop) mutable {
                                 {
                                     auto run = std::move(body);
                                     run(std::move(stop));
                                 }
                                 end();
                             });
    } catch (const std::system_error& e) {
        end();
        return fail(e.what());
    }
}

void ThreadTracker::wait_idle() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return live_ == 0; });
}

}  // namespace tavro
