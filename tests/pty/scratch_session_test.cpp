/*
 * Runs interactive bash sessions in real pseudo-terminals and watches them through a connection
 * that records what the session sends. Output comes on channel 1 and the exit code on channel 2.
 * Each test opens the session under the lifecycle lock, registers it, types a command line and
 * then waits on the connection's condition variable for the exit code. One test checks order and
 * content, the other floods a slow receiver and prints time and memory figures.
 */
#include <gtest/gtest.h>
#include <chrono>
#include <thread>
#include "modules/pty/session.hpp"
#include "modules/pty/pty_state.hpp"
#include "test_util.hpp"
#include <fstream>
#include <cstring>

using namespace tavro;
namespace {
class Conn : public shell::Connection {
public:
    const std::string& label() const override { return label_; }
    bool send_channel(uint32_t id, shell::ChannelMessage m) override {
        // The tests wait with the same mutex, so they see the exit code and the output copied at
        // that moment together. Output arriving after the exit code would be missing from
        // data_at_exit.
        std::lock_guard l(mu);
        if (id == 1) data += std::get<std::string>(m);
        else { exit_code = std::get<Json>(m).get<int>(); data_at_exit = data; }
        cv.notify_all();
        return true;
    }
    void send_event(const std::string&, const Json&) override {}
    bool closed() const override { return false; }
    std::string label_ = "main";
    std::mutex mu; std::condition_variable cv;
    std::string data, data_at_exit; std::optional<int> exit_code;
};
}

TEST(Scratch, Basic) {
    auto conn = std::make_shared<Conn>();
    pty::PtyState state;
    platform::SpawnOptions cmd;
    cmd.program = "/bin/bash";
    cmd.args = {"bash", "--norc", "--noprofile", "-i"};
    cmd.env = {{"TERM", "xterm-256color"}};
    pty::SessionOptions o;
    o.command = cmd;
    o.on_data = shell::Channel(conn, 1);
    o.on_exit = shell::Channel(conn, 2);
    std::shared_ptr<pty::PtySession> s;
    {
        std::lock_guard l(state.lifecycle());
        auto r = pty::PtySession::open(state, 1, std::move(o));
        ASSERT_TRUE(r) << r.error();
        s = *r;
    }
    ASSERT_TRUE(state.insert(1, s));
    // The echo of the typed line holds "A$((2+3))", so "A5" can only come from the command having
    // run. The background sleep outlasts the 10 s wait, so the exit code must not depend on it
    // ending.
    ASSERT_TRUE(s->write("echo A$((2+3)); sleep 1000 & echo BG=$!; exit 3\r"));
    std::unique_lock l(conn->mu);
    ASSERT_TRUE(conn->cv.wait_for(l, std::chrono::seconds(10), [&]{ return conn->exit_code.has_value(); }));
    EXPECT_EQ(*conn->exit_code, 3);
    EXPECT_NE(conn->data_at_exit.find("A5"), std::string::npos) << conn->data_at_exit;
    std::cerr << conn->data << "\n";
}

namespace {
// The key includes the colon and must start the line; stol skips the blanks after it and stops
// before the unit. Answers -1 when no line matches.
long rss_kb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) if (line.rfind(key, 0) == 0) return std::stol(line.substr(strlen(key)));
    return -1;
}
class SlowConn : public Conn {
public:
    bool send_channel(uint32_t id, shell::ChannelMessage m) override {
        if (id == 1) {
            auto& s = std::get<std::string>(m);
            // Held through the sleep, so batches pass one at a time, at most 50 a second. Output
            // is counted, not stored, which keeps the flood out of the memory figures.
            std::lock_guard l(mu);
            total += s.size(); ++batches;
            if (s.find("dropped output due to backpressure") != std::string::npos) notice = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return true;
        }
        // The base method locks mu itself, so the lock above must stay inside the branch for
        // channel 1.
        return Conn::send_channel(id, std::move(m));
    }
    size_t total = 0, batches = 0; bool notice = false;
};
}

TEST(Scratch, Flood) {
    auto conn = std::make_shared<SlowConn>();
    pty::PtyState state;
    platform::SpawnOptions cmd;
    cmd.program = "/bin/bash";
    cmd.args = {"bash", "--norc", "--noprofile", "-i"};
    pty::SessionOptions o;
    o.command = cmd;
    o.on_data = shell::Channel(conn, 1);
    o.on_exit = shell::Channel(conn, 2);
    std::shared_ptr<pty::PtySession> s;
    {
        std::lock_guard l(state.lifecycle());
        auto r = pty::PtySession::open(state, 1, std::move(o));
        ASSERT_TRUE(r) << r.error();
        s = *r;
    }
    ASSERT_TRUE(state.insert(1, s));
    // Taken before the flood as the baseline; VmHWM printed at the end is the peak of the whole
    // process, earlier tests included.
    long before = rss_kb("VmRSS:");
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(s->write("head -c 1G /dev/zero; exit 7\r"));
    std::unique_lock l(conn->mu);
    ASSERT_TRUE(conn->cv.wait_for(l, std::chrono::seconds(100), [&]{ return conn->exit_code.has_value(); }));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now()-t0).count();
    std::cerr << "ms=" << ms << " before=" << before << " after=" << rss_kb("VmRSS:") << " hwm=" << rss_kb("VmHWM:") << " total=" << conn->total << " batches=" << conn->batches << " notice=" << conn->notice << "\n";
}
