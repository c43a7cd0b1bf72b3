#pragma once
// The loopback transport: the pages and the command bridge over HTTP and WebSocket on
// 127.0.0.1, for browser end-to-end tests and headless instances. Safe to leave on by mistake:
// loopback address only, a fresh random token required on every call (Authorization: Bearer)
// and as the first message of every page socket, Host and Origin checked, no CORS. Nothing
// from a caller without the token is kept: its request is answered and its connection closed
// before any body byte is read; heads and bodies have time limits, connections a cap.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "base/call.hpp"
#include "base/result.hpp"
#include "shell/router.hpp"

namespace tavro::shell {

struct LoopbackOptions {
    // What one page may have waiting for delivery before its event connection is closed.
    size_t queue_cap = size_t{64} << 20;
    // A connection must finish its request head (or a page socket send its token) this soon.
    std::chrono::milliseconds header_timeout{10'000};
    // A request body must arrive within this time of its head.
    std::chrono::milliseconds idle_timeout{30'000};
    // Connections open at once; at the cap the oldest one still sending its head is dropped.
    size_t max_connections = 256;
};

class LoopbackServer {
  public:
    // Listens on 127.0.0.1:`port` (0 picks a free port) on a thread of its own.
    static Result<std::unique_ptr<LoopbackServer>> start(Router& router, EventBus& bus,
                                                         uint16_t port,
                                                         LoopbackOptions options = {});
    ~LoopbackServer();  // closes every page connection and stops listening
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // The address of the main page with the token in its fragment, which never reaches a
    // server: http://127.0.0.1:<port>/#token=<token>
    std::string page_url() const;
    uint16_t port() const;

    struct Core;

  private:
    LoopbackServer(std::shared_ptr<Core> core, std::jthread thread);
    std::shared_ptr<Core> core_;
    std::jthread thread_;
};

}  // namespace tavro::shell
