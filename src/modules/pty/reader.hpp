#pragma once
// The reader of a terminal session: one thread that owns the master side of the
// pseudo-terminal. It reads output as the page's credit allows, answers the terminal queries
// a shell sends before the view is attached, notices agent signals, hands the rest to the
// flusher, and writes the shell's input as the terminal accepts it, so no command ever blocks
// on a shell that does not read.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.hpp"
#include "base/threads.hpp"
#include "modules/pty/agent_signal.hpp"
#include "modules/pty/pipeline.hpp"
#include "modules/pty/query_filter.hpp"
#include "platform/process.hpp"

namespace tavro::pty {

// Bytes that pty_write may have queued for a shell that does not read its input.
inline constexpr size_t kMaxQueuedInput = 16u << 20;

class PtyReader {
  public:
    using SignalSink = std::function<void(const AgentSignalEvent&)>;

    // Reads `master` (non-blocking; it must outlive the reader) into `output`. Agent signals
    // go to `signals` (may be empty).
    PtyReader(int master, std::shared_ptr<OutputQueue> output, SignalSink signals,
              std::chrono::steady_clock::time_point started_at);
    // stop()
    ~PtyReader();
    PtyReader(const PtyReader&) = delete;
    PtyReader& operator=(const PtyReader&) = delete;

    // Starts the thread ("tavro-pty-read"), counted by `threads` until it ends.
    Status start(ThreadTracker& threads);
    // Ends the thread and waits for it; input is refused from then on.
    void stop();

    // Any thread: queues bytes for the shell's input. Fails once the terminal is gone or when
    // too much input is already waiting.
    Status write(std::string_view bytes);
    // Any thread: look again at credit and input.
    void wake() const;
    // Any thread (the waiter, once the shell has exited): asks the reader to read what the
    // terminal still holds, credit or not. Waits at most `limit`; true when the reader
    // answered or has ended.
    bool drain(std::chrono::milliseconds limit);

  private:
    enum class ReadResult { Data, WouldBlock, End };
    // What the wait for the terminal or a wake-up found.
    enum class Ready { Readable, Nothing, End };

    // The thread body and its steps; everything below `run` runs on the reader thread only.
    void run();
    // Waits until the terminal can be read (with credit) or written, or a wake-up comes.
    Ready wait_ready();
    // Writes queued input until the terminal would block; false when input is impossible.
    bool write_input();
    ReadResult read_block();
    void take_block(std::string_view block);
    void note_first_byte();
    void scan_signals(std::string_view block);
    void send_signals();
    // Removes the queries it answers from `block` into out_; the answers join the input.
    void answer_queries(std::string_view block);
    void hand_to_flusher();
    // Serves a drain request of the waiter; false when the terminal's output has ended.
    bool serve_drain();
    // The end of output: no more input, the scanner's last word, the waiter told.
    void finish();

    const int master_;
    const std::shared_ptr<OutputQueue> output_;
    const SignalSink signals_;
    const std::chrono::steady_clock::time_point started_at_;
    platform::UniqueFd wake_fd_;  // eventfd: input queued, credit, drain or stop requested
    std::atomic<bool> stop_{false};

    // Input, shared with the writers.
    std::mutex input_mu_;
    std::string input_;               // under input_mu_: queued, not yet taken by the thread
    std::atomic<size_t> writing_{0};  // taken by the thread, not yet written
    std::atomic<bool> input_closed_{false};

    // The drain handshake with the waiter.
    std::mutex drain_mu_;
    std::condition_variable drain_cv_;
    uint64_t drain_requested_ = 0;  // under drain_mu_
    uint64_t drain_done_ = 0;       // under drain_mu_
    bool done_ = false;             // under drain_mu_: the thread has ended

    // The thread's own.
    QueryFilter filter_;
    AgentSignalScanner scanner_;
    std::vector<AgentSignalEvent> found_;
    uint64_t dropped_ = 0;
    bool first_byte_ = false;
    bool input_ok_ = true;
    uint64_t drains_served_ = 0;
    std::string out_, answers_;
    std::string writing_buf_;  // input taken from input_, written as the terminal accepts it
    size_t written_ = 0;
    char buf_[kReadSize];

    std::jthread thread_;
};

}  // namespace tavro::pty
