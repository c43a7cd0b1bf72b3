#include "modules/pty/pipeline.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "base/errors.hpp"
#include "base/logging.hpp"
#include "modules/pty/agent_signal.hpp"
#include "modules/pty/pty_state.hpp"
#include "modules/pty/query_filter.hpp"
#include "modules/pty/session.hpp"

namespace tavro::pty {

namespace {

constexpr const char* kSessionLog = "tavro_lib::modules::pty::session";
// Reads done for one drain request, so output that never stops cannot hold the reader.
constexpr int kMaxDrainReads = 256;

}  // namespace

void OutputQueue::append(std::string_view out, uint64_t& dropped) {
    if (out.empty()) return;
    {
        std::lock_guard lock(mu);
        if (pending.size() + out.size() > kPendingCap) {
            dropped += pending.size();
            pending.clear();
            pending.append(kBackpressureNotice);
        }
        pending.append(out);
    }
    cv.notify_one();
}

std::string OutputQueue::take() {
    std::string batch;
    batch.reserve(kReadSize);
    std::lock_guard lock(mu);
    batch.swap(pending);
    return batch;
}

void OutputQueue::ack(uint64_t bytes) {
    {
        std::lock_guard lock(mu);
        unacked -= bytes < unacked ? bytes : unacked;
        owed_since = Clock::now();
        stalled = false;
    }
    cv.notify_all();
}

OutputQueue::ReadGate OutputQueue::read_gate(Clock::time_point now) {
    using std::chrono::milliseconds;
    std::lock_guard lock(mu);
    if (stalled || pending.size() + unacked < kCreditWindow) return {true, milliseconds(0)};
    // Read but not sent yet: the flusher sends it as soon as it wakes.
    if (unacked == 0) return {false, kFlusherGather};
    const auto owed = now - owed_since;
    if (owed >= kStallTimeout) {
        stalled = true;
        log::get("tavro_lib::modules::pty::session")
            ->debug("pty page gave no credit for {}ms; reading on under the cap",
                    kStallTimeout.count());
        return {true, milliseconds(0)};
    }
    return {false, std::chrono::ceil<milliseconds>(kStallTimeout - owed)};
}

void run_reader(PtySession& s) {
    auto log = log::get(kSessionLog);
    OutputQueue& queue = *s.output_;
    const int master = s.master_.get();

    QueryFilter filter;
    AgentSignalScanner scanner;
    std::vector<AgentSignalEvent> signals;
    uint64_t dropped = 0;
    bool first_byte = false;
    std::string out, answers;
    // Input taken from the session's queue, written as the terminal accepts it.
    std::string writing;
    size_t written = 0;

    auto emit_signals = [&] {
        if (s.events_) {
            for (const auto& ev : signals) {
                s.events_->emit("tavro:agent-signal", agent_signal_json(s.id_, ev));
            }
        }
        signals.clear();
    };

    auto queue_answers = [&] {
        if (answers.empty()) return;
        {
            std::lock_guard lock(s.input_mu_);
            s.input_.append(answers);
        }
        answers.clear();
    };

    auto handle_block = [&](std::string_view block) {
        if (!first_byte) {
            first_byte = true;
            log->debug("pty first byte after {}ms",
                       std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - s.started_at_)
                           .count());
        }
        // The scanner sees the raw bytes: OSC sequences are observed, never removed.
        scanner.feed(block, signals);
        emit_signals();
        out.clear();
        filter.filter(block, out, answers);
        queue_answers();
        queue.append(out, dropped);
    };

