// Terminal throughput of the native side only: `cat` of a 256 MiB file through pty → reader →
// flusher → a channel sink that acknowledges at once (no page, no emulator), then the same through
// the in-window transport's event stream (framed into its socket, read and acknowledged by a
// thread standing in for the page), beside the same file read raw from a pseudo-terminal by a
// minimal reader in the same run; with the CPU seconds of this process for each. The end-to-end
// figure in a real window is bench/terminal_window.mjs.
#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <stdlib.h>
#include <sys/resource.h>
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
#include <thread>
#include <vector>

#include "lib/app.hpp"
#include "modules/pty/session.hpp"
#include "platform/process.hpp"
#include "pty_calls.hpp"
#include "results.hpp"
#include "shell/webview_transport.hpp"

using tavro::Json;

namespace {

// This is 268,435,456 bytes, which is not a multiple of the 80-byte line, so main writes 3,355,444
// lines and the file ends 64 bytes above it.
constexpr size_t kFileSize = size_t{256} << 20;

// User plus system time of all threads of this process, so the reader, flusher and page threads
// count but the cat child does not. Only the difference of two calls is meaningful.
double cpu_now() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The rate divides the bytes counted at the receiving end, not kFileSize, by wall time.
struct Figure {
    double bytes_per_s = 0;
    double cpu_s = 0;
};

Figure through_pipeline(const std::string& file) {
    tavro::App app(std::nullopt);
    auto page = std::make_shared<tavro::bench::TerminalPage>();
    const uint32_t pty = tavro::bench::open_terminal(app, page, 200, 50);
    {
        // The credit callback needs the id that open_terminal returned, so it is set only now,
        // under the lock because send_channel may already be reading it on another thread.
        std::lock_guard lock(page->mu);
        page->ack = tavro::bench::credit_back(app, pty);
    }
    const auto start = std::chrono::steady_clock::now();
    tavro::Payload input;
    input.raw = true;
    // With exec, cat replaces the shell, so the terminal exits when the file ends; otherwise the
    // shell would prompt again and the wait below would not finish. The "\r" is the Enter key.
    input.bytes = "exec cat " + file + "\r";
    const double cpu0 = cpu_now();
    tavro::bench::call(app, "pty_write", input, page, {{"x-pty-id", std::to_string(pty)}});
    std::unique_lock lock(page->mu);
    // Waiting releases the mutex so that send_channel can count output. The predicate also covers
    // an exit that came before the wait began.
    page->cv.wait(lock, [&] { return page->exited; });
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {page->received / secs, cpu_now() - cpu0};
}

// Reads a little-endian number: bytes 01 02 00 00 give 1 + 2 * 256 = 513. Without the unsigned
// char cast, a byte of 0x80 or more could sign-extend and set the higher bits.
uint32_t le32(const char* p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(static_cast<unsigned char>(p[i])) << (8 * i);
    return v;
}

// The page's end of an event stream: frames read from the socket, terminal output acknowledged
// as it arrives, until the exit message.
struct StreamPage {
    // Borrowed from the GIO stream, which must outlive run().
    int fd;
    std::function<void(size_t)> ack;
    // Written without a lock by the thread in run(); read it only after joining that thread.
    size_t received = 0;

