// The notify verb, driven through the real binary under a real pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "test_util.hpp"

using tavro::platform::SpawnOptions;

namespace {

struct NotifyOutcome {
    std::string terminal;
    // Stays -1 when waiting for the child fails, which no test takes for success.
    int exit_code = -1;
};

// Runs `script` (with $0 = the tavro binary) in a fresh session whose controlling terminal is
// a new pty, and returns what reached the terminal.
NotifyOutcome run_in_pty(const std::string& script, std::optional<std::string> marker) {
    // O_NOCTTY keeps the pty from becoming the test process's own controlling terminal; it is
    // meant for the child's session alone.
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master, 0);
    // Both calls must come before the slave is opened, since a locked slave refuses to open.
    grantpt(master);
    unlockpt(master);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(slave, 0);

    SpawnOptions o;
    o.program = "/bin/sh";
    // sh -c takes the first argument after the script as $0, which is how the scripts reach the
    // binary without quoting its path.
    o.args = {"sh", "-c", script, TAVRO_BINARY};
    // A marker of nullopt stands for an absent variable, which the cases keep apart from one set
    // to an empty string.
    o.env = {{"TAVRO_TERMINAL", marker}};
    o.terminal_fd = slave;
    auto child = tavro::platform::spawn(std::move(o));
    // The parent's copy has to go before the read loop: while it is open the master never reports
    // a hangup, and each run would end only at the poll timeout.
    close(slave);
    EXPECT_TRUE(child) << (child ? "" : child.error());

    NotifyOutcome out;
    char buf[256];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        // The ten seconds bound each silence, not the whole run.
        if (poll(&p, 1, 10000) <= 0) break;
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;  // EIO once every slave is closed
        out.terminal.append(buf, static_cast<size_t>(n));
    }
    close(master);
    // Waiting comes after draining, because a child blocked on a full terminal buffer could not
    // exit.
    auto status = child->wait();
    out.exit_code = status ? status->shell_code() : -1;
    return out;
}

// ESC ] opens the sequence and BEL ends it; the verb's two arguments fill the last two fields.
const std::string kSeq = "\x1b]777;notify;Tavro;codex;attention\x07";

}  // namespace

TEST(NotifyVerb, WritesTheSequenceOrNothing) {
    struct Case {
        const char* name;
        std::string script;
        std::optional<std::string> marker;
        std::string expected;
    } cases[] = {
        {"set", "exec \"$0\" __tavro_notify codex attention", "1", kSeq},
        {"empty marker counts as set", "exec \"$0\" __tavro_notify codex attention", "", kSeq},
        {"marker unset", "exec \"$0\" __tavro_notify claude started", std::nullopt, ""},
        {"verb alone", "exec \"$0\" __tavro_notify", "1", ""},
        {"agent only", "exec \"$0\" __tavro_notify codex", "1", ""},
        {"extra arguments ignored", "exec \"$0\" __tavro_notify codex attention more", "1", kSeq},
        {"content unchanged", "exec \"$0\" __tavro_notify 'a;b' \"$(printf 'x\\033y')\"", "1",
         "\x1b]777;notify;Tavro;a;b;x\x1by\x07"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = run_in_pty(c.script, c.marker);
        EXPECT_EQ(out.terminal, c.expected);
        EXPECT_EQ(out.exit_code, 0);
    }
}

TEST(NotifyVerb, GoesToTheTerminalNotToRedirectedOutput) {
    tavro::test::TempDir dir;
    const auto file = dir / "stdout";
    // There is no exec here, as the shell must outlive the verb to print its exit code.
    auto out = run_in_pty(
        "\"$0\" __tavro_notify codex attention > '" + file.string() + "'; echo \"rc=$?\"", "1");
    // The terminal turns echo's line feed into "\r\n" on output.
    EXPECT_EQ(out.terminal, kSeq + "rc=0\r\n");
    EXPECT_EQ(tavro::test::read_file(file), "");
}

TEST(NotifyVerb, NoControllingTerminalExitsZeroSilently) {
    // No terminal_fd is given although the marker is set, so the verb must stay silent and not
    // fall back to its standard output or error.
    SpawnOptions o;
    o.program = TAVRO_BINARY;
    o.args = {TAVRO_BINARY, "__tavro_notify", "codex", "finished"};
    o.env = {{"TAVRO_TERMINAL", "1"}};
    auto r = tavro::platform::run(std::move(o));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status.code, 0);
    EXPECT_EQ(r->out, "");
    EXPECT_EQ(r->err, "");
}
