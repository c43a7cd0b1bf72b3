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

std::shared_ptr<PtySession> PtyState::find(uint32_t id) const {
    std::shared_lock lock(mu_);
    auto it = sessions_.find(id);
    return it == sessions_.end() ? nullptr : it->second;
}

bool PtyState::insert(uint32_t id, std::shared_ptr<PtySession> session) {
    std::unique_lock lock(mu_);
    if (closed_) return false;
    sessions_[id] = std::move(session);
    return true;
}

std::shared_ptr<PtySession> PtyState::remove(uint32_t id) {
    std::unique_lock lock(mu_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return nullptr;
    auto session = std::move(it->second);
    sessions_.erase(it);
    return session;
}

std::shared_ptr<PtySession> PtyState::remove_if(uint32_t id, const PtySession* session) {
    std::unique_lock lock(mu_);
    auto it = sessions_.find(id);
    if (it == sessions_.end() || it->second.get() != session) return nullptr;
    auto found = std::move(it->second);
    sessions_.erase(it);
    return found;
}

std::vector<std::shared_ptr<PtySession>> PtyState::take_all() {
    std::unique_lock lock(mu_);
    std::vector<std::shared_ptr<PtySession>> all;
    all.reserve(sessions_.size());
    for (auto& [id, session] : sessions_) all.push_back(std::move(session));
    sessions_.clear();
    return all;
}

size_t PtyState::size() const {
    std::shared_lock lock(mu_);
    return sessions_.size();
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
    std::vector<std::shared_ptr<PtySession>> all;
    {
        std::unique_lock lock(mu_);
        closed_ = true;
        for (auto& [id, session] : sessions_) all.push_back(std::move(session));
        sessions_.clear();
    }
    for (auto& session : all) {
        session->kill();
        release_later(std::move(session), false);
    }
    threads_.wait_idle();
}

}  // namespace tavro::pty
