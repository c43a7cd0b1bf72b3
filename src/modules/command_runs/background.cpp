// Background jobs.
#include "modules/command_runs/background.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>

#include "base/errors.hpp"
#include "base/text.hpp"
#include "modules/command_runs/run_command.hpp"
#include "modules/pty/shells.hpp"
#include "platform/process.hpp"

namespace tavro::command_runs {

namespace {

uint64_t now_unix_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A clock set before 1970 gives 0 instead of a huge unsigned number.
    return ms > 0 ? static_cast<uint64_t>(ms) : 0;
}

// Runs on the job's thread once its pidfd is readable. The outcome is stored before `exited`, so
// whoever sees `exited` true finds the outcome already in place.
void reap(BackgroundJob& job) {
    std::optional<platform::ExitStatus> status;
    {
        // The pidfd said the shell exited: this wait returns at once.
        std::lock_guard lock(job.child_mu);
        auto waited = job.child.wait();
        if (waited) status = *waited;
    }
    // A killed shell that still ends without a signal keeps its own code: exit 3 reports 3, death
    // by a signal reports 1.
    if (status) {
        // A kill ends the shell by a signal; it reports as the documented 1.
        job.exit_code.store(job.killed.load() && status->signal ? 1 : status->shell_code());
    } else {
        job.wait_failed.store(true);
    }
    job.exited.store(true);
}

// Reads one block; false once the pipe has ended.
bool read_block(BackgroundJob& job, platform::UniqueFd& fd) {
    char buf[kJobReadSize];
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n > 0) {
        std::lock_guard lock(job.output_mu);
        job.output.push_output(std::string_view(buf, static_cast<size_t>(n)));
        return true;
    }
    // Nothing to read just now is not the end of the pipe; zero bytes or another error is, and
    // closes it so that pump_job stops polling it.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    fd.reset();
    return false;
}

// One thread per job: both pipes into the ring, block by block as they come, and the shell's
// exit. It leaves at the end of both pipes once the shell has exited (a program the job started
// may hold them longer), or at once when asked to stop.
void pump_job(const std::shared_ptr<BackgroundJob>& job, platform::UniqueFd out,
              platform::UniqueFd err) {
    // Non-blocking, so a read that finds nothing after poll cannot hold up the exit or a stop.
    for (auto* fd : {&out, &err}) fcntl(fd->get(), F_SETFL, fcntl(fd->get(), F_GETFL) | O_NONBLOCK);
    const int pidfd = job->child.pidfd();
    bool reaped = false;
    for (;;) {
        if (job->stop.load() || (!out && !err && reaped)) return;
        pollfd fds[4];
        nfds_t n = 0;
        fds[n++] = {job->wake.get(), POLLIN, 0};
        if (out) fds[n++] = {out.get(), POLLIN, 0};
        if (err) fds[n++] = {err.get(), POLLIN, 0};
        // A pidfd stays readable once the process has ended, so after reaping it must be left out
        // or poll would return at once each round.
        if (!reaped) fds[n++] = {pidfd, POLLIN, 0};
        // With no timeout, setting `stop` alone would go unnoticed while the job is quiet; `wake`
        // has to become readable as well.
        if (::poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (nfds_t i = 0; i < n; ++i) {
            // Matched by descriptor because positions shift: once stdout has ended, stderr moves
            // from index 2 to 1. The events also include a hang-up, which read_block turns into
            // the end of the pipe.
            if (!fds[i].revents) continue;
            if (fds[i].fd == job->wake.get()) {
                // Reading sets the eventfd back to zero; left unread it would keep poll returning.
                uint64_t count;
                (void)!::read(job->wake.get(), &count, sizeof count);
            } else if (out && fds[i].fd == out.get()) {
                read_block(*job, out);
            } else if (err && fds[i].fd == err.get()) {
                read_block(*job, err);
            } else if (!reaped && fds[i].fd == pidfd) {
                reap(*job);
                reaped = true;
            }
        }
    }
}

Json logs_to_json(std::string bytes, uint64_t total, uint64_t dropped, bool exited,
                  std::optional<int32_t> code) {
    Json j = Json::object();
    j["bytes"] = text::utf8_lossy(bytes);
    // Counts raw bytes of the stream, whereas `bytes` may have changed length in the conversion to
    // UTF-8; callers should continue from this number, not from the text's length.
    j["next_offset"] = total;
    j["dropped"] = dropped;
    j["exited"] = exited;
    j["exit_code"] = code ? Json(*code) : Json(nullptr);
    return j;
}

}  // namespace

