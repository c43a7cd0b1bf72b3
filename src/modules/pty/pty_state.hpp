#pragma once
// The registry of terminal sessions (a managed state of the app) and the threads that serve
// them.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "base/threads.hpp"
#include "modules/pty/pipeline.hpp"

namespace tavro::pty {

class PtySession;

class PtyState {
  public:
    PtyState() = default;
    ~PtyState();  // shutdown()
    PtyState(const PtyState&) = delete;
    PtyState& operator=(const PtyState&) = delete;

    // The next session id; every pty_open takes one, even when it fails.
    uint32_t take_id() { return next_id_.fetch_add(1); }

    std::shared_ptr<PtySession> find(uint32_t id) const;
    // Registers a session (replacing any entry with its id). False once shut down: the
    // caller then ends the session itself.
    bool insert(uint32_t id, std::shared_ptr<PtySession> session);
    std::shared_ptr<PtySession> remove(uint32_t id);
    // Removes the entry only while it is this very session.
    std::shared_ptr<PtySession> remove_if(uint32_t id, const PtySession* session);
    std::vector<std::shared_ptr<PtySession>> take_all();
    size_t size() const;

    // Live sessions at most: each holds a pseudo-terminal, a shell and threads of its own, so a
    // page cannot use up the process's descriptors or threads. Tests lower it.
    size_t max_sessions() const { return max_sessions_.load(); }
    void set_max_sessions(size_t n) { max_sessions_.store(n); }

    // How long a page may owe credit before the reader reads on under the cap, for sessions
    // opened from now on. Tests shorten it.
    std::chrono::milliseconds stall_timeout() const { return stall_timeout_.load(); }
    void set_stall_timeout(std::chrono::milliseconds t) { stall_timeout_.store(t); }

    // Serializes opening pseudo-terminals with releasing sessions.
    std::mutex& lifecycle() { return lifecycle_; }
    // True once shutdown has begun; read under the lifecycle lock.
    bool shutting_down() const { return shutting_down_; }

    // Drops one reference under the lifecycle lock (the last one releases the session).
    void release(std::shared_ptr<PtySession> session);
    // The same on a thread of its own ("tavro-drop-{id}"), so no command waits for it.
    // `timed` logs how long the release took.
    void release_later(std::shared_ptr<PtySession> session, bool timed);

    ThreadTracker& threads() { return threads_; }

    // Kills every session and waits for all session threads. No session opens afterwards.
    void shutdown();

  private:
    mutable std::shared_mutex mu_;
    std::map<uint32_t, std::shared_ptr<PtySession>> sessions_;
    bool closed_ = false;  // under mu_
    std::atomic<uint32_t> next_id_{1};
    std::atomic<size_t> max_sessions_{128};
    std::atomic<std::chrono::milliseconds> stall_timeout_{kStallTimeout};
    std::mutex lifecycle_;
    bool shutting_down_ = false;  // under lifecycle_
    ThreadTracker threads_;
};

}  // namespace tavro::pty
