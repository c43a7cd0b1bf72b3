#include "modules/pty/session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/errors.hpp"
#include "base/logging.hpp"
#include "modules/pty/agent_signal.hpp"
#include "modules/pty/pipeline.hpp"
#include "modules/pty/pty_state.hpp"
#include "platform/pty.hpp"
#include "platform/user_scope.hpp"

namespace tavro::pty {

PtySession::PtySession(uint32_t id, EventBus* events)
    : id_(id), events_(events), started_at_(std::chrono::steady_clock::now()) {}

Result<std::shared_ptr<PtySession>> PtySession::open(PtyState& state, uint32_t id, OpenArgs& args,
                                                     platform::SpawnOptions command,
                                                     EventBus* events, bool held) {
    auto pty = platform::open_pty(args.cols, args.rows);
    if (!pty) return pty.take_error();

    std::shared_ptr<PtySession> session(new PtySession(id, events));

    command.terminal_fd = pty->slave.get();
    command.kill_on_close = true;
    // Programs that leave the terminal's session and drop the job mark still end with it.
    if (const auto tools = platform::user_scope_tools()) {
        session->scope_ = platform::new_scope_name("terminal");
        platform::start_in_scope(command, *tools, session->scope_);
    }
    auto child = platform::spawn(std::move(command));
    // Only the shell keeps the slave open, so the master reports the end once it is gone.
    pty->slave.reset();
    if (!child) return child.take_error();
    session->pid_ = child->pid();
    session->child_ = std::move(*child);
    session->master_ = std::move(pty->master);

    auto queue = std::make_shared<OutputQueue>();
    queue->pending.reserve(kReadSize);
    queue->stall_timeout = state.stall_timeout();
    if (state.output_stats()) queue->stats_id = id;
    queue->held = held;
    queue->set_view(args.scrollback, args.rows);
    queue->on_data = std::move(args.on_data);
    queue->on_exit = std::move(args.on_exit);
    session->output_ = queue;

    PtyReader::SignalSink signals;
    if (events) {
        signals = [events, id](const AgentSignalEvent& ev) {
            events->emit("tavro:agent-signal", agent_signal_json(id, ev));
        };
    }
    session->reader_ = std::make_unique<PtyReader>(session->master_.get(), queue,
                                                   std::move(signals), session->started_at_);
    // From here a failure destroys the session, which kills the shell and stops the reader.
    if (auto s = session->reader_->start(state.threads()); !s) return s.take_error();
    if (auto s = state.threads().start("tavro-pty-flush", [queue] { run_flusher(queue); }); !s) {
        return s.take_error();
    }
    if (auto s = state.threads().start("tavro-pty-wait",
                                       [&state, session] { run_waiter(state, session); });
        !s) {
        // The flusher ends with the queue's stop.
        {
            std::lock_guard lock(queue->mu);
            queue->stop = true;
        }
        queue->cv.notify_all();
        return s.take_error();
    }
    return session;
}

PtySession::~PtySession() {
    kill();
    if (reader_) reader_->stop();
    {
        std::lock_guard lock(child_mu_);
        child_ = platform::Child();  // reaps the shell if the waiter has not
    }
    // Off the serial thread: the release runs on a thread of its own.
    if (!scope_.empty()) {
        if (auto killed = platform::kill_scope(*platform::user_scope_tools(), scope_); !killed) {
            log::get("tavro_lib::modules::pty")
                ->warn("terminal {} left its scope running: {}", id_, killed.error());
        }
    }
    std::lock_guard lock(master_mu_);
    master_.reset();
}

Status PtySession::write(std::string_view bytes) {
    return reader_->write(bytes);
}

bool PtySession::attach(Channel on_data, Channel on_exit) {
    return output_->attach(std::move(on_data), std::move(on_exit));
}

void PtySession::ack(uint64_t bytes) {
    output_->ack(bytes);
    reader_->wake();
}

Status PtySession::resize(uint16_t cols, uint16_t rows, std::optional<uint32_t> scrollback) {
    output_->set_view(scrollback, rows);
    std::lock_guard lock(master_mu_);
    if (!master_) return fail(os_error_text(EBADF));
    // The kernel sends SIGWINCH to the foreground job itself.
    return platform::set_pty_size(master_.get(), cols, rows);
}

void PtySession::kill() {
    std::lock_guard lock(child_mu_);
    child_.kill();
}

void PtySession::kill_all(const std::vector<std::shared_ptr<PtySession>>& sessions) {
    // Each lock is taken on its own elsewhere, never two at once, so holding all is safe.
    std::vector<std::unique_lock<std::mutex>> locks;
    std::vector<platform::Child*> children;
    for (const auto& s : sessions) {
        if (!s) continue;
        locks.emplace_back(s->child_mu_);
        children.push_back(&s->child_);
    }
    platform::kill_children(children);
}

bool PtySession::has_foreground_process() const {
    if (pid_ <= 0 || exited_.load()) return false;
    {
        std::lock_guard lock(master_mu_);
        if (master_) {
            // A job other than the shell owns the terminal.
            const pid_t fg = tcgetpgrp(master_.get());
            if (fg > 0 && fg != pid_) return true;
        }
    }
    return platform::has_child_process(pid_);
}

Result<platform::ExitStatus> PtySession::wait_child() {
    // Wait without the lock, so a kill can get through meanwhile; then reap.
    for (;;) {
        pollfd p{child_.pidfd(), POLLIN, 0};
        const int r = poll(&p, 1, -1);
        if (r > 0) break;
        if (r < 0 && errno != EINTR) return fail(last_os_error_text());
    }
    std::lock_guard lock(child_mu_);
    return child_.wait();
}

void PtySession::drain_reader(std::chrono::milliseconds limit) {
    reader_->drain(limit);
}

}  // namespace tavro::pty
