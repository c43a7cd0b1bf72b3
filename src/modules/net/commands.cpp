/*
 * Runs the page's model HTTP calls. The three that send a request check the URL, resolve its host
 * to permitted addresses and build the request before registering a transfer, so a refused call
 * never enters Transfers. They then block in perform() with a sink: a collector for a whole answer
 * or a bare status, a channel writer for a stream. The cancel and ack commands come in separately
 * and find the running transfer through Transfers, by page plus request id or channel id.
 */
#include "modules/net/commands.hpp"

#include <chrono>
#include <memory>

#include "base/base64.hpp"
#include "base/text.hpp"
#include "modules/net/http_client.hpp"

namespace tavro::net {
namespace {

// Sets only what the commands share; limits, timeouts and redirect handling are each caller's to
// add. An empty proxy_env gives an empty Environment, since calling an empty std::function would
// throw.
ClientOptions client_options(const NetConfig& config, bool allow_private) {
    ClientOptions o;
    o.allow_private = allow_private;
    o.ca_file = config.ca_file;
    o.proxy_env = config.proxy_env ? config.proxy_env() : Environment{};
    o.resolver = config.resolver;
    return o;
}

class BodyCollector : public ResponseSink {
  public:
    explicit BodyCollector(const Connection* page = nullptr) : page_(page) {}
    void on_head(const ResponseHead& h) override { head = h; }
    Flow on_chunk(std::string_view bytes) override {
        body.append(bytes);
        return Flow::Next;
    }
    // With no page there is nobody whose leaving could end the transfer, so null counts as wanted.
    bool wanted() override { return !page_ || !page_->closed(); }
    ResponseHead head;
    std::string body;

  private:
    const Connection* page_;
};

// Holds references to the channel and the credit, so both must outlive the perform() call that
// uses this sink.
class ChannelSink : public ResponseSink {
  public:
    ChannelSink(const Channel& channel, const Connection* page, StreamCredit& credit)
        : channel_(channel), page_(page), credit_(credit) {}

    void on_head(const ResponseHead& h) override {
        // A page that cannot take the head will not take a chunk either; that ends it.
        (void)channel_.send(Json{{"kind", "headers"},
                                 {"status", h.status},
                                 {"headers", response_header_pairs(h.headers)}});
    }
    Flow on_chunk(std::string_view bytes) override {
        // Credit is taken for the whole piece before anything is sent. After a Pause curl delivers
        // the same bytes again, so a piece is neither lost nor sent twice.
        if (!credit_.try_take(bytes.size())) return Flow::Pause;
        // A body piece travels as the channel's raw bytes, between the JSON events.
        return channel_.send(std::string(bytes)) ? Flow::Next : Flow::Stop;
    }
    bool wanted() override { return !page_ || !page_->closed(); }

