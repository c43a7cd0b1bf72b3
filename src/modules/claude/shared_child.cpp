#include "modules/claude/shared_child.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "base/errors.hpp"

namespace tavro::claude {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWantedCheckMs = 500;

}  // namespace

Result<platform::ExitStatus> SharedChild::wait(const std::function<bool()>& wanted) {
    const int pidfd = child_.pidfd();  // fixed for the handle's life
    for (;;) {
        if (wanted && !stop_requested() && !wanted()) stop();
        std::optional<platform::ExitStatus> status;
        bool stopped = false, kill_now = false;
        int timeout = wanted ? kWantedCheckMs : -1;
        {
            std::lock_guard lock(mu_);
            status = child_.try_wait();
            stopped = kill_at_.has_value();
            if (!status && kill_at_ && !killed_) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(*kill_at_ - Clock::now()).count();
                if (left <= 0) {
                    killed_ = kill_now = true;
                } else {
                    const int ms = static_cast<int>(std::min<long long>(left, 60'000));
                    timeout = timeout < 0 ? ms : std::min(timeout, ms);
                }
            }
        }
        // Only this thread reaps, so the status cannot change under the unlocked kills below,
        // and a stop() asked for meanwhile is never held up by them.
        if (status) {
            if (stopped) child_.kill();  // what the stopped job left behind
            return *status;
        }
        if (kill_now) {
            child_.kill();  // unreaped: its process group and session are still its own
            continue;
        }
        pollfd fds[2] = {{pidfd, POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
        if (poll(fds, 2, timeout) < 0 && errno != EINTR) return fail(last_os_error_text());
        if (fds[1].revents & POLLIN) wake_.clear();
    }
}

void SharedChild::stop() {
    std::lock_guard lock(mu_);
    if (child_.exit_status() || kill_at_) return;
    kill_at_ = Clock::now() + grace_;
    child_.terminate();
    wake_.fire();
}

void SharedChild::sweep() {
    {
        std::lock_guard lock(mu_);
        if (!child_.exit_status()) return;
    }
    child_.kill();
}

bool SharedChild::stop_requested() const {
    std::lock_guard lock(mu_);
    return kill_at_.has_value();
}

}  // namespace tavro::claude
