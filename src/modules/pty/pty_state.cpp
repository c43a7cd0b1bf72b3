/*
 * Ends terminal sessions without making commands wait for it, and keeps one slot for a shell
 * started before a page asks. The slot goes from expect_parked to park, then to take_parked or
 * expire_parked, whichever comes first. A session leaves the slot under park_mu_ but is killed and
 * released after that lock is dropped, so park_mu_ and lifecycle_ are never held together.
 * shutdown turns new sessions away first, then empties the table and waits for the threads.
 */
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
    // Parameters die after the lock guard, so without this reset the last reference's destructor
    // would run outside lifecycle_.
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

bool PtyState::expect_parked() {
    std::lock_guard lock(park_mu_);
    if (park_coming_ || parked_.session || park_closed_) return false;
    park_coming_ = true;
    return true;
}

uint64_t PtyState::park(Parked parked) {
    std::shared_ptr<PtySession> gone;
    uint64_t turn = 0;
    {
        std::lock_guard lock(park_mu_);
        park_coming_ = false;
        // A failed start takes a turn too: an expire_parked still waiting on turn 1 then sees 2
        // and leaves the newer shell alone.
        turn = ++park_turn_;
        if (park_closed_) {
            gone = std::move(parked.session);
        } else {
            parked_ = std::move(parked);
        }
    }
    park_cv_.notify_all();
    if (gone) {
        gone->kill();
        release(std::move(gone));
    }
    return turn;
}

PtyState::Parked PtyState::take_parked() {
    // The shell started ahead is nearly there when the page asks; a start that hangs must not
    // hold the page's terminal for long.
    constexpr std::chrono::seconds kComingWait{5};
    std::unique_lock lock(park_mu_);
    park_cv_.wait_for(lock, kComingWait, [this] { return !park_coming_; });
    Parked taken = std::move(parked_);
    // Moving leaves cwd engaged and blocks unchanged; this clears them.
    parked_ = {};
    lock.unlock();
    park_cv_.notify_all();
    return taken;
}

void PtyState::expire_parked(uint64_t turn, std::chrono::milliseconds limit) {
    std::shared_ptr<PtySession> gone;
    {
        std::unique_lock lock(park_mu_);
        const auto taken = [&] { return park_turn_ != turn || !parked_.session; };
        park_cv_.wait_for(lock, limit, [&] { return park_closed_ || taken(); });
        // A wait ended by the limit or by shutdown leaves the shell in the slot, so it is ended
        // below.
        if (taken()) return;
        gone = std::move(parked_.session);
        parked_ = {};
    }
    if (!gone) return;
    log::get("tavro_lib::modules::pty")
        ->info("pty session id={} started ahead was not taken; ended", gone->id());
    // The waiter thread holds a reference too, so dropping this one alone would not end the shell.
    gone->kill();
    release(std::move(gone));
}

void PtyState::shutdown() {
    {
        // Waits for an open in progress; later opens fail.
        std::lock_guard lock(lifecycle_);
        shutting_down_ = true;
    }
    {
        std::lock_guard lock(park_mu_);
        park_closed_ = true;
    }
    park_cv_.notify_all();
    for (auto& session : close()) {
        session->kill();
        release_later(std::move(session), false);
    }
    // Drop threads lock this object's lifecycle_, so they must finish before its members go.
    threads_.wait_idle();
}

}  // namespace tavro::pty