  private:
    const Channel& channel_;
    const Connection* page_;
    StreamCredit& credit_;
};

}  // namespace

Result<Json> ai_http_request(Transfers& transfers, const HttpArgs& args, const Connection* page,
                             std::optional<uint32_t> request_id, const NetConfig& config) {
    auto url = TRY(check_ai_url(args.url));
    auto addrs = TRY(resolve_allowed_addrs(url.host, args.allow_private, config.resolver));
    auto request = TRY(build_ai_request(args.method, url, args.headers, args.body));
    auto control = std::make_shared<TransferControl>();
    // The request id is registered only together with a page, because ai_http_request_cancel looks
    // it up by both.
    auto lease = transfers.add({page, 0, control, nullptr, page ? request_id : std::nullopt});
    ClientOptions options = client_options(config, args.allow_private);
    options.body_limit = config.request_body_limit;
    options.total_timeout = config.request_time_limit;
    options.low_speed_bytes = config.low_speed_bytes;
    options.low_speed_time = config.low_speed_time;
    BodyCollector sink(page);
    auto outcome = perform(std::move(request), std::move(addrs), options, sink, *control);
    if (!outcome) return outcome.take_error();
    // Stopped: the page went away, and nobody waits for the answer.
    if (*outcome != Outcome::Complete) return fail("request cancelled");
    // Base64, not a JSON array of numbers: a few bytes of text per three body bytes, where an
    // array costs a JSON value per byte on both sides.
    std::string body = base64::encode(sink.body);
    sink.body = std::string();
    return Json{{"status", sink.head.status},
                {"headers", response_header_pairs(sink.head.headers)},
                {"body", std::move(body)}};
}

Result<Json> ai_http_request_cancel(Transfers& transfers, const Connection* page,
                                    uint32_t request_id) {
    if (page) transfers.cancel_request(page, request_id);
    return Json(nullptr);
}

Result<Json> ai_http_stream(Transfers& transfers, const HttpArgs& args, const Channel& on_event,
                            const Connection* page, const NetConfig& config) {
    auto error_event = [&](const std::string& text) {
        (void)on_event.send(Json{{"kind", "error"}, {"message", text}});
    };
    auto url = check_ai_url(args.url);
    if (!url) {
        error_event(url.error());
        return url.take_error();
    }
    auto addrs = resolve_allowed_addrs(url->host, args.allow_private, config.resolver);
    if (!addrs) {
        error_event(addrs.error());
        return addrs.take_error();
    }
    // A request that cannot be built fails the call without an error event, unlike a refused URL
    // or address; the "builder error" test after perform() keeps to the same split.
    auto request = TRY(build_ai_request(args.method, *url, args.headers, args.body));

    auto control = std::make_shared<TransferControl>();
    // Paced: past the window the transfer waits for the page's acknowledgements.
    auto credit = std::make_shared<StreamCredit>(config.stream_window);
    // The weak pointer keeps the credit from prolonging the control's life: a late grant finds
    // nothing to wake. The waker is set before the transfer is registered, so the first
    // acknowledgement already finds it.
    credit->set_waker([weak = std::weak_ptr<TransferControl>(control)] {
        if (auto c = weak.lock()) c->wake();
    });
    auto lease = transfers.add({page, on_event.id(), control, credit, std::nullopt});
    ClientOptions options = client_options(config, args.allow_private);
    // No time or low-speed limit is set here: a stream waiting for credit may rightly move no
    // bytes for a long while.
    options.body_limit = config.stream_body_limit;
    ChannelSink sink(on_event, page, *credit);
    auto outcome = perform(std::move(request), std::move(*addrs), options, sink, *control);
    if (!outcome) {
        if (!outcome.error().starts_with("builder error")) error_event(outcome.error());
        return outcome.take_error();
    }
    // A stopped or cancelled stream gets no end event, though the call still answers null.
    if (*outcome == Outcome::Complete) (void)on_event.send(Json{{"kind", "end"}});
    return Json(nullptr);
}

Result<Json> ai_http_stream_cancel(Transfers& transfers, const Connection* page,
                                   const Channel& on_event) {
    if (page) transfers.cancel(page, on_event.id());
    return Json(nullptr);
}

Result<Json> ai_http_stream_ack(Transfers& transfers, const Connection* page,
                                const Channel& on_event, uint64_t bytes) {
    if (page) transfers.grant(page, on_event.id(), bytes);
    return Json(nullptr);
}

Result<Json> lm_ping(Transfers& transfers, const std::string& base_url, const NetConfig& config) {
    // Trailing slashes go, so a base ending in "/v1//" is asked for "/v1/models"; a base of blanks
    // and slashes alone ends up empty and is refused.
    std::string base(text::trim(base_url));
    while (!base.empty() && base.back() == '/') base.pop_back();
    if (base.empty()) return fail("empty base url");
    auto url = TRY(check_ai_url(base + "/models"));
    auto addrs = TRY(resolve_allowed_addrs(url.host, true, config.resolver));
    auto request = TRY(build_ai_request("GET", url, std::nullopt, std::nullopt));
    auto control = std::make_shared<TransferControl>();
    auto lease = transfers.add({nullptr, 0, control, nullptr, std::nullopt});
    ClientOptions options = client_options(config, true);
    options.total_timeout = std::chrono::seconds(5);
    // The first response is the answer, even a redirect, and the transfer ends at its head, so
    // only the status is waited for.
    options.follow_redirects = false;
    options.read_body = false;
    BodyCollector sink;
    auto outcome = perform(std::move(request), std::move(addrs), options, sink, *control);
    if (!outcome) return outcome.take_error();
    // Stopped cannot occur here: this collector has no page and never returns Flow::Stop.
    if (*outcome == Outcome::Cancelled) return fail("request cancelled");
    return Json(sink.head.status);
}

}  // namespace tavro::net
