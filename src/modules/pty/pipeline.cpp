#include "modules/pty/pipeline.hpp"

#include <thread>

#include "base/json.hpp"
#include "base/logging.hpp"
#include "modules/pty/pty_internal.hpp"
#include "modules/pty/pty_state.hpp"
#include "modules/pty/session.hpp"

namespace tavro::pty {

using internal::kSessionLog;
// The batch buffer a quiet session keeps.
constexpr size_t kSpareKeep = 256u << 10;

void OutputQueue::append(std::string_view out, uint64_t& dropped) {
    if (out.empty()) return;
    bool was_empty;
    {
        std::lock_guard lock(mu);
        was_empty = pending.empty();
        if (pending.size() + out.size() > kPendingCap) {
            dropped += pending.size();
            // A notice not sent yet is replaced, not repeated: the page sees one per loss.
            const bool unsent_notice = pending.starts_with(kBackpressureNotice);
            dropped_total += pending.size() - (unsent_notice ? kBackpressureNotice.size() : 0);
            if (!unsent_notice) ++notices;
            elider.taken(pending.size());
            pending.clear();
            pending.append(kBackpressureNotice);
            elider.appended(pending, 0, kReadAhead);
        }
        const size_t from = pending.size();
        pending.append(out);
        const uint64_t elided = elider.appended(pending, from, kReadAhead);
        elided_total += elided;
        last_append = Clock::now();
        if (elided != 0) last_elided = last_append;
    }
    // Only an empty queue's flusher waits for output; waking it for every read of a flood made
    // a thread switch per block, most of the native side's CPU while a tab floods.
    if (was_empty) cv.notify_one();
}

std::string OutputQueue::take() {
    std::string batch;
    batch.reserve(kReadSize);
    std::lock_guard lock(mu);
    elider.taken(pending.size());
    batch.swap(pending);
    return batch;
}

bool OutputQueue::attach(Channel data, Channel exit) {
    // The flusher and the waiter send under send_mu: neither is sending while the channels change.
    std::lock_guard send_lock(send_mu);
    {
        std::lock_guard lock(mu);
        if (stop) return false;
        on_data = std::move(data);
        on_exit = std::move(exit);
        held = false;
    }
    cv.notify_all();
    return true;
}

void OutputQueue::ack(uint64_t bytes) {
    {
        std::lock_guard lock(mu);
        const uint64_t taken = bytes < unacked ? bytes : unacked;
        unacked -= taken;
        acked_total += taken;
        owed_since = Clock::now();
        stalled = false;
    }
    cv.notify_all();
}

bool OutputQueue::flood_wait(Clock::time_point now) const {
    if (stop || now - last_elided >= 2 * kFloodFrame) return false;
    if (unacked != 0) return true;
    return now - last_send < kFloodFrame && now - last_append < kFloodPause;
}

void OutputQueue::set_view(std::optional<uint32_t> scrollback, uint16_t rows) {
    std::lock_guard lock(mu);
    if (scrollback) elider.set_scrollback(*scrollback);
    elider.set_rows(rows);
}

OutputQueue::ReadGate OutputQueue::read_gate(Clock::time_point now) {
    using std::chrono::milliseconds;
    std::lock_guard lock(mu);
    if (stalled || pending.size() + unacked < kCreditWindow) return {true, milliseconds(0)};
    // Behind: read on while floods are shortened here.
    if (elider.enabled() && pending.size() + kReadSize <= kReadAhead)
        return {true, milliseconds(0)};
    // Read but not sent yet: the flusher sends it as soon as it wakes.
    if (unacked == 0) return {false, kFlusherGather};
    const auto owed = now - owed_since;
    if (owed >= stall_timeout) {
        stalled = true;
        log::get(kSessionLog)
            ->debug("pty page gave no credit for {}ms; reading on under the cap",
                    stall_timeout.count());
        return {true, milliseconds(0)};
    }
    return {false, std::chrono::ceil<milliseconds>(stall_timeout - owed)};
}

std::string output_stats_text(uint32_t id, uint64_t sent, uint64_t acked, uint64_t dropped,
                              uint64_t notices, uint64_t elided) {
    return Json{{"id", id},           {"sent", sent},       {"acked", acked},
                {"dropped", dropped}, {"notices", notices}, {"elided", elided}}
        .dump();
}

bool send_pieces(const Channel& channel, std::string_view bytes) {
    for (size_t at = 0; at < bytes.size(); at += kMaxMessage) {
        if (!channel.send_bytes(bytes.substr(at, kMaxMessage))) return false;
    }
    return true;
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
            while (queue->pending.empty() || queue->held ||
                   (queue->unacked >= kCreditWindow && !queue->stop)) {
                if (queue->stop && (queue->pending.empty() || queue->held)) return;
                // Quiet: a flood's large buffers go back to the system (after the last swap
                // the empty `pending` holds one of them).
                if (queue->pending.empty()) {
                    if (queue->spare.capacity() > kSpareKeep) std::string().swap(queue->spare);
                    if (queue->pending.capacity() > kSpareKeep) std::string().swap(queue->pending);
                    if (queue->stats_id != 0 && queue->unacked == 0 &&
                        queue->acked_total != queue->stats_logged) {
                        queue->stats_logged = queue->acked_total;
                        const std::string line = output_stats_text(
                            queue->stats_id, queue->sent_total, queue->acked_total,
                            queue->dropped_total, queue->notices, queue->elided_total);
                        lock.unlock();
                        log->info("pty output stats: {}", line);
                        lock.lock();
                        continue;
                    }
                }
                // Nothing to send and nothing owed: asleep until the reader, the page's credit or
                // the end wakes it (each notifies). A timed wait here woke every terminal 20
                // times a second at a bare prompt.
                if (queue->pending.empty() && queue->unacked == 0 && !queue->stop)
                    queue->cv.wait(lock);
                else
                    queue->cv.wait_for(lock, kFlusherIdleWait);
            }
            last_send = queue->last_send;
        }
        // Under continuous output let the next batch gather; after a quiet spell send at once.
        const auto since = Clock::now() - last_send;
        if (since < kFlusherGather) std::this_thread::sleep_for(kFlusherGather - since);

