#pragma once
// Shell sessions (a working directory that carries over from one run to the next) and
// background jobs (long-running commands whose output is kept for polling), held by the app.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/threads.hpp"
#include "modules/command_runs/output_ring.hpp"
#include "modules/workspace/workspace_env.hpp"
#include "platform/process.hpp"

namespace tavro::command_runs {

struct ShellSession {
    std::string marker;  // "__TAVRO_CWD_<16 hex>_<16 hex>__", fixed at opening
    workspace::WorkspaceEnv workspace;
    uint64_t started_at_ms = 0;
    std::atomic<bool> fresh{true};  // until the first run that returns a result

    std::string cwd() const {
        std::lock_guard lock(cwd_mu_);
        return cwd_;
    }
    void set_cwd(std::string dir) {
        std::lock_guard lock(cwd_mu_);
        cwd_ = std::move(dir);
    }

  private:
    mutable std::mutex cwd_mu_;  // never held across a run
    std::string cwd_;
};

struct BackgroundJob {
    std::string command;             // trimmed
    std::optional<std::string> cwd;  // as received
    uint64_t started_at_ms = 0;

    // The shell. Its pump thread reaps it; kills come from other threads. Both under the lock,
    // which is never held across a blocking wait. Released with the record, it ends whatever the
    // job still has running.
    std::mutex child_mu;
    platform::Child child;

    mutable std::mutex output_mu;
    OutputRing output;

    std::atomic<int32_t> exit_code{0};  // valid once exited is set and wait_failed is not
    std::atomic<bool> exited{false};
    std::atomic<bool> wait_failed{false};
    std::atomic<bool> killed{false};  // ended by a kill: reports exit code 1

    // Wakes the pump thread: it leaves without waiting for the pipes' end once `stop` is set.
    platform::UniqueFd wake;
    std::atomic<bool> stop{false};

    // The exit code when the job has ended and its wait did not fail.
    std::optional<int32_t> reported_exit_code() const;
    // Ends the job's process group and every process it started; the pump then sees the exit.
    void kill();
    // Asks the pump thread to leave now (the record is being dropped).
    void request_stop();
};

class ShellState {
  public:
    ShellState() = default;
    ShellState(const ShellState&) = delete;
    ShellState& operator=(const ShellState&) = delete;
    ~ShellState();  // shutdown()

    uint32_t take_session_id() { return next_session_id_.fetch_add(1); }
    uint32_t take_job_handle() { return next_job_handle_.fetch_add(1); }

    std::shared_ptr<ShellSession> find_session(uint32_t id) const;
    void insert_session(uint32_t id, std::shared_ptr<ShellSession> session);
    void remove_session(uint32_t id);

    std::shared_ptr<BackgroundJob> find_job(uint32_t handle) const;
    // False once the state is shutting down (the caller ends the job itself).
    bool insert_job(uint32_t handle, std::shared_ptr<BackgroundJob> job);
    std::shared_ptr<BackgroundJob> remove_job(uint32_t handle);
    // Runs `fn` for every job in handle order, under the jobs' read lock.
    void for_each_job(const std::function<void(uint32_t, BackgroundJob&)>& fn) const;

    // The pump threads of the jobs; waited for at shutdown.
    ThreadTracker& threads() { return threads_; }

    // True once the app is stopping: runs in progress end, nothing new starts.
    bool stopping() const { return stopping_.load(); }
    // Ends every job (its whole process group and what it started) and every run in progress,
    // then waits for the job threads. Idempotent.
    void shutdown();

  private:
    mutable std::shared_mutex sessions_mu_;
    std::map<uint32_t, std::shared_ptr<ShellSession>> sessions_;
    mutable std::shared_mutex jobs_mu_;
    std::map<uint32_t, std::shared_ptr<BackgroundJob>> jobs_;
    std::atomic<uint32_t> next_session_id_{1};
    std::atomic<uint32_t> next_job_handle_{1};
    std::atomic<bool> stopping_{false};
    bool closed_ = false;  // under jobs_mu_
    ThreadTracker threads_;
};

}  // namespace tavro::command_runs
