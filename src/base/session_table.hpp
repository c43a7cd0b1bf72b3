#pragma once
// The running sessions of one kind (terminals, language servers) by id, under one lock: looked
// up on every command, added and removed as sessions start and end, closed at exit.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace tavro {

template <class T>
class SessionTable {
  public:
    using Ptr = std::shared_ptr<T>;

    SessionTable() = default;
    SessionTable(const SessionTable&) = delete;
    SessionTable& operator=(const SessionTable&) = delete;

    // The next id: 1, 2, ...; an id is never handed out twice, even when its start fails.
    uint32_t take_id() { return next_id_.fetch_add(1); }

    Ptr find(uint32_t id) const {
        std::shared_lock lock(mu_);
        auto it = sessions_.find(id);
        return it == sessions_.end() ? nullptr : it->second;
    }

    // Registers a session (replacing any entry with its id). False once closed: the caller then
    // ends the session itself.
    bool insert(uint32_t id, Ptr session) {
        std::unique_lock lock(mu_);
        if (closed_) return false;
        sessions_[id] = std::move(session);
        return true;
    }

    Ptr remove(uint32_t id) {
        std::unique_lock lock(mu_);
        auto it = sessions_.find(id);
        if (it == sessions_.end()) return nullptr;
        auto found = std::move(it->second);
        sessions_.erase(it);
        return found;
    }

    // Removes the entry only while it is this very session (a session ending on its own must
    // not take out a newer one).
    Ptr remove_if(uint32_t id, const T* session) {
        std::unique_lock lock(mu_);
        auto it = sessions_.find(id);
        if (it == sessions_.end() || it->second.get() != session) return nullptr;
        auto found = std::move(it->second);
        sessions_.erase(it);
        return found;
    }

    // Every session, by id, taken out; new ones may still come.
    std::vector<Ptr> take_all() { return take(false); }
    // The same, and no session is registered afterwards.
    std::vector<Ptr> close() { return take(true); }

    size_t size() const {
        std::shared_lock lock(mu_);
        return sessions_.size();
    }

  private:
    std::vector<Ptr> take(bool close) {
        std::unique_lock lock(mu_);
        if (close) closed_ = true;
        std::vector<Ptr> all;
        all.reserve(sessions_.size());
        for (auto& [id, session] : sessions_) all.push_back(std::move(session));
        sessions_.clear();
        return all;
    }

    mutable std::shared_mutex mu_;
    std::map<uint32_t, Ptr> sessions_;
    bool closed_ = false;  // under mu_
    std::atomic<uint32_t> next_id_{1};
};

}  // namespace tavro