        {
            std::unique_lock lock(queue->mu);
            if (queue->flood_wait(Clock::now())) {
                queue->cv.wait_for(lock, kFlusherGather);
                continue;
            }
        }

        std::lock_guard send_lock(queue->send_mu);
        std::string& batch = queue->spare;
        batch.clear();
        {
            std::lock_guard lock(queue->mu);
            // A flood's batch holds no more than the page keeps.
            if (Clock::now() - queue->last_elided < 2 * kFloodFrame) {
                queue->elided_total += queue->elider.trim(queue->pending);
            }
            const uint64_t room = queue->stop                      ? queue->pending.size()
                                  : queue->unacked < kCreditWindow ? kCreditWindow - queue->unacked
                                                                   : 0;
            if (queue->pending.size() <= room) {
                queue->elider.taken(queue->pending.size());
                batch.swap(queue->pending);
            } else {
                // Output gathered while the page was behind goes out as credit allows.
                batch.assign(queue->pending, 0, room);
                queue->pending.erase(0, room);
                queue->elider.taken(room);
            }
            const auto now = Clock::now();
            if (queue->unacked == 0) queue->owed_since = now;
            queue->unacked += batch.size();
            queue->sent_total += batch.size();
            queue->last_send = now;
        }
        if (batch.empty()) continue;
        if (!send_pieces(queue->on_data, batch)) {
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
    log->info("pty id={} shell exited with {}", s->id(), code);
    s->drain_reader(kReaderGrace);

    {
        std::lock_guard send_lock(queue.send_mu);
        std::string rest = queue.take();
        if (!rest.empty() && !send_pieces(queue.on_data, rest)) {
            log->debug("pty final-data send failed (channel closed): {}", "the page is gone");
        }
        {
            std::lock_guard lock(queue.mu);
            queue.sent_total += rest.size();
            queue.stop = true;
        }
        queue.cv.notify_all();
        if (!queue.on_exit.send(Json(code))) {
            log->debug("pty exit send failed (channel closed): {}", "the page is gone");
        }
    }
    // Every session's totals once, at its end: a tab that flooded out of sight says what it
    // sent, left out and dropped.
    std::string totals;
    {
        std::lock_guard lock(queue.mu);
        totals = output_stats_text(s->id(), queue.sent_total, queue.acked_total,
                                   queue.dropped_total, queue.notices, queue.elided_total);
    }
    log->info("pty id={} output totals: {}", s->id(), totals);

    const uint32_t id = s->id();
    auto registered = state.remove_if(id, s.get());
    state.release(std::move(registered));
    state.release(std::move(s));
}

}  // namespace tavro::pty