    enum class ReadResult { Data, WouldBlock, End };
    char buf[kReadSize];
    auto read_once = [&]() -> ReadResult {
        for (;;) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) {
                handle_block(std::string_view(buf, static_cast<size_t>(n)));
                return ReadResult::Data;
            }
            if (n == 0) return ReadResult::End;
            if (errno == EINTR) continue;
            if (errno == EAGAIN) return ReadResult::WouldBlock;
            // EIO: every process has closed the slave side.
            log->debug("pty reader ended: {}", last_os_error_text());
            return ReadResult::End;
        }
    };

    // Writes queued input until the terminal would block. False when input is impossible.
    auto write_some = [&]() -> bool {
        for (;;) {
            if (written == writing.size()) {
                writing.clear();
                written = 0;
                std::lock_guard lock(s.input_mu_);
                writing.swap(s.input_);
                s.writing_ = writing.size();
                if (writing.empty()) return true;
            }
            const ssize_t n = ::write(master, writing.data() + written, writing.size() - written);
            if (n > 0) {
                written += static_cast<size_t>(n);
                s.writing_ = writing.size() - written;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return true;
            log->debug("pty input write failed: {}", last_os_error_text());
            return false;
        }
    };

    uint64_t drains_served = 0;
    bool input_ok = true;
    for (;;) {
        if (s.stop_.load()) break;
        if (input_ok && !write_some()) {
            input_ok = false;
            s.input_closed_ = true;
        }
        const bool want_out = input_ok && written < writing.size();
        // Without credit the terminal is not read: its buffer fills and the writer blocks.
        const auto gate = queue.read_gate(OutputQueue::Clock::now());
        const short events =
            static_cast<short>((gate.open ? POLLIN : 0) | (want_out ? POLLOUT : 0));
        pollfd fds[2] = {{events != 0 ? master : -1, events, 0}, {s.wake_fd_.get(), POLLIN, 0}};
        const int r = poll(fds, 2, gate.open ? -1 : static_cast<int>(gate.wait.count()));
        if (r < 0) {
            if (errno == EINTR) continue;
            log->debug("pty reader ended: {}", last_os_error_text());
            break;
        }
        if (fds[1].revents & POLLIN) {
            uint64_t count;
            [[maybe_unused]] ssize_t n = ::read(s.wake_fd_.get(), &count, sizeof count);
        }
        if (s.stop_.load()) break;
        if (gate.open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) &&
            read_once() == ReadResult::End) {
            break;
        }
        uint64_t requested;
        {
            std::lock_guard lock(s.drain_mu_);
            requested = s.drain_requested_;
        }
        if (requested != drains_served) {
            // The shell has exited: take what the terminal still holds before the exit code.
            ReadResult last = ReadResult::Data;
            for (int i = 0; i < kMaxDrainReads && last == ReadResult::Data; ++i) {
                last = read_once();
            }
            drains_served = requested;
            {
                std::lock_guard lock(s.drain_mu_);
                s.drain_done_ = requested;
            }
            s.drain_cv_.notify_all();
            if (last == ReadResult::End) break;
        }
    }

    // Bytes of a sequence that never finished are dropped.
    s.input_closed_ = true;
    scanner.end_of_stream(signals);
    emit_signals();
    queue.cv.notify_one();
    if (dropped != 0) {
        log->warn("pty backpressure: dropped {} bytes (cap {})", dropped, kPendingCap);
    }
    {
        std::lock_guard lock(s.drain_mu_);
        s.reader_done_ = true;
    }
    s.drain_cv_.notify_all();
}

void run_flusher(std::shared_ptr<OutputQueue> queue) {
    using Clock = OutputQueue::Clock;
    auto log = log::get(kSessionLog);
    for (;;) {
        Clock::time_point last_send;
        {
            std::unique_lock lock(queue->mu);
            // Sends wait for credit; once the session is over what is left goes regardless
            // (the cap bounds it).
            while (queue->pending.empty() || (queue->unacked >= kCreditWindow && !queue->stop)) {
                if (queue->stop && queue->pending.empty()) return;
                queue->cv.wait_for(lock, kFlusherIdleWait);
            }
            last_send = queue->last_send;
        }
        // Under continuous output let the next batch gather; after a quiet spell send at once.
        const auto since = Clock::now() - last_send;
        if (since < kFlusherGather) std::this_thread::sleep_for(kFlusherGather - since);

        std::lock_guard send_lock(queue->send_mu);
        std::string batch;
        {
            std::lock_guard lock(queue->mu);
            const uint64_t room = queue->stop                      ? queue->pending.size()
                                  : queue->unacked < kCreditWindow ? kCreditWindow - queue->unacked
                                                                   : 0;
            if (queue->pending.size() <= room) {
                batch.reserve(kReadSize);
                batch.swap(queue->pending);
            } else {
                // Output gathered while the page was stalled goes out as credit allows.
                batch.assign(queue->pending, 0, room);
                queue->pending.erase(0, room);
            }
            const auto now = Clock::now();
            if (queue->unacked == 0) queue->owed_since = now;
            queue->unacked += batch.size();
            queue->last_send = now;
        }
        if (batch.empty()) continue;
        if (!queue->on_data.send(std::move(batch))) {
            log->debug("pty flusher exiting, channel closed: {}", "the page is gone");
            return;
        }
    }
}

void run_waiter(PtyState& state, std::shared_ptr<PtySession> s) {
    auto log = log::get(kSessionLog);
    OutputQueue& queue = *s->output_;

    // The shell's exit code; a shell ended by a signal reports 128 + the signal number, as
    // shells do for their own children; -1 when waiting failed.
    int code = -1;
    if (auto status = s->wait_child()) {
        code = status->shell_code();
    } else {
        log->warn("pty child wait failed: {}", status.error());
    }
    s->exited_ = true;
    s->drain_reader(kReaderGrace);

    {
        std::lock_guard send_lock(queue.send_mu);
        std::string rest = queue.take();
        if (!rest.empty() && !queue.on_data.send(std::move(rest))) {
            log->debug("pty final-data send failed (channel closed): {}", "the page is gone");
        }
        {
            std::lock_guard lock(queue.mu);
            queue.stop = true;
        }
        queue.cv.notify_all();
        if (!queue.on_exit.send(Json(code))) {
            log->debug("pty exit send failed (channel closed): {}", "the page is gone");
        }
    }

    const uint32_t id = s->id();
    auto registered = state.remove_if(id, s.get());
    state.release(std::move(registered));
    state.release(std::move(s));
}

}  // namespace tavro::pty
