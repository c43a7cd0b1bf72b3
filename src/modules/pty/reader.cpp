/*
 * Runs one loop that moves bytes both ways between the terminal's master side and the rest of the
 * session. Each round writes queued input, sleeps in poll, reads at most one block and then serves
 * a drain request. A block passes the signal scanner and the query filter; what is left goes to
 * the OutputQueue, while the filter's answers join the input. Other threads leave their work in
 * input_, stop_ or drain_requested_ first and write to the eventfd second, so a wake-up never
 * precedes its reason.
 */
#include "modules/pty/reader.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/errors.hpp"
#include "base/logging.hpp"
#include "modules/pty/pty_internal.hpp"

namespace tavro::pty {

namespace {

using internal::kSessionLog;
// Reads done for one drain request, so output that never stops cannot hold the reader.
constexpr int kMaxDrainReads = 256;
// The input buffers a session keeps between writes; a larger one (a big paste) goes back once
// written.
constexpr size_t kKeptInputBuffer = 64u << 10;

}  // namespace

PtyReader::PtyReader(int master, std::shared_ptr<OutputQueue> output, SignalSink signals,
                     std::chrono::steady_clock::time_point started_at)
    : master_(master),
      output_(std::move(output)),
      signals_(std::move(signals)),
      started_at_(started_at) {}

PtyReader::~PtyReader() {
    // The thread body ignores its stop token, so jthread's own destructor would join a thread that
    // nobody had woken.
    stop();
}

Status PtyReader::start(ThreadTracker& threads) {
    // Non-blocking on both sides: a wake at a full counter and a read at zero return at once.
    wake_fd_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_fd_) return fail(last_os_error_text());
    auto thread = threads.start_joinable("tavro-pty-read", [this](std::stop_token) { run(); });
    if (!thread) return thread.take_error();
    thread_ = std::move(*thread);
    return {};
}

void PtyReader::stop() {
    stop_ = true;
    wake();
    if (thread_.joinable()) thread_.join();
    // finish sets this as well, but it does not run when the thread was never started.
    input_closed_ = true;
}

void PtyReader::wake() const {
    if (!wake_fd_) return;
    const uint64_t one = 1;
    // A full counter already wakes the reader.
    [[maybe_unused]] ssize_t n = ::write(wake_fd_.get(), &one, sizeof one);
}

Status PtyReader::write(std::string_view bytes) {
    if (input_closed_.load()) return fail(os_error_text(EIO));
    if (bytes.empty()) return {};
    {
        std::lock_guard lock(input_mu_);
        // A write is queued whole or refused whole. With 16,777,210 bytes waiting, 6 more reach
        // the limit exactly and are taken; 7 are refused.
        if (input_.size() + writing_.load() + bytes.size() > kMaxQueuedInput) {
            return fail(fmt::format("terminal input queue is full ({} bytes waiting)",
                                    input_.size() + writing_.load()));
        }
        input_.append(bytes);
    }
    wake();
    return {};
}

bool PtyReader::drain(std::chrono::milliseconds limit) {
    std::unique_lock lock(drain_mu_);
    const uint64_t ticket = ++drain_requested_;
    lock.unlock();
    wake();
    lock.lock();
    // done_ lets a caller return at once when the thread has already ended and no pass will serve
    // its ticket.
    return drain_cv_.wait_for(lock, limit, [&] { return done_ || drain_done_ >= ticket; });
}

void PtyReader::run() {
    for (;;) {
        if (stop_.load()) break;
        if (input_ok_ && !write_input()) {
            // Failed input does not end the loop: output is still read, and wait_ready stops
            // asking for POLLOUT.
            input_ok_ = false;
            input_closed_ = true;
        }
        const Ready ready = wait_ready();
        if (ready == Ready::End) break;
        if (ready == Ready::Readable && read_block() == ReadResult::End) break;
        if (!serve_drain()) break;
    }
    finish();
}

PtyReader::Ready PtyReader::wait_ready() {
    const bool want_out = input_ok_ && written_ < writing_buf_.size();
    // Without credit the terminal is not read: its buffer fills and the writer blocks.
    const auto gate = output_->read_gate(OutputQueue::Clock::now());
    const short events = static_cast<short>((gate.open ? POLLIN : 0) | (want_out ? POLLOUT : 0));
    // poll skips a negative descriptor. With events at 0 it would still report a hang-up, and the
    // loop would spin while the gate is shut.
    pollfd fds[2] = {{events != 0 ? master_ : -1, events, 0}, {wake_fd_.get(), POLLIN, 0}};
    // A shut gate limits the sleep, so read_gate is asked again after gate.wait even if no wake-up
    // comes.
    const int r = poll(fds, 2, gate.open ? -1 : static_cast<int>(gate.wait.count()));
    if (r < 0) {
        if (errno == EINTR) return Ready::Nothing;
        log::get(kSessionLog)->debug("pty reader ended: {}", last_os_error_text());
        return Ready::End;
    }
    if (fds[1].revents & POLLIN) {
        // One read resets the counter, however many wakes it holds; left unread, it would make
        // each later poll return immediately.
        uint64_t count;
        [[maybe_unused]] ssize_t n = ::read(wake_fd_.get(), &count, sizeof count);
    }
    if (stop_.load()) return Ready::End;
    // A hang-up counts as readable, so read_block collects the remaining bytes and meets the end
    // itself.
    return gate.open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) ? Ready::Readable
                                                                        : Ready::Nothing;
}

