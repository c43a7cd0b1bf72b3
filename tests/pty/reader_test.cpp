// The reader of a real pseudo-terminal, with the test as the program on the slave side: what
// a shell cannot show on cue (a program that does not read its input, output left in the
// terminal when the page owes credit).
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/errors.hpp"
#include "base/threads.hpp"
#include "modules/pty/pipeline.hpp"
#include "modules/pty/reader.hpp"
#include "platform/pty.hpp"

using namespace std::chrono_literals;
using tavro::pty::OutputQueue;
using tavro::pty::PtyReader;

namespace {

class ReaderTest : public testing::Test {
  protected:
    ReaderTest() {
        auto pty = tavro::platform::open_pty(80, 24);
        EXPECT_TRUE(pty) << pty.error();
        if (pty) pty_ = std::move(*pty);
        // Bytes pass unchanged both ways, and nothing typed is echoed back.
        termios tio{};
        tcgetattr(pty_.slave.get(), &tio);
        cfmakeraw(&tio);
        tcsetattr(pty_.slave.get(), TCSANOW, &tio);
        queue_->pending.reserve(tavro::pty::kReadSize);
    }

    void start() {
        reader_ = std::make_unique<PtyReader>(pty_.master.get(), queue_, nullptr,
                                              std::chrono::steady_clock::now());
        auto s = reader_->start(threads_);
        ASSERT_TRUE(s) << s.error();
    }

    // Waits (at most 20 s, so a fault cannot hang the run) until pending holds `text`.
    bool pending_holds(const std::string& text) {
        std::unique_lock lock(queue_->mu);
        return queue_->cv.wait_for(lock, 20s,
                                   [&] { return queue_->pending.find(text) != std::string::npos; });
    }

    void slave_write(const std::string& bytes) {
        ASSERT_EQ(::write(pty_.slave.get(), bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }

    std::string slave_read(size_t n) {
        std::string got(n, '\0');
        size_t have = 0;
        while (have < n) {
            pollfd p{pty_.slave.get(), POLLIN, 0};
            if (poll(&p, 1, 20000) <= 0) break;
            const ssize_t r = ::read(pty_.slave.get(), got.data() + have, n - have);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            have += static_cast<size_t>(r);
        }
        got.resize(have);
        return got;
    }

    tavro::platform::PtyPair pty_;
    std::shared_ptr<OutputQueue> queue_ = std::make_shared<OutputQueue>();
    tavro::ThreadTracker threads_;
    std::unique_ptr<PtyReader> reader_;  // stopped before the terminal closes
};

std::string chunk(size_t n, int seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed * 7) % 256);
    return s;
}

}  // namespace

TEST_F(ReaderTest, InputForAProgramThatDoesNotReadWaitsWhileOutputFlows) {
    start();
    // Far more than the terminal holds, typed while the program reads nothing: every write
    // is taken at once until the queue's cap, and the one beyond it is refused.
    std::string accepted;
    std::string refusal;
    for (int i = 0; refusal.empty() && i < 32; ++i) {
        std::string piece = chunk(1u << 20, i);
        if (auto s = reader_->write(piece)) {
            accepted += piece;
        } else {
            refusal = s.error();
        }
    }
    EXPECT_TRUE(refusal.starts_with("terminal input queue is full (")) << refusal;
    EXPECT_GE(accepted.size(), tavro::pty::kMaxQueuedInput - (1u << 20));

    // The stuck input does not hold the output back.
    slave_write("OUT-1");
    EXPECT_TRUE(pending_holds("OUT-1"));

    // Once the program reads, all of it arrives, in order.
    const std::string got = slave_read(accepted.size());
    EXPECT_EQ(got.size(), accepted.size());
    EXPECT_TRUE(got == accepted) << "the input arrived changed or out of order";
    EXPECT_TRUE(reader_->write("more"));
    EXPECT_EQ(slave_read(4), "more");
}

TEST_F(ReaderTest, AnExitDrainReadsWhatTheTerminalHoldsThoughThePageOwesCredit) {
    {
        std::lock_guard lock(queue_->mu);
        queue_->unacked = tavro::pty::kCreditWindow;
        queue_->owed_since = OutputQueue::Clock::now();
    }
    start();
    slave_write("LAST-WORDS");
    // The terminal has the bytes ready for the master; without credit the reader leaves them.
    pollfd p{pty_.master.get(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 20000), 1);
    EXPECT_TRUE(reader_->drain(20s));
    {
        std::lock_guard lock(queue_->mu);
        EXPECT_EQ(queue_->pending, "LAST-WORDS");
    }

    // Once the program side is gone, a drain finds the end: the reader ends and input is
    // refused.
    pty_.slave.reset();
    EXPECT_TRUE(reader_->drain(20s));
    std::string refused;
    for (int i = 0; i < 2000 && refused.empty(); ++i) {
        if (auto s = reader_->write("x"); !s) refused = s.error();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(refused, tavro::os_error_text(EIO));
}
