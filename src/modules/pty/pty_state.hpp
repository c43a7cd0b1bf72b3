#pragma once
// The registry of terminal sessions (a managed state of the app) and the threads that serve
// them.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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

    // Whether sessions opened from now on log their output totals once a burst has been
    // acknowledged ("pty output stats: ..."): the terminal bench reads them (TAVRO_BENCH_STATS).
    bool output_stats() const { return output_stats_.load(); }
    void set_output_stats(bool on) { output_stats_.store(on); }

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

    // A shell started before any page asked for one (the first terminal's, started while the
    // window's page loads), kept out of the table until an open takes it.
    struct Parked {
        std::shared_ptr<PtySession> session;
        // The folder it started in, canonical; none for the fallback folder.
        std::optional<std::filesystem::path> cwd;
        // Started with the block view's shell integration.
        bool blocks = false;
    };
    // Marks a shell as coming; false while one is coming or waiting, and at shutdown.
    bool expect_parked();
    // The coming shell is here (or failed to start: null); answers its turn for expire_parked.
    uint64_t park(Parked parked);
    // Empties the slot; waits a while for a shell that is still coming.
    Parked take_parked();
    // Ends the shell parked at `turn` unless an open takes it within `limit` (a page that never
    // asks must not keep it).
    void expire_parked(uint64_t turn, std::chrono::milliseconds limit);

    // Kills every session and waits for all session threads. No session opens afterwards.
    void shutdown();

  private:
    std::atomic<size_t> max_sessions_{128};
    std::atomic<std::chrono::milliseconds> stall_timeout_{kStallTimeout};
    std::atomic<bool> output_stats_{false};
    std::mutex lifecycle_;
    bool shutting_down_ = false;  // under lifecycle_
    std::mutex park_mu_;
    std::condition_variable park_cv_;
    bool park_coming_ = false;  // under park_mu_
    uint64_t park_turn_ = 0;    // under park_mu_
    bool park_closed_ = false;  // under park_mu_: shutdown
    Parked parked_;             // under park_mu_
    ThreadTracker threads_;
};

}  // namespace tavro::pty
