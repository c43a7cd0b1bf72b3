// Model access: the HTTP proxy commands under the outbound request policy.
#include "lib/app.hpp"
#include "lib/commands/register.hpp"
#include "modules/net/commands.hpp"

namespace tavro {
namespace {

Result<net::HttpArgs> read_http_args(const Args& a) {
    TAVRO_TRY(url, a.str("url"));
    TAVRO_TRY(method, a.str("method"));
    TAVRO_TRY(headers, a.opt_map("headers"));
    TAVRO_TRY(body, a.opt_bytes("body"));
    TAVRO_TRY(allow_private, a.opt_bool("allowPrivateNetwork"));
    return net::HttpArgs{std::move(url), std::move(method), std::move(headers), std::move(body),
                         allow_private.value_or(false)};
}

}  // namespace

void register_net_commands(Dispatcher& d) {
    d.add("ai_http_request", Mode::Async, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(args, read_http_args(a));
        return net::ai_http_request(app.net_transfers, args);
    });
    d.add("ai_http_stream", Mode::Async, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(args, read_http_args(a));
        TAVRO_TRY(on_event, a.channel("onEvent"));
        return net::ai_http_stream(app.net_transfers, args, on_event, a.call().connection.get());
    });
    // The page's way to end a stream it no longer reads (an aborted fetch).
    d.add("ai_http_stream_cancel", Mode::Sync, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(on_event, a.channel("onEvent"));
        return net::ai_http_stream_cancel(app.net_transfers, a.call().connection.get(), on_event);
    });
    d.add("lm_ping", Mode::Async, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(base_url, a.str("baseUrl"));
        return net::lm_ping(app.net_transfers, base_url);
    });
}

}  // namespace tavro