bool PtyReader::write_input() {
    for (;;) {
        if (written_ == writing_buf_.size()) {
            // A large paste's buffer is given back once written, not kept for the session's
            // life; the swap below then hands the input side a fresh one too.
            if (writing_buf_.capacity() > kKeptInputBuffer) {
                std::string().swap(writing_buf_);
            } else {
                writing_buf_.clear();
            }
            written_ = 0;
            std::lock_guard lock(input_mu_);
            writing_buf_.swap(input_);
            // Set while input_mu_ is held, so write never misses bytes that have left input_ but
            // are not yet counted here.
            writing_ = writing_buf_.size();
            if (writing_buf_.empty()) return true;
        }
        const ssize_t n =
            ::write(master_, writing_buf_.data() + written_, writing_buf_.size() - written_);
        if (n > 0) {
            // A partial write goes on where it stopped: if 40 of 100 bytes are accepted, written_
            // is 40, writing_ is 60 and the next write starts at byte 40.
            written_ += static_cast<size_t>(n);
            writing_ = writing_buf_.size() - written_;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // The rest stays in writing_buf_, which makes wait_ready ask for POLLOUT.
        if (n < 0 && errno == EAGAIN) return true;
        log::get(kSessionLog)->debug("pty input write failed: {}", last_os_error_text());
        return false;
    }
}

PtyReader::ReadResult PtyReader::read_block() {
    for (;;) {
        const ssize_t n = ::read(master_, buf_, sizeof buf_);
        if (n > 0) {
            take_block(std::string_view(buf_, static_cast<size_t>(n)));
            return ReadResult::Data;
        }
        if (n == 0) return ReadResult::End;
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return ReadResult::WouldBlock;
        // EIO: every process has closed the slave side.
        log::get(kSessionLog)->debug("pty reader ended: {}", last_os_error_text());
        return ReadResult::End;
    }
}

void PtyReader::take_block(std::string_view block) {
    note_first_byte();
    scan_signals(block);
    // Must run before the hand-over, because it fills the out_ that hand_to_flusher passes on.
    answer_queries(block);
    hand_to_flusher();
}

void PtyReader::note_first_byte() {
    if (first_byte_) return;
    first_byte_ = true;
    log::get(kSessionLog)
        ->debug("pty first byte after {}ms", std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now() - started_at_)
                                                 .count());
}

void PtyReader::scan_signals(std::string_view block) {
    // The scanner sees the raw bytes: OSC sequences are observed, never removed.
    scanner_.feed(block, found_);
    send_signals();
}

void PtyReader::send_signals() {
    if (signals_) {
        for (const auto& ev : found_) signals_(ev);
    }
    // Cleared even without a sink, or the events would pile up for the session's life.
    found_.clear();
}

void PtyReader::answer_queries(std::string_view block) {
    out_.clear();
    filter_.filter(block, out_, answers_);
    if (answers_.empty()) return;
    // Written with the next input, in the order the shell asked.
    {
        std::lock_guard lock(input_mu_);
        // Answers skip the limit that write applies, and need no wake: this is the reader thread,
        // and run calls write_input before the next poll.
        input_.append(answers_);
    }
    answers_.clear();
}

void PtyReader::hand_to_flusher() {
    output_->append(out_, dropped_);
}

bool PtyReader::serve_drain() {
    uint64_t requested;
    {
        std::lock_guard lock(drain_mu_);
        requested = drain_requested_;
    }
    // One pass serves all requests made so far: with tickets 3 and 4 open, requested is 4 and
    // satisfies both. A request arriving during the reads has a higher number and gets another
    // pass.
    if (requested == drains_served_) return true;
    // The shell has exited: take what the terminal still holds before the exit code.
    ReadResult last = ReadResult::Data;
    for (int i = 0; i < kMaxDrainReads && last == ReadResult::Data; ++i) last = read_block();
    drains_served_ = requested;
    {
        std::lock_guard lock(drain_mu_);
        drain_done_ = requested;
    }
    drain_cv_.notify_all();
    return last != ReadResult::End;
}

void PtyReader::finish() {
    // Bytes of a sequence that never finished are dropped.
    input_closed_ = true;
    scanner_.end_of_stream(found_);
    send_signals();
    output_->cv.notify_one();
    if (dropped_ != 0) {
        log::get(kSessionLog)
            ->warn("pty backpressure: dropped {} bytes (cap {})", dropped_, kPendingCap);
    }
    {
        std::lock_guard lock(drain_mu_);
        // Set after the last signals are sent, so a drain that returns because of it comes after
        // them.
        done_ = true;
    }
    drain_cv_.notify_all();
}

}  // namespace tavro::pty
