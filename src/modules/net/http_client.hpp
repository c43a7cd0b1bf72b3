#pragma once
// One HTTP exchange over libcurl under the request policy: the parsed URL handed over as is,
// connections only to the addresses that passed the policy, redirects followed here (each hop
// checked, credentials dropped when the origin changes), bodies delivered piece by piece with
// pause (credit) and cancel, and caps on the response head and body.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "modules/net/policy.hpp"
#include "modules/net/proxy.hpp"

namespace tavro::net {

struct ResponseHead {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // in order, as received
};

enum class Flow {
    Next,   // the piece is taken
    Pause,  // keep the piece and offer it again after TransferControl::wake
    Stop,   // end the exchange quietly
};

// Receives the final response of one exchange, on the exchange's own thread.
class ResponseSink {
  public:
    virtual ~ResponseSink() = default;
    virtual void on_head(const ResponseHead& head) = 0;
    // One body piece as the connection delivered it.
    virtual Flow on_chunk(std::string_view bytes) = 0;
    // Polled while the exchange waits on the network; false ends it quietly (page gone).
    virtual bool wanted() { return true; }
};

// Shared between an exchange and other threads: cancel it, or wake it when a paused sink may
// take more (credit arrived). Both are prompt: the exchange's wait is interrupted.
class TransferControl {
  public:
    void cancel();
    void wake();
    bool cancelled() const { return cancelled_.load(); }

    // Used by the exchange.
    void attach(void* multi);
    void detach();
    bool take_wake() { return woken_.exchange(false); }

  private:
    void interrupt();
    std::mutex mu_;
    void* multi_ = nullptr;
    std::atomic<bool> cancelled_{false}, woken_{false};
};

struct ClientOptions {
    std::chrono::milliseconds connect_timeout{10'000};
    // The whole exchange, every hop and the body included (none: no limit); an exchange that
    // only reads the head ends with it.
    std::optional<std::chrono::milliseconds> total_timeout;
    // Ends a hop once fewer than `low_speed_bytes` a second have moved for `low_speed_time`
    // (none: no limit). A transfer paused for credit is not judged.
    uint32_t low_speed_bytes = 0;
    std::optional<std::chrono::seconds> low_speed_time;
    bool follow_redirects = true;
    // Which redirects are followed (with `allow_private`): the model requests' rule unless the
    // caller brings its own.
    std::function<RedirectAction(bool, const Url&, const std::vector<Url>&)> redirect_policy =
        ai_redirect_policy;
    bool allow_private = false;
    // False: the exchange ends once the head has arrived.
    bool read_body = true;
    uint64_t body_limit = UINT64_MAX;
    // Trusted certificates: empty for the system's set.
    std::string ca_file;
    Environment proxy_env;
    Resolver resolver;
};

enum class Outcome {
    Complete,   // the body ended (or only the head was asked for)
    Stopped,    // the sink stopped it or was no longer wanted
    Cancelled,  // TransferControl::cancel
};

inline constexpr uint64_t kMaxHeadBytes = 256 * 1024;

// Performs `request` against `pinned` (the addresses of its host that passed the policy).
// Errors are the texts the page sees: "builder error for url (U)", "error sending request for
// url (U)", "error following redirect for url (U)", "error decoding response body", and the
// body limit's text.
Result<Outcome> perform(Request request, std::vector<IpAddr> pinned, const ClientOptions& options,
                        ResponseSink& sink, TransferControl& control);

std::string body_limit_text(uint64_t limit);

}  // namespace tavro::net
