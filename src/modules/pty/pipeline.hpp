#pragma once
// The output path of a terminal session: the reader drains the pseudo-terminal into a
// capped pending buffer, the flusher sends it in batches on onData, the waiter reports the
// exit code on onExit after the last output and takes the session out of the registry.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/call.hpp"

namespace tavro::pty {

class PtySession;
class PtyState;

inline constexpr size_t kReadSize = 16384;
inline constexpr size_t kPendingCap = 4u << 20;
inline constexpr std::chrono::milliseconds kFlusherIdleWait{50};
inline constexpr std::chrono::milliseconds kFlusherGather{4};
// How long the waiter lets the reader catch up with the output of an exited shell.
inline constexpr std::chrono::milliseconds kReaderGrace{50};

// Begins with a full reset, so the view starts clean after the loss.
inline constexpr std::string_view kBackpressureNotice =
    "\033c\033[2m[tavro: dropped output due to backpressure]\033[0m\r\n";
static_assert(kBackpressureNotice.size() == 55);

// Output not yet sent, shared by the three threads of a session.
struct OutputQueue {
    std::mutex mu;
    std::condition_variable cv;
    std::string pending;  // under mu
    bool stop = false;    // under mu: the flusher ends once pending is empty
    // Held from taking a batch until it is sent, so batches leave in the order taken.
    std::mutex send_mu;
    Channel on_data;
    Channel on_exit;

    // Appends output; when the cap would be passed, everything unsent is replaced by the
    // notice and its size added to `dropped`.
    void append(std::string_view out, uint64_t& dropped);
    // Takes everything pending (under mu).
    std::string take();
};

// Thread bodies ("tavro-pty-read", "tavro-pty-flush", "tavro-pty-wait").
void run_reader(PtySession& session);
void run_flusher(std::shared_ptr<OutputQueue> queue);
void run_waiter(PtyState& state, std::shared_ptr<PtySession> session);

}  // namespace tavro::pty
