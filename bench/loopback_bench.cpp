// Round-trip latency of a trivial command over the loopback transport (HTTP on 127.0.0.1,
// one connection per call, as the server closes each after its answer), measured from a plain
// socket client: median and p99; then the cost of a public page file, and the calls' latency
// while four clients without the token fetch the largest file in a loop.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "config/asset_table.hpp"

#include "lib/app.hpp"
#include "results.hpp"
#include "shell/loopback.hpp"
#include "shell/router.hpp"

namespace {

// Opens a new connection to the server on this machine and returns its descriptor, which the
// caller owns and has to close. A failed connect gives -1.
int connect_to(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Port and address go into the structure in network byte order: port 8080 is 0x1F90 and is
    // stored as the bytes 1F 90.
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
    int one = 1;
    // Turns off Nagle's algorithm, so a small request is not held back and the delay counted as
    // the server's.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Sends one request and reads one response with a Content-Length body.
bool round_trip(int fd, const std::string& request) {
    // A partial write counts as a failure and is not continued.
    if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
        return false;
    std::string buf;
    // 256 KiB is large for a stack, hence static; thread_local gives each fetching thread a buffer
    // of its own.
    static thread_local char tmp[1 << 18];
    // npos means the end of the headers has not been seen; after that it is the full length of the
    // response in bytes.
    size_t need = std::string::npos;
    while (true) {
        ssize_t n = read(fd, tmp, sizeof tmp);
        // An end of stream before the whole response is in counts as a failure, just like an
        // error.
        if (n <= 0) return false;
        buf.append(tmp, static_cast<size_t>(n));
        if (need == std::string::npos) {
            auto end = buf.find("\r\n\r\n");
            // The blank line may be split over two reads, so the search is repeated on all that
            // has been gathered.
            if (end == std::string::npos) continue;
            auto cl = buf.find("Content-Length: ");
            if (cl == std::string::npos) cl = buf.find("content-length: ");
            // 16 is the length of "Content-Length: ", and stoul stops at the carriage return after
            // the digits. Without the header the body is taken as empty. With the blank line at
            // offset 100 and a length of 2, need becomes 100 + 4 + 2 = 106.
            size_t len = cl == std::string::npos ? 0 : std::stoul(buf.substr(cl + 16));
            need = end + 4 + len;
        }
        if (buf.size() >= need) return true;
    }
}

}  // namespace

int main() {
    tavro::App app(std::string("/tmp"));
    tavro::shell::Router router(app.dispatcher.sink());
    // Declared after app and router, so it is destroyed before them. The port in use is read back
    // through port() below.
    auto server = tavro::shell::LoopbackServer::start(router, app.events, 0);
    if (!server) {
        std::fprintf(stderr, "loopback: %s\n", server.error().c_str());
        return 1;
    }
    const std::string url = (*server)->page_url();
    // Takes everything after "token=" (6 characters), so the token has to be the last part of the
    // URL.
    const std::string token = url.substr(url.find("token=") + 6);
    const uint16_t port = (*server)->port();
    const std::string request =
        "POST /ipc/get_launch_dir HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
        "\r\nAuthorization: Bearer " + token +
        "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
    // One call per connection: the server closes each after its answer, as a browser sees it.
    auto call = [&] {
        int fd = connect_to(port);
        if (fd < 0) return false;
        const bool ok = round_trip(fd, request);
        close(fd);
        return ok;
    };
    // Runs once() n times and returns the times in ascending order, so callers can index
    // percentiles directly. A single failure gives an empty list, which callers must check before
    // indexing. Connecting and closing are part of each time.
    auto timed = [](int n, auto&& once) {
        std::vector<double> us;
        for (int i = 0; i < n; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            if (!once()) return std::vector<double>{};
            us.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                    .count());
        }
        std::sort(us.begin(), us.end());
        return us;
    };
    for (int i = 0; i < 500; ++i) call();  // warm-up
    const int n = 5000;
    auto us = timed(n, call);
    if (us.empty()) return 1;
    std::printf(
        "loopback round trip (get_launch_dir, connection per call): median %.1f us, p99 %.1f us\n",
        us[n / 2], us[n * 99 / 100]);
    using tavro::bench::record;
    record({.id = "loopback.median",
            .figure = "loopback round trip, median",
            .tavro = us[n / 2],
            .unit = "us"});
    record({.id = "loopback.p99",
            .figure = "loopback round trip, p99",
            .tavro = us[n * 99 / 100],
            .unit = "us"});

    std::string largest = "/";
    size_t size = 0;
    // The strict comparison keeps the first of equally large files; with an empty table the path
    // stays "/".
    for (const auto& e : tavro::config::embedded_assets().assets) {
        if (e.size > size) largest = std::string(e.key), size = e.size;
    }
    // Returns a closure with its own copy of the path, since it outlives the argument; the port is
    // still taken by reference.
    auto get = [&](const std::string& path) {
        return [&, path] {
            int fd = connect_to(port);
            if (fd < 0) return false;
            const bool ok = round_trip(fd, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                               std::to_string(port) + "\r\n\r\n");
            close(fd);
            return ok;
        };
    };
    auto root = timed(500, get("/"));
    auto big = timed(500, get(largest));
    if (root.empty() || big.empty()) return 1;
    // Index 250 of 500 sorted samples is the median, and dividing by 1000 turns microseconds into
    // milliseconds.
    std::printf("public page GET (no token): / median %.2f ms; %s (%zu KiB) median %.2f ms\n",
                root[250] / 1000, largest.c_str(), size >> 10, big[250] / 1000);
    record({.id = "loopback.page",
            .figure = "public page GET of the largest file, median",
            .tavro = big[250] / 1000,
            .unit = "ms",
            .note = largest + " (" + std::to_string(size >> 10) + " KiB)"});

    std::atomic<bool> stop{false};
    std::atomic<long> fetched{0};
    std::vector<std::thread> flood;
    for (int i = 0; i < 4; ++i) {
        // Each thread carries its own copy of the closure and fetches until told to stop. Failed
        // fetches are not counted and do not end the loop.
        flood.emplace_back([&, fetch = get(largest)] {
            while (!stop) {
                if (fetch()) ++fetched;
            }
        });
    }
    // At most 1,000 calls or about 10 s: a slow server must still end the run.
    std::vector<double> loaded;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (loaded.size() < 1000 && std::chrono::steady_clock::now() < until) {
        // One call at a time, so the deadline is looked at between calls. A failure ends the
        // sampling but keeps what was gathered.
        auto one = timed(1, call);
        if (one.empty()) break;
        loaded.push_back(one.front());
    }
    std::sort(loaded.begin(), loaded.end());
    const size_t m = loaded.size();
    // The threads are joined before the check for an empty list can return: destroying a
    // std::thread that is still joinable ends the program.
    stop = true;
    for (auto& t : flood) t.join();
    if (loaded.empty()) return 1;
    // The sample count varies here, so the indices come from m: 1,000 samples use 500 and 990, and
    // a single one uses 0 for both.
    std::printf(
        "round trip while 4 clients fetch %s in a loop: median %.1f us, p99 %.1f us (%ld "
        "fetches)\n",
        largest.c_str(), loaded[m / 2], loaded[m * 99 / 100], fetched.load());
    record({.id = "loopback.loaded_p99",
            .figure = "loopback round trip while 4 clients fetch pages, p99",
            .tavro = loaded[m * 99 / 100],
            .unit = "us"});
}
