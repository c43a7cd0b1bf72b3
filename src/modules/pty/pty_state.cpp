#include "modules/pty/pty_state.hpp"

#include <chrono>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/logging.hpp"
#include "modules/pty/session.hpp"

namespace tavro::pty {

PtyState::~PtyState() {
    shutdown();
}

void PtyState::release(std::shared_ptr<PtySession> session) {
    if (!session) return;
    std::lock_guard lock(lifecycle_);
    session.reset();
}

void PtyState::release_later(std::shared_ptr<PtySession> session, bool timed) {
    if (!session) return;
    const uint32_t id = session->id();
    // Thread names keep 15 bytes: "tavro-drop-" leaves room for four digits of the id.
    auto holder = std::make_shared<std::shared_ptr<PtySession>>(std::move(session));
    auto started = threads_.start(fmt::format("tavro-drop-{}", id), [this, holder, id, timed] {
        const auto begin = std::chrono::steady_clock::now();
        release(std::move(*holder));
        if (timed) {
            log::get("tavro_lib::modules::pty")
                ->info("pty session id={} dropped in {}ms", id,
                       std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - begin)
                           .count());
        }
    });
    // Without a thread the release happens here rather than not at all.
    if (!started && *holder) release(std::move(*holder));
}

void PtyState::shutdown() {
    {
        // Waits for an open in progress; later opens fail.
        std::lock_guard lock(lifecycle_);
        shutting_down_ = true;
    }
    for (auto& session : close()) {
        session->kill();
        release_later(std::move(session), false);
    }
    threads_.wait_idle();
}

}  // namespace tavro::pty
