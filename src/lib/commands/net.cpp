// Model access: the HTTP proxy commands under the outbound request policy.
#include "lib/app.hpp"
#include "lib/commands/register.hpp"
#include "modules/net/commands.hpp"

namespace tavro {
namespace {

// The proxy's commands work with the transfers and the policy's settings, and tie each
// request to the calling page: it ends when the page goes, and only that page may cancel it.

Result<Json> http_request(App& app, net::RequestCallArgs a, const Args& call) {
    const auto id = a.request_id;
    return net::ai_http_request(app.net_transfers, std::move(a).http(), call.connection().get(), id,
                                app.net_config);
}

Result<Json> http_request_cancel(App& app, net::RequestCancelArgs a, const Args& call) {
    return net::ai_http_request_cancel(app.net_transfers, call.connection().get(), a.request_id);
}

Result<Json> http_stream(App& app, net::StreamArgs a, const Args& call) {
    const Channel on_event = a.on_event;
    return net::ai_http_stream(app.net_transfers, std::move(a).http(), on_event,
                               call.connection().get(), app.net_config);
}

Result<Json> http_stream_cancel(App& app, net::StreamCancelArgs a, const Args& call) {
    return net::ai_http_stream_cancel(app.net_transfers, call.connection().get(), a.on_event);
}

Result<Json> http_stream_ack(App& app, net::StreamAckArgs a, const Args& call) {
    return net::ai_http_stream_ack(app.net_transfers, call.connection().get(), a.on_event, a.bytes);
}

}  // namespace

void register_net_commands(Dispatcher& d) {
    d.add("ai_http_request", Mode::Async, http_request);
    // The page's way to end a request it no longer waits for.
    d.add("ai_http_request_cancel", Mode::Sync, http_request_cancel);
    d.add("ai_http_stream", Mode::Async, http_stream);
    // The page's way to end a stream it no longer reads (an aborted fetch).
    d.add("ai_http_stream_cancel", Mode::Sync, http_stream_cancel);
    // The page's credit for a stream: the bytes it has read since its last acknowledgement.
    d.add("ai_http_stream_ack", Mode::Sync, http_stream_ack);
    // The probe works with the transfers and the policy's settings.
    d.add("lm_ping", Mode::Async, [](App& app, net::PingArgs a) -> Result<Json> {
        return net::lm_ping(app.net_transfers, a.base_url, app.net_config);
    });
}

}  // namespace tavro
