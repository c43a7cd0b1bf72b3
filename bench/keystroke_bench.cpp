// A keystroke's way through the native side: `pty_write` dispatched as the transports do it
// until the echo of that key comes back on the terminal's channel (no page, no emulator), idle
// and while 64 MiB `fs_write_file` saves run back to back on the synchronous command path.
// Median and p99 of each.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/app.hpp"
#include "pty_calls.hpp"
#include "results.hpp"

using tavro::Json;

namespace {

struct Figures {
    double median_us, p99_us;
};

Figures percentiles(std::vector<double> us) {
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[us.size() * 99 / 100]};
}

}  // namespace

int main() {
    tavro::App app(std::nullopt);
    auto page = std::make_shared<tavro::bench::TerminalPage>(true);
    const uint32_t pty = tavro::bench::open_terminal(app, page, 80, 24);
    {
        std::lock_guard lock(page->mu);
        page->ack = tavro::bench::credit_back(app, pty);
    }
    const std::map<std::string, std::string> headers{{"x-pty-id", std::to_string(pty)}};
    auto write = [&](std::string bytes) {
        tavro::Payload p;
        p.raw = true;
        p.bytes = std::move(bytes);
        tavro::bench::send(app, "pty_write", std::move(p), page, headers, nullptr);
    };
    // `cat` on a raw terminal echoes each key itself, as a shell's line editor does.
    write("stty raw -echo; echo RE''ADY; exec cat\r");
    {
        std::unique_lock lock(page->mu);
        page->cv.wait(lock, [&] { return page->text.find("READY") != std::string::npos; });
    }

    // One key, timed from its dispatch until its echo is back.
    auto keystroke = [&] {
        size_t before = 0;
        {
            std::lock_guard lock(page->mu);
            before = page->received;
        }
        const auto t0 = std::chrono::steady_clock::now();
        write("k");
        std::unique_lock lock(page->mu);
        page->cv.wait(lock, [&] { return page->received > before; });
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
            .count();
    };
    auto keystrokes = [&](int n) {
        std::vector<double> us;
        for (int i = 0; i < n; ++i) {
            us.push_back(keystroke());
            // Faster than a typist, yet a pause the output's batching counts as quiet (an echo
            // after a quiet spell leaves at once).
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return percentiles(std::move(us));
    };

    for (int i = 0; i < 50; ++i) keystroke();  // warm-up
    const Figures idle = keystrokes(300);

    // Saves of a 64 MiB file back to back, each waiting for its answer.
    const auto file =
        std::filesystem::temp_directory_path() / ("tavro-bench-save-" + std::to_string(getpid()));
    const std::string content(size_t{64} << 20, 'x');
    std::atomic<bool> stop{false};
    std::atomic<int> saves{0};
    std::thread saver([&] {
        while (!stop) {
            tavro::Payload p;
            p.json = {{"path", file.string()}, {"content", content}};
            Json answer = tavro::bench::call(app, "fs_write_file", std::move(p));
            if (!answer.is_null()) {
                std::fprintf(stderr, "fs_write_file: %s\n", answer.dump().c_str());
                std::exit(1);
            }
            ++saves;
        }
    });
    while (saves == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const Figures loaded = keystrokes(200);
    stop = true;
    saver.join();
    std::filesystem::remove(file);

    std::printf("keystroke to echo, native side: idle median %.1f us, p99 %.1f us\n",
                idle.median_us, idle.p99_us);
    std::printf(
        "keystroke to echo while 64 MiB saves run back to back: median %.1f us, p99 %.1f us (%d "
        "saves)\n",
        loaded.median_us, loaded.p99_us, saves.load());
    using tavro::bench::record;
    record({.id = "keystroke.native",
            .figure = "keystroke to echo, native side, median",
            .tavro = idle.median_us,
            .unit = "us"});
    record({.id = "keystroke.native_saves",
            .figure = "keystroke to echo, native side, while 64 MiB saves run, p99",
            .tavro = loaded.p99_us,
            .unit = "us"});
}
