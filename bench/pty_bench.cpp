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

using tavro::Json;

namespace {

constexpr size_t kFileSize = size_t{256} << 20;

// A page that only counts what reaches it, and gives the credit back at once.
class CountingPage : public tavro::Connection {
  public:
    const std::string& label() const override { return label_; }
    bool send_channel(uint32_t id, tavro::ChannelMessage m) override {
        std::function<void(size_t)> credit;
        {
            std::lock_guard lock(mu);
            credit = ack;
        }
        if (auto* bytes = std::get_if<std::string>(&m); bytes && credit) credit(bytes->size());
        std::lock_guard lock(mu);
        if (auto* bytes = std::get_if<std::string>(&m)) {
            received += bytes->size();
        } else {
            exited = true;
            cv.notify_all();
        }
        return true;
    }
    void send_event(const std::string&, const Json&) override {}
    bool closed() const override { return false; }
    std::mutex mu;
    std::condition_variable cv;
    size_t received = 0;
    bool exited = false;
    std::function<void(size_t)> ack;
    std::string label_ = "main";
};

Json call(tavro::App& app, const std::string& name, tavro::Payload payload,
          std::shared_ptr<tavro::Connection> conn,
          std::map<std::string, std::string> headers = {}) {
    std::promise<Json> done;
    auto future = done.get_future();
    auto c = std::make_shared<tavro::Call>();
    c->name = name;
    c->payload = std::move(payload);
    c->headers = std::move(headers);
    c->connection = std::move(conn);
    c->reply = std::make_shared<tavro::Reply>(
        [&done](bool, std::string text) { done.set_value(Json::parse(text)); });
    app.dispatcher.dispatch(std::move(c));
    return future.get();
}

double through_pipeline(const std::string& file) {
    tavro::App app(std::nullopt);
    auto page = std::make_shared<CountingPage>();
    tavro::Payload open;
    open.json = {{"cols", 200},
                 {"rows", 50},
                 {"shell", "/bin/sh"},
                 {"onData", "__TAVRO_CHANNEL__:1"},
                 {"onExit", "__TAVRO_CHANNEL__:2"}};
    Json id = call(app, "pty_open", open, page);
    if (!id.is_number()) {
        std::fprintf(stderr, "pty_open: %s\n", id.dump().c_str());
        std::exit(1);
    }
    {
        std::lock_guard lock(page->mu);
        page->ack = [&app, pty = id.get<uint32_t>()](size_t n) {
            if (auto session = app.pty.find(pty)) session->ack(n);
        };
    }
    const auto start = std::chrono::steady_clock::now();
    tavro::Payload input;
    input.raw = true;
    input.bytes = "exec cat " + file + "\r";
    call(app, "pty_write", input, page, {{"x-pty-id", std::to_string(id.get<uint32_t>())}});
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
