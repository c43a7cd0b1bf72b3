#include "modules/claude/shared_child.hpp"

#include <poll.h>

#include <cerrno>

#include "base/errors.hpp"

namespace tavro::claude {

Result<platform::ExitStatus> SharedChild::wait() {
    const int pidfd = child_.pidfd();  // fixed for the handle's life
    for (;;) {
        {
            std::lock_guard lock(mu_);
            if (auto status = child_.try_wait()) return *status;
        }
        pollfd p{pidfd, POLLIN, 0};
        if (poll(&p, 1, -1) < 0 && errno != EINTR) return fail(last_os_error_text());
    }
}

void SharedChild::kill() {
    std::lock_guard lock(mu_);
    child_.kill();
}

}  // namespace tavro::claude