    // A frame is a kind byte, a four-byte little-endian length and the body. Returns on the exit
    // message, and also on end of stream or a read error.
    void run() {
        std::string buf;
        std::vector<char> chunk(1 << 18);
        size_t at = 0;
        for (;;) {
            const ssize_t n = read(fd, chunk.data(), chunk.size());
            if (n <= 0) return;
            buf.append(chunk.data(), static_cast<size_t>(n));
            while (buf.size() - at >= 5) {
                const uint32_t len = le32(buf.data() + at + 1);
                // The frame is incomplete: with a length of 100 it needs 105 bytes, so if 60 are
                // here they stay in the buffer for the next read.
                if (buf.size() - at < 5 + size_t{len}) break;
                const char kind = buf[at];
                const std::string_view body(buf.data() + at + 5, len);
                at += 5 + len;
                // A binary body begins with its channel number; 1 is the onData channel given to
                // pty_open. Those four bytes are not output, so a body of 1004 bytes counts and
                // credits 1000.
                if (kind == 'B' && le32(body.data()) == 1) {
                    received += body.size() - 4;
                    ack(body.size() - 4);
                } else if (kind == 'T' && body.find("\"id\":2") != std::string_view::npos) {
                    // Channel 2 is onExit, so no more output is expected.
                    return;
                }
            }
            // Consumed frames are dropped once per read, not once per frame, and only here because
            // `body` points into this buffer.
            buf.erase(0, at);
            at = 0;
        }
    }
};

Figure through_stream(const std::string& file) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // The default GLib context runs on its own thread, since this one blocks in call() and join().
    std::thread main_loop([loop] { g_main_loop_run(loop); });
    Figure figure;
    {
        // The inner scope destroys the app and the connection while the main loop is still
        // running.
        tavro::App app(std::nullopt);
        auto opened = tavro::shell::StreamConnection::open("main");
        if (!opened) {
            std::fprintf(stderr, "event stream: %s\n", opened.error().c_str());
            // std::exit does not unwind the stack, so the still joinable main_loop thread is not
            // destroyed here, which would call std::terminate.
            std::exit(1);
        }
        auto [conn, stream] = std::move(*opened);
        Json id = tavro::bench::call(
            app, "pty_open",
            [] {
                tavro::Payload open;
                open.json = {{"cols", 200},
                             {"rows", 50},
                             {"shell", "/bin/sh"},
                             {"onData", "__TAVRO_CHANNEL__:1"},
                             {"onExit", "__TAVRO_CHANNEL__:2"}};
                return open;
            }(),
            conn);
        const auto pty = id.get<uint32_t>();
        StreamPage page{g_unix_input_stream_get_fd(G_UNIX_INPUT_STREAM(stream)),
                        tavro::bench::credit_back(app, pty)};
        const auto start = std::chrono::steady_clock::now();
        const double cpu0 = cpu_now();
        std::thread reader([&page] { page.run(); });
        tavro::Payload input;
        input.raw = true;
        input.bytes = "exec cat " + file + "\r";
        tavro::bench::call(app, "pty_write", input, conn, {{"x-pty-id", std::to_string(pty)}});
        // The reader ends at the exit message; joining it also makes page.received readable
        // without a lock.
        reader.join();
        const double secs =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        figure = {page.received / secs, cpu_now() - cpu0};
        conn->close();
        g_object_unref(stream);
    }
    g_main_loop_quit(loop);
    // The loop may be released only after the thread running it has returned.
    main_loop.join();
    g_main_loop_unref(loop);
    return figure;
}

// The baseline: cat runs directly on the terminal, without a shell, and the bytes are only
// counted.
Figure raw_pty(const std::string& file) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The slave side cannot be opened until the master has been granted and unlocked.
    grantpt(master);
    unlockpt(master);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    tavro::platform::SpawnOptions o;
    o.program = "/bin/cat";
    o.args = {"cat", file};
    o.terminal_fd = slave;
    // The clock starts before the spawn, so starting cat is part of this figure.
    const auto start = std::chrono::steady_clock::now();
    const double cpu0 = cpu_now();
    auto child = tavro::platform::spawn(std::move(o));
    // This must follow the spawn, which needs the descriptor. Kept open, it would hold the slave
    // side alive, and the read loop would block after cat exits instead of getting EIO.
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
    return {total / secs, cpu_now() - cpu0};
}

}  // namespace

int main() {
    // Printable text in lines, as terminal output usually is.
    const auto file =
        std::filesystem::temp_directory_path() / ("tavro-bench-" + std::to_string(getpid()));
    {
        // A fixed seed gives the same text in each run. The enclosing scope flushes and closes the
        // file before cat reads it.
        std::mt19937 rng(7);
        std::string line(79, ' ');
        std::ofstream out(file, std::ios::binary);
        for (size_t written = 0; written < kFileSize; written += 80) {
            // Codes 33 to 122, '!' to 'z': no spaces or control characters that a terminal could
            // act on.
            for (auto& ch : line) ch = static_cast<char>('!' + rng() % 90);
            out << line << '\n';
        }
    }
    const Figure raw = raw_pty(file.string());
    const Figure pipeline = through_pipeline(file.string());
    const Figure stream = through_stream(file.string());
    std::filesystem::remove(file);
    std::printf(
        "terminal throughput, native side only (256 MiB cat, credit back at once): pipeline %.1f "
        "MiB/s (%.2f CPU-s), raw pty read %.1f MiB/s (%.2f CPU-s), ratio %.2f\n",
        pipeline.bytes_per_s / (1 << 20), pipeline.cpu_s, raw.bytes_per_s / (1 << 20), raw.cpu_s,
        pipeline.bytes_per_s / raw.bytes_per_s);
    std::printf(
        "  through the in-window event stream (framed, read by a page thread): %.1f MiB/s "
        "(%.2f CPU-s)\n",
        stream.bytes_per_s / (1 << 20), stream.cpu_s);
    using tavro::bench::record;
    using tavro::bench::Reference;
    // Both records share this reference and set no ratio of their own, so the table divides the
    // two figures.
    const Reference raw_ref{.name = "raw pty read", .value = raw.bytes_per_s / (1 << 20)};
    // The braces build a tavro::bench::Figure, not the local Figure above.
    record({.id = "terminal.native",
            .figure = "terminal throughput, native side (256 MiB cat)",
            .tavro = pipeline.bytes_per_s / (1 << 20),
            .unit = "MiB/s",
            .ref = raw_ref});
    record({.id = "terminal.stream",
            .figure = "terminal throughput, through the in-window event stream",
            .tavro = stream.bytes_per_s / (1 << 20),
            .unit = "MiB/s",
            .ref = raw_ref});
}
