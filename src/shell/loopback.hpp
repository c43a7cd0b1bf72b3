#pragma once
// The loopback transport: the pages and the command bridge over HTTP and WebSocket on
// 127.0.0.1, for browser end-to-end tests and headless instances. Safe to leave on by mistake:
// loopback address only, a fresh random token required on every request and socket, Host and
// Origin checked, no CORS.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "base/call.hpp"
#include "base/result.hpp"
#include "shell/router.hpp"

namespace tavro::shell {

class LoopbackServer {
  public:
    // What one page may have waiting for delivery before its event connection is closed.
    static constexpr size_t kDefaultQueueCap = size_t{64} << 20;

    // Listens on 127.0.0.1:`port` (0 picks a free port) on a thread of its own.
    static Result<std::unique_ptr<LoopbackServer>> start(Router& router, EventBus& bus,
                                                         uint16_t port,
                                                         size_t queue_cap = kDefaultQueueCap);
    ~LoopbackServer();  // closes every page connection and stops listening
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // The address of the main page with the token: http://127.0.0.1:<port>/?token=<token>
    std::string page_url() const;
    uint16_t port() const;

    struct Core;

  private:
    LoopbackServer(std::shared_ptr<Core> core, std::jthread thread);
    std::shared_ptr<Core> core_;
    std::jthread thread_;
};

}  // namespace tavro::shell
