#pragma once
// The model HTTP proxy commands: one request with the whole answer, one streamed to a channel,
// and a probe of a model server's model list.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "base/args.hpp"
#include "base/call.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "modules/net/policy.hpp"
#include "modules/net/proxy.hpp"
#include "modules/net/transfers.hpp"

namespace tavro::net {

struct HttpArgs {
    std::string url;
    std::string method;
    std::optional<std::map<std::string, std::string>> headers;
    std::optional<std::string> body;
    bool allow_private = false;
};

// The request of ai_http_request and ai_http_stream as the page sends it, in reading order.
struct RequestArgs {
    std::string url, method;
    std::optional<std::map<std::string, std::string>> headers;
    std::optional<Bytes> body;
    std::optional<bool> allow_private;
    void fields(auto& f) {
        f("url", url), f("method", method), f("headers", headers), f("body", body),
            f("allowPrivateNetwork", allow_private);
    }
    HttpArgs http() && {
        return HttpArgs{std::move(url), std::move(method), std::move(headers),
                        body ? std::optional<std::string>(std::move(body->data)) : std::nullopt,
                        allow_private.value_or(false)};
    }
};

struct RequestCallArgs : RequestArgs {
    std::optional<uint32_t> request_id;  // the page's name for it, for ai_http_request_cancel
    void fields(auto& f) { RequestArgs::fields(f), f("requestId", request_id); }
};

struct RequestCancelArgs {
    uint32_t request_id = 0;
    void fields(auto& f) { f("requestId", request_id); }
};

struct StreamArgs : RequestArgs {
    Channel on_event;
    void fields(auto& f) { RequestArgs::fields(f), f("onEvent", on_event); }
};

struct StreamCancelArgs {
    Channel on_event;
    void fields(auto& f) { f("onEvent", on_event); }
};

struct StreamAckArgs {
    Channel on_event;
    uint64_t bytes = 0;
    void fields(auto& f) { f("onEvent", on_event), f("bytes", bytes); }
};

struct PingArgs {
    std::string base_url;
    void fields(auto& f) { f("baseUrl", base_url); }
};

// What the commands take from the system; tests bring their own.
struct NetConfig {
    std::string ca_file;  // empty: the system's trusted certificates
    Resolver resolver = system_resolver();
    std::function<Environment()> proxy_env = proxy_environment;
    // The whole answer of ai_http_request is held in memory and sent as Base64 text.
    uint64_t request_body_limit = 16ull << 20;
    // ai_http_request ends when the whole exchange (redirects included) takes longer than
    // this, or when less than `low_speed_bytes` a second arrive for `low_speed_time` (a server
    // that went silent, before or after its head). Streams have their page to end them.
    std::chrono::milliseconds request_time_limit = std::chrono::minutes(2);
    uint32_t low_speed_bytes = 1;
    std::chrono::seconds low_speed_time = std::chrono::seconds(30);
    // A streamed body far beyond any model answer is a runaway server.
    uint64_t stream_body_limit = 256ull << 20;
    // How many streamed bytes may be on their way to the page before it acknowledges them
    // (ai_http_stream_ack): a page that falls behind holds the server back instead of piling
    // up the whole answer in the connection.
    uint64_t stream_window = 1ull << 20;
};

// Answers {status, headers, body}, the body as Base64 text. `page` is the calling page's
// connection (null without one): the request ends when it closes, and the page may cancel it
// by `request_id`.
Result<Json> ai_http_request(Transfers& transfers, const HttpArgs& args, const Connection* page,
                             std::optional<uint32_t> request_id, const NetConfig& config = {});

// Ends the calling page's request started with `request_id`; null either way.
Result<Json> ai_http_request_cancel(Transfers& transfers, const Connection* page,
                                    uint32_t request_id);

// Events on `on_event`: headers, chunk..., then end or error. `page` is the calling page's
// connection (null without one): the stream ends when it closes, and it may cancel the stream.
Result<Json> ai_http_stream(Transfers& transfers, const HttpArgs& args, const Channel& on_event,
                            const Connection* page, const NetConfig& config = {});

// Ends the calling page's stream whose events go to `on_event`; null either way.
Result<Json> ai_http_stream_cancel(Transfers& transfers, const Connection* page,
                                   const Channel& on_event);

// The calling page has consumed `bytes` of its stream on `on_event`; null either way.
Result<Json> ai_http_stream_ack(Transfers& transfers, const Connection* page,
                                const Channel& on_event, uint64_t bytes);

Result<Json> lm_ping(Transfers& transfers, const std::string& base_url,
                     const NetConfig& config = {});

}  // namespace tavro::net
