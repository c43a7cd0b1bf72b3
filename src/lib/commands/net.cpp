// Model access: the HTTP proxy commands under the outbound request policy.
#include "lib/app.hpp"
#include "lib/commands/register.hpp"
#include "modules/net/commands.hpp"

namespace tavro {
namespace {

// The request of ai_http_request and ai_http_stream, in reading order.
struct RequestArgs {
    std::string url, method;
    std::optional<std::map<std::string, std::string>> headers;
    std::optional<Bytes> body;
    std::optional<bool> allow_private;
    void fields(auto& f) {
        f("url", url), f("method", method), f("headers", headers), f("body", body),
            f("allowPrivateNetwork", allow_private);
    }
    net::HttpArgs http() && {
        return net::HttpArgs{
            std::move(url), std::move(method), std::move(headers),
            body ? std::optional<std::string>(std::move(body->data)) : std::nullopt,
            allow_private.value_or(false)};
    }
};

struct CallArgs : RequestArgs {
    std::optional<uint32_t> request_id;  // the page's name for it, for ai_http_request_cancel
    void fields(auto& f) { RequestArgs::fields(f), f("requestId", request_id); }
};

struct CancelRequestArgs {
    uint32_t request_id = 0;
    void fields(auto& f) { f("requestId", request_id); }
};

struct StreamArgs : RequestArgs {
    Channel on_event;
    void fields(auto& f) { RequestArgs::fields(f), f("onEvent", on_event); }
};

struct CancelArgs {
    Channel on_event;
    void fields(auto& f) { f("onEvent", on_event); }
};

struct PingArgs {
    std::string base_url;
    void fields(auto& f) { f("baseUrl", base_url); }
};

}  // namespace

void register_net_commands(Dispatcher& d) {
    d.add("ai_http_request", Mode::Async, [](App& app, const Args& args) -> Result<Json> {
        auto a = TRY(args.read<CallArgs>());
        const auto id = a.request_id;
        return net::ai_http_request(app.net_transfers, std::move(a).http(), args.connection().get(),
                                    id, app.net_config);
    });
    // The page's way to end a request it no longer waits for.
    d.add("ai_http_request_cancel", Mode::Sync, [](App& app, const Args& args) -> Result<Json> {
        auto a = TRY(args.read<CancelRequestArgs>());
        return net::ai_http_request_cancel(app.net_transfers, args.connection().get(),
                                           a.request_id);
    });
    d.add("ai_http_stream", Mode::Async, [](App& app, const Args& args) -> Result<Json> {
        auto a = TRY(args.read<StreamArgs>());
        const Channel on_event = a.on_event;
        return net::ai_http_stream(app.net_transfers, std::move(a).http(), on_event,
                                   args.connection().get(), app.net_config);
    });
    // The page's way to end a stream it no longer reads (an aborted fetch).
    d.add("ai_http_stream_cancel", Mode::Sync, [](App& app, const Args& args) -> Result<Json> {
        auto a = TRY(args.read<CancelArgs>());
        return net::ai_http_stream_cancel(app.net_transfers, args.connection().get(), a.on_event);
    });
    d.add("lm_ping", Mode::Async, [](App& app, PingArgs a) -> Result<Json> {
        return net::lm_ping(app.net_transfers, a.base_url, app.net_config);
    });
}

}  // namespace tavro
