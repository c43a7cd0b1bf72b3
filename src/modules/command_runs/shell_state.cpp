/*
 * Keeps the tables of shell sessions and background jobs, each under its own reader-writer lock.
 * Lookups hand out shared pointers, so an entry taken out of its table lives on while a run or
 * another thread still holds it. Ending a job for good takes two steps: kill ends its processes,
 * and request_stop makes its pump thread leave without waiting for the pipes. Shutdown closes the
 * job table to newcomers, does both for each job, and then waits for the threads.
 */
#include "modules/command_runs/shell_state.hpp"

#include <unistd.h>

#include <utility>

namespace tavro::command_runs {

std::optional<int32_t> BackgroundJob::reported_exit_code() const {
    if (!exited.load() || wait_failed.load()) return std::nullopt;
    return exit_code.load();
}

void BackgroundJob::kill() {
    // Set before the kill, so a thread that sees the resulting exit also finds the flag.
    killed.store(true);
    std::lock_guard lock(child_mu);
    child.kill();
}

void BackgroundJob::request_stop() {
    // Set before the write, so the woken thread finds it true.
    stop.store(true);
    if (wake) {
        const uint64_t one = 1;
        (void)!::write(wake.get(), &one, sizeof one);
    }
}

ShellState::~ShellState() {
    shutdown();
}

std::shared_ptr<ShellSession> ShellState::find_session(uint32_t id) const {
    std::shared_lock lock(sessions_mu_);
    auto it = sessions_.find(id);
    return it == sessions_.end() ? nullptr : it->second;
}

void ShellState::insert_session(uint32_t id, std::shared_ptr<ShellSession> session) {
    std::unique_lock lock(sessions_mu_);
    sessions_[id] = std::move(session);
}

void ShellState::remove_session(uint32_t id) {
    // Declared before the lock and so destroyed after it: the session's last reference is never
    // dropped under the lock.
    std::shared_ptr<ShellSession> gone;
    std::unique_lock lock(sessions_mu_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return;
    gone = std::move(it->second);
    sessions_.erase(it);
}

std::shared_ptr<BackgroundJob> ShellState::find_job(uint32_t handle) const {
    std::shared_lock lock(jobs_mu_);
    auto it = jobs_.find(handle);
    return it == jobs_.end() ? nullptr : it->second;
}

bool ShellState::insert_job(uint32_t handle, std::shared_ptr<BackgroundJob> job) {
    std::shared_ptr<BackgroundJob> replaced;
    {
        std::unique_lock lock(jobs_mu_);
        if (closed_) return false;
        auto& slot = jobs_[handle];
        replaced = std::exchange(slot, std::move(job));
    }
    // Only after the counter wrapped: the older job is dropped like a removed one.
    if (replaced) {
        replaced->kill();
        replaced->request_stop();
    }
    return true;
}

std::shared_ptr<BackgroundJob> ShellState::remove_job(uint32_t handle) {
    std::unique_lock lock(jobs_mu_);
    auto it = jobs_.find(handle);
    if (it == jobs_.end()) return nullptr;
    auto found = std::move(it->second);
    jobs_.erase(it);
    return found;
}

// `fn` must not call insert_job or remove_job: they want the same lock exclusively and would block
// forever.
void ShellState::for_each_job(const std::function<void(uint32_t, BackgroundJob&)>& fn) const {
    std::shared_lock lock(jobs_mu_);
    for (const auto& [handle, job] : jobs_) fn(handle, *job);
}

void ShellState::shutdown() {
    stopping_.store(true);
    std::map<uint32_t, std::shared_ptr<BackgroundJob>> jobs;
    {
        std::unique_lock lock(jobs_mu_);
        // Set under the same lock as the swap, so a concurrent insert_job either lands in the
        // swapped map and is ended below or gets false.
        closed_ = true;
        jobs.swap(jobs_);
    }
    for (auto& [handle, job] : jobs) {
        job->kill();
        job->request_stop();
    }
    jobs.clear();
    // Waits with no table lock held, so job threads that still need the tables can finish.
    threads_.wait_idle();
    std::unique_lock lock(sessions_mu_);
    sessions_.clear();
}

}  // namespace tavro::command_runs
