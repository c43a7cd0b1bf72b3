#pragma once
// Model requests in flight. A page can cancel the streams it started; the app cancels every
// transfer when it exits, so no pool thread waits on a server that never answers.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

#include "modules/net/http_client.hpp"

namespace tavro::net {

// Credit for a stream to the page: how many bytes may be sent and not yet acknowledged.
// Without a window every piece goes at once. With one, a piece waits (the transfer pauses and
// the server's sends block on the full connection) until the page has acknowledged enough;
// a piece is always let through when nothing is outstanding, whatever its size.
class StreamCredit {
  public:
    explicit StreamCredit(std::optional<uint64_t> window = std::nullopt) : window_(window) {}
    bool try_take(uint64_t bytes);
    // The page has consumed `bytes`; a paused transfer is woken.
    void grant(uint64_t bytes);
    void set_waker(std::function<void()> wake);

  private:
    std::mutex mu_;
    std::optional<uint64_t> window_;
    uint64_t outstanding_ = 0;
    std::function<void()> wake_;
};

class Transfers {
  public:
    // A stream is named by the page's connection and the channel its events go to, a request
    // by the page and the number the page gave it; a transfer without a page (`page` null) is
    // reachable only through cancel_all.
    struct Entry {
        const void* page = nullptr;
        uint32_t channel = 0;
        std::shared_ptr<TransferControl> control;
        std::shared_ptr<StreamCredit> credit;
        std::optional<uint32_t> request;  // set for a request, never for a stream
    };

    // Keeps the transfer registered while it lives.
    class Lease {
      public:
        Lease(Transfers* owner, std::list<Entry>::iterator it) : owner_(owner), it_(it) {}
        Lease(Lease&& o) noexcept : owner_(o.owner_), it_(o.it_) { o.owner_ = nullptr; }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Lease& operator=(Lease&&) = delete;
        ~Lease();

      private:
        Transfers* owner_;
        std::list<Entry>::iterator it_;
    };

    // After cancel_all the control comes back already cancelled.
    Lease add(Entry entry);
    // True when the page had such a stream.
    bool cancel(const void* page, uint32_t channel);
    // True when the page had such a request. A cancel can overtake its request (they travel
    // apart): one that finds nothing is kept for a few seconds and meets the request in add.
    bool cancel_request(const void* page, uint32_t request);
    // Credit from the page for one of its streams.
    bool grant(const void* page, uint32_t channel, uint64_t bytes);
    void cancel_all();

  private:
    struct EarlyCancel {
        const void* page;
        uint32_t request;
        std::chrono::steady_clock::time_point until;
    };
    std::mutex mu_;
    bool closed_ = false;
    std::list<Entry> entries_;
    std::deque<EarlyCancel> early_;
};

}  // namespace tavro::net
