// Terminal throughput of the native side only: `cat` of a 256 MiB file through pty → reader →
// flusher → a channel sink that acknowledges at once (no page, no emulator), beside the same file
// read raw from a pseudo-terminal by a minimal reader in the same run. The end-to-end figure in a
// real window is bench/terminal_window.mjs.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <string>

#include "lib/app.hpp"
#include "modules/pty/session.hpp"
#include "platform/process.hpp"
#include "pty_calls.hpp"

using tavro::Json;

namespace {

constexpr size_t kFileSize = size_t{256} << 20;

double through_pipeline(const std::string& file) {
    tavro::App app(std::nullopt);
    auto page = std::make_shared<tavro::bench::TerminalPage>();
    const uint32_t pty = tavro::bench::open_terminal(app, page, 200, 50);
    {
        std::lock_guard lock(page->mu);
        page->ack = tavro::bench::credit_back(app, pty);
    }
    const auto start = std::chrono::steady_clock::now();
    tavro::Payload input;
    input.raw = true;
    input.bytes = "exec cat " + file + "\r";
    tavro::bench::call(app, "pty_write", input, page, {{"x-pty-id", std::to_string(pty)}});
    std::unique_lock lock(page->mu);
    page->cv.wait(lock, [&] { return page->exited; });
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return page->received / secs;
}

double raw_pty(const std::string& file) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    grantpt(master);
    unlockpt(master);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    tavro::platform::SpawnOptions o;
    o.program = "/bin/cat";
    o.args = {"cat", file};
    o.terminal_fd = slave;
    const auto start = std::chrono::steady_clock::now();
    auto child = tavro::platform::spawn(std::move(o));
    close(slave);
    size_t total = 0;
    static char buf[1 << 16];
    for (;;) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;  // EIO once the slave is gone
        total += static_cast<size_t>(n);
    }
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close(master);
    (void)child->wait();
    return total / secs;
}

}  // namespace

int main() {
    // Printable text in lines, as terminal output usually is.
    const auto file =
        std::filesystem::temp_directory_path() / ("tavro-bench-" + std::to_string(getpid()));
    {
        std::mt19937 rng(7);
        std::string line(79, ' ');
        std::ofstream out(file, std::ios::binary);
        for (size_t written = 0; written < kFileSize; written += 80) {
            for (auto& ch : line) ch = static_cast<char>('!' + rng() % 90);
            out << line << '\n';
        }
    }
    const double raw = raw_pty(file.string());
    const double pipeline = through_pipeline(file.string());
    std::filesystem::remove(file);
    std::printf(
        "terminal throughput, native side only (256 MiB cat, credit back at once): pipeline %.1f "
        "MiB/s, raw pty read %.1f MiB/s, ratio %.2f\n",
        pipeline / (1 << 20), raw / (1 << 20), pipeline / raw);
}
