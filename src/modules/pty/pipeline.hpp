#pragma once
// The output path of a terminal session: the reader drains the pseudo-terminal into a
// capped pending buffer, the flusher sends it in batches on onData, the waiter reports the
// exit code on onExit after the last output and takes the session out of the registry.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/call.hpp"
#include "modules/pty/elider.hpp"

namespace tavro::pty {

class PtySession;
class PtyState;

inline constexpr size_t kReadSize = 16384;
// The largest piece of output one channel message carries. Steady, bounded pieces keep the
// page's receive path off the allocator's mapped blocks (a batch of megabytes is mapped, copied
// and unmapped on both sides) and let an echo of another terminal slip in between them.
inline constexpr size_t kMaxMessage = 128u << 10;
inline constexpr size_t kPendingCap = 4u << 20;
// Output sent to the page and not yet acknowledged, plus output read and not yet sent, at which
// the reader stops reading: the program writing to the terminal then blocks in the kernel, as
// under any terminal that cannot keep up. Below the pending cap by more than one read, so a page
// that keeps acknowledging never meets the cap.
inline constexpr size_t kCreditWindow = 512u << 10;
static_assert(kCreditWindow + kReadSize <= kPendingCap);
// While the page is behind, the reader reads on past the credit window as long as pending stays
// below this: a flood of plain text is shortened as it comes (OutputElider), so the program
// runs at the terminal's own pace instead of the page's.
inline constexpr size_t kReadAhead = 2u << 20;
static_assert(kReadAhead + kReadSize <= kPendingCap);
// A page that owes credit and gives none for this long has stopped draining (a frozen or
// throttled page, or one that is gone): the reader reads on, and the pending cap decides.
inline constexpr std::chrono::milliseconds kStallTimeout{10000};
inline constexpr std::chrono::milliseconds kFlusherIdleWait{50};
// Under continuous output batches leave at most this often; the first bytes after a quiet
// spell (an echo) leave at once.
inline constexpr std::chrono::milliseconds kFlusherGather{4};
// While a flood is being shortened the page gets a batch at most this often, each no more than
// its scrollback and screen hold, once it has taken the one before: it draws a few frames of the
// flood instead of one per refresh, and the program runs at the terminal's pace.
inline constexpr std::chrono::milliseconds kFloodFrame{100};
// Output that pauses this long ends a flood's wait: the rest (a prompt) leaves at once.
inline constexpr std::chrono::milliseconds kFloodPause{8};
// How long the waiter lets the reader catch up with the output of an exited shell. The reader
// answers as soon as it has read what is left (a bounded number of reads), so this limit only
// matters on a loaded machine, where a short one would report the exit ahead of the last output.
inline constexpr std::chrono::milliseconds kReaderGrace{2000};

// Begins with a full reset, so the view starts clean after the loss.
inline constexpr std::string_view kBackpressureNotice =
    "\033c\033[2m[tavro: dropped output due to backpressure]\033[0m\r\n";
static_assert(kBackpressureNotice.size() == 55);

// Output not yet sent, and the page's credit, shared by the three threads of a session.
struct OutputQueue {
    using Clock = std::chrono::steady_clock;

    std::mutex mu;
    std::condition_variable cv;
    std::string pending;  // under mu
    bool stop = false;    // under mu: the flusher ends once pending is empty
    // Under mu: no page has the session yet (a shell started ahead of its page); output waits
    // in pending until one attaches its channels.
    bool held = false;
    // Under mu: bytes sent on onData that the page has not acknowledged yet.
    uint64_t unacked = 0;
    // Under mu: since when the page has owed credit without giving any.
    Clock::time_point owed_since{};
    // Under mu: the page gave no credit for the stall timeout; the reader reads on under the
    // pending cap until credit comes back.
    bool stalled = false;
    // Set before the session's threads start.
    std::chrono::milliseconds stall_timeout = kStallTimeout;
    Clock::time_point last_send{};    // under mu
    Clock::time_point last_append{};  // under mu
    Clock::time_point last_elided{};  // under mu: when the elider last left something out
    // Under mu: totals of the session's output, for the statistics line: bytes sent, acknowledged,
    // dropped (program output only) and notices the page gets in place of dropped output.
    uint64_t sent_total = 0;
    uint64_t acked_total = 0;
    uint64_t dropped_total = 0;
    uint64_t notices = 0;
    // Under mu: bytes left out of plain-text floods before they were sent.
    uint64_t elided_total = 0;
    // Under mu: leaves out what the page could never show (it sees every byte appended).
    OutputElider elider;
    // Set before the session's threads start: the session's id when its statistics are logged
    // (TAVRO_BENCH_STATS), else 0.
    uint32_t stats_id = 0;
    uint64_t stats_logged = 0;  // flusher only: acked_total when last logged
    // Held from taking a batch until it is sent, so batches leave in the order taken.
    std::mutex send_mu;
    // The flusher's own batch buffer, swapped with `pending`, so that the gathering buffer is
    // not allocated anew for every batch under a flood; the transport frames its pieces
    // straight from it.
    std::string spare;
    Channel on_data;
    Channel on_exit;

    // Appends output; when the cap would be passed, everything unsent is replaced by the
    // notice and its size added to `dropped`.
    void append(std::string_view out, uint64_t& dropped);
    // Takes everything pending (under mu).
    std::string take();
    // Gives a held session's output its page's channels; false once the session has ended and
    // reported its exit to nobody.
    bool attach(Channel data, Channel exit);
    // Credit from the page: it has taken in `bytes` of what was sent.
    void ack(uint64_t bytes);
    // Under mu: a flood is being shortened and its next batch should wait (see kFloodFrame).
    bool flood_wait(Clock::time_point now) const;
    // The page's emulator: its scrollback (when it said) and the terminal's rows.
    void set_view(std::optional<uint32_t> scrollback, uint16_t rows);

    // Whether the reader may read now; when not, how long it may wait before asking again.
    struct ReadGate {
        bool open;
        std::chrono::milliseconds wait;
    };
    ReadGate read_gate(Clock::time_point now);
};

// The statistics line of a session's output: what was sent, acknowledged and dropped, the
// notices sent in place of dropped output, and what was left out of floods unseen. Logged by the
// flusher once the page has acknowledged everything sent, when the session's stats_id is set.
std::string output_stats_text(uint32_t id, uint64_t sent, uint64_t acked, uint64_t dropped,
                              uint64_t notices, uint64_t elided);

// Sends output on `channel` in pieces of at most kMaxMessage; false once the page is gone.
bool send_pieces(const Channel& channel, std::string_view bytes);

// Thread bodies ("tavro-pty-flush", "tavro-pty-wait"); the reader is PtyReader
// ("tavro-pty-read").
void run_flusher(std::shared_ptr<OutputQueue> queue);
void run_waiter(PtyState& state, std::shared_ptr<PtySession> session);

}  // namespace tavro::pty
