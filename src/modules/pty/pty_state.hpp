#pragma once
// The registry of terminal sessions (a managed state of the app) and the threads that serve
// them.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "base/session_table.hpp"
#include "base/threads.hpp"
#include "modules/pty/pipeline.hpp"

namespace tavro::pty {

class PtySession;

class PtyState : public SessionTable<PtySession> {
  public:
    PtyState() = default;
    ~PtyState();  // shutdown()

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
    std::atomic<size_t> max_sessions_{128};
    std::atomic<std::chrono::milliseconds> stall_timeout_{kStallTimeout};
    std::mutex lifecycle_;
    bool shutting_down_ = false;  // under lifecycle_
    ThreadTracker threads_;
};

}  // namespace tavro::pty