Result<Json> spawn_background_job(ShellState& state, workspace::WorkspaceRegistry& registry,
                                  const BgSpawnArgs& a) {
    const std::optional<std::string> cwd = a.cwd;
    const auto& env = a.workspace;
    auto authorized = registry.authorize_cwd(cwd, env);
    if (!authorized) return fail(authorized.error());
    const std::string command(text::trim(a.command));
    if (command.empty()) return fail("empty command");
    // The job runs in the folder exactly as named, so that must be the folder just authorized:
    // one with blanks around it is refused as the platform would refuse it.
    if (cwd &&
        (text::trim(*cwd) != *cwd || !is_host_dir(workspace::to_host_path(*cwd, env), env))) {
        return fail("cwd is not a directory: " + *cwd);
    }
    if (state.stopping()) return fail("background jobs are shutting down");

    auto spawn = shell_spawn_options(command, env, cwd, pty::default_shell());
    if (!spawn) return fail(spawn.error());
    auto child = platform::spawn(std::move(*spawn));
    if (!child) return fail(child.error());

    auto job = std::make_shared<BackgroundJob>();
    job->command = command;
    job->cwd = cwd;
    job->started_at_ms = now_unix_ms();
    // Taken out before the child moves into the job: the pump thread owns the pipes, the job the
    // process.
    platform::UniqueFd out = std::move(child->stdout_pipe());
    platform::UniqueFd err = std::move(child->stderr_pipe());
    if (!out) return fail("no stdout pipe");  // the child ends with its handle
    if (!err) return fail("no stderr pipe");
    job->child = std::move(*child);
    job->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!job->wake) return fail(last_os_error_text());

    // The thread shares the job, which therefore lives until the pump returns, even if it is
    // removed from the state first. The pipes sit behind pointers because the lambda's captures
    // are const in its body and could not be moved from.
    auto started = state.threads().start(
        "tavro-shell-job", [job, out = std::make_shared<platform::UniqueFd>(std::move(out)),
                            err = std::make_shared<platform::UniqueFd>(std::move(err))] {
            pump_job(job, std::move(*out), std::move(*err));
        });
    if (!started) return fail(started.error());

    const uint32_t handle = state.take_job_handle();
    // Shutdown may have begun since the check above. The thread already runs, so refusing the job
    // here means ending the process and telling the pump to leave.
    if (!state.insert_job(handle, job)) {
        job->kill();
        job->request_stop();
        return fail("background jobs are shutting down");
    }
    return Json(handle);
}

Result<Json> shell_bg_logs(ShellState& state, const BgLogsArgs& a) {
    auto job = state.find_job(a.handle);
    if (!job) return fail("no background handle");
    std::string bytes;
    uint64_t total = 0, dropped = 0;
    {
        // One lock for all three, so `next_offset` is exactly where these bytes end.
        std::lock_guard lock(job->output_mu);
        bytes = job->output.read_from(a.since_offset);
        total = job->output.total();
        dropped = job->output.dropped();
    }
    // True does not mean the output is complete: the pump may still be reading, or a descendant
    // may hold a pipe. Callers can poll on from `next_offset`.
    const bool exited = job->exited.load();
    return logs_to_json(std::move(bytes), total, dropped, exited, job->reported_exit_code());
}

Result<Json> shell_bg_kill(ShellState& state, const BgHandleArgs& a) {
    // The record stays until shell_bg_remove, so the last output can still be read.
    if (auto job = state.find_job(a.handle)) job->kill();
    return Json(nullptr);
}

Result<Json> shell_bg_list(ShellState& state, const NoArgs&) {
    Json list = Json::array();
    state.for_each_job([&](uint32_t handle, BackgroundJob& job) {
        Json j = Json::object();
        j["handle"] = handle;
        j["command"] = job.command;
        j["cwd"] = job.cwd ? Json(*job.cwd) : Json(nullptr);
        j["started_at_ms"] = job.started_at_ms;
        j["exited"] = job.exited.load();
        const auto code = job.reported_exit_code();
        j["exit_code"] = code ? Json(*code) : Json(nullptr);
        list.push_back(std::move(j));
    });
    return list;
}

Result<Json> shell_bg_remove(ShellState& state, const BgHandleArgs& a) {
    auto job = state.find_job(a.handle);
    if (!job) return fail("no background handle");
    if (!job->exited.load()) return fail("job is still running");
    state.remove_job(a.handle);
    // What the ended shell left running goes with the record.
    job->kill();
    // The pump may still be waiting on a pipe that a descendant holds; this ends it and frees its
    // share of the job.
    job->request_stop();
    return Json(nullptr);
}

}  // namespace tavro::command_runs
