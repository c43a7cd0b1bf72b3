#include "modules/net/commands.hpp"

#include <chrono>
#include <memory>

#include "base/text.hpp"
#include "modules/net/http_client.hpp"

namespace tavro::net {
namespace {

Json byte_array(std::string_view bytes) {
    Json out = Json::array();
    for (char c : bytes) out.push_back(static_cast<uint8_t>(c));
    return out;
}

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
    void on_head(const ResponseHead& h) override { head = h; }
    Flow on_chunk(std::string_view bytes) override {
        body.append(bytes);
        return Flow::Next;
    }
    ResponseHead head;
    std::string body;
};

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
        if (!credit_.try_take(bytes.size())) return Flow::Pause;
        Json event{{"kind", "chunk"}, {"bytes", byte_array(bytes)}};
        return channel_.send(std::move(event)) ? Flow::Next : Flow::Stop;
    }
    bool wanted() override { return !page_ || !page_->closed(); }

  private:
    const Channel& channel_;
    const Connection* page_;
    StreamCredit& credit_;
};

}  // namespace

Result<Json> ai_http_request(Transfers& transfers, const HttpArgs& args, const NetConfig& config) {
    auto url = TRY(check_ai_url(args.url));
    auto addrs = TRY(resolve_allowed_addrs(url.host, args.allow_private, config.resolver));
    auto request = TRY(build_ai_request(args.method, url, args.headers, args.body));
    auto control = std::make_shared<TransferControl>();
    auto lease = transfers.add({nullptr, 0, control, nullptr});
    ClientOptions options = client_options(config, args.allow_private);
    options.body_limit = config.request_body_limit;
    BodyCollector sink;
    auto outcome = perform(std::move(request), std::move(addrs), options, sink, *control);
    if (!outcome) return outcome.take_error();
    if (*outcome == Outcome::Cancelled) return fail("request cancelled");
    return Json{{"status", sink.head.status},
                {"headers", response_header_pairs(sink.head.headers)},
                {"body", byte_array(sink.body)}};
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
    auto request = TRY(build_ai_request(args.method, *url, args.headers, args.body));

    auto control = std::make_shared<TransferControl>();
    // Unpaced until the page acknowledges what it has read (Transfers::grant).
    auto credit = std::make_shared<StreamCredit>();
    credit->set_waker([weak = std::weak_ptr<TransferControl>(control)] {
        if (auto c = weak.lock()) c->wake();
    });
    auto lease = transfers.add({page, on_event.id(), control, credit});
    ClientOptions options = client_options(config, args.allow_private);
    options.body_limit = config.stream_body_limit;
    ChannelSink sink(on_event, page, *credit);
    auto outcome = perform(std::move(request), std::move(*addrs), options, sink, *control);
    if (!outcome) {
        if (!outcome.error().starts_with("builder error")) error_event(outcome.error());
        return outcome.take_error();
    }
    if (*outcome == Outcome::Complete) (void)on_event.send(Json{{"kind", "end"}});
    return Json(nullptr);
}

Result<Json> ai_http_stream_cancel(Transfers& transfers, const Connection* page,
                                   const Channel& on_event) {
    if (page) transfers.cancel(page, on_event.id());
    return Json(nullptr);
}

Result<Json> lm_ping(Transfers& transfers, const std::string& base_url, const NetConfig& config) {
    std::string base(text::trim(base_url));
    while (!base.empty() && base.back() == '/') base.pop_back();
    if (base.empty()) return fail("empty base url");
    auto url = TRY(check_ai_url(base + "/models"));
    auto addrs = TRY(resolve_allowed_addrs(url.host, true, config.resolver));
    auto request = TRY(build_ai_request("GET", url, std::nullopt, std::nullopt));
    auto control = std::make_shared<TransferControl>();
    auto lease = transfers.add({nullptr, 0, control, nullptr});
    ClientOptions options = client_options(config, true);
    options.total_timeout = std::chrono::seconds(5);
    options.follow_redirects = false;
    options.read_body = false;
    BodyCollector sink;
    auto outcome = perform(std::move(request), std::move(addrs), options, sink, *control);
    if (!outcome) return outcome.take_error();
    if (*outcome == Outcome::Cancelled) return fail("request cancelled");
    return Json(sink.head.status);
}

}  // namespace tavro::net
