// Model requests against real HTTP servers on 127.0.0.1 (plain and TLS): what goes on the
// wire, address pinning, redirects, streaming in the providers' event formats, cancel, caps,
// credit and the error texts.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "ipc_test_util.hpp"
#include "modules/net/commands.hpp"
#include "modules/net/http_client.hpp"
#include "net/test_server.hpp"
#include "test_util.hpp"

namespace tavro::net {
namespace {

// Requests here go straight to the test servers, whatever proxies the machine has set.
const bool kNoProxies = [] {
    for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                          "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
        unsetenv(v);
    }
    return true;
}();

using test::SeenRequest;
using test::ServerConn;
using test::TestServer;

std::string body_text(const Json& reply) {
    auto bytes = base64::decode(reply["body"].get<std::string>());
    EXPECT_TRUE(bytes) << bytes.error();
    return bytes ? *bytes : std::string();
}

// A request without a page.
Result<Json> fetch(Transfers& transfers, const HttpArgs& args, const NetConfig& config = {}) {
    return ai_http_request(transfers, args, nullptr, std::nullopt, config);
}

// A resolver that knows a few test names and refuses every other lookup.
Resolver names(std::map<std::string, std::string> table) {
    return [table](const std::string& host) -> Result<std::vector<IpAddr>> {
        auto it = table.find(host);
        if (it == table.end()) return fail("dns: unknown test name " + host);
        return std::vector<IpAddr>{*IpAddr::parse(it->second)};
    };
}

HttpArgs get(std::string url, bool allow_private = true) {
    return HttpArgs{std::move(url), "GET", std::nullopt, std::nullopt, allow_private};
}

uint16_t closed_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

TEST(AiHttpRequest, SendsExactlyWhatWasAskedFor) {
    TestServer server([](const SeenRequest&, ServerConn& c) {
        c.respond(201, {{"X-Reply", "yes"}, {"Set-Cookie", "a"}, {"Set-Cookie", "b"}}, "hi");
    });
    Transfers transfers;
    HttpArgs args{server.url("/v1/chat/completions?stream=true"), "POST",
                  std::map<std::string, std::string>{{"X-Api-Key", "k-123"},
                                                     {"Accept", "text/event-stream"},
                                                     {"Content-Type", "application/json"}},
                  std::string(R"({"model":"m"})"), true};
    auto reply = fetch(transfers, args);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ((*reply)["status"], 201);
    EXPECT_EQ((*reply)["headers"]["x-reply"], "yes");
    EXPECT_EQ((*reply)["headers"]["set-cookie"], "b");
    EXPECT_EQ(body_text(*reply), "hi");

    auto seen = server.requests().at(0);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/v1/chat/completions?stream=true");
    EXPECT_EQ(seen.body, R"({"model":"m"})");
    EXPECT_EQ(seen.header("content-length"), "13");
    EXPECT_EQ(seen.header("x-api-key"), "k-123");
    EXPECT_EQ(seen.header("accept"), "text/event-stream");
    EXPECT_EQ(seen.header("content-type"), "application/json");
    EXPECT_EQ(seen.header("host"), fmt::format("127.0.0.1:{}", server.port()));
    for (const char* absent : {"expect", "accept-encoding", "user-agent", "transfer-encoding"}) {
        EXPECT_FALSE(seen.has(absent)) << absent;
    }
}

TEST(AiHttpRequest, DefaultsAndEmptyBodies) {
    TestServer server([](const SeenRequest&, ServerConn& c) { c.respond(204, {}, ""); });
    Transfers transfers;
    auto reply = fetch(transfers, get(server.url("/")));
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ((*reply)["body"], "");
    HttpArgs lower{server.url("/"), "get", std::nullopt, std::string(), true};
    ASSERT_TRUE(fetch(transfers, lower));
    auto seen = server.requests();
    EXPECT_EQ(seen[0].header("accept"), "*/*");
    EXPECT_FALSE(seen[0].has("content-length"));
    EXPECT_EQ(seen[1].method, "get");
    EXPECT_EQ(seen[1].header("content-length"), "0");
    EXPECT_FALSE(seen[1].has("content-type"));
}

TEST(AiHttpRequest, RequestsTheParsedUrl) {
    TestServer server([](const SeenRequest&, ServerConn& c) { c.respond(200, {}, ""); });
    Transfers transfers;
    const std::pair<std::string, std::string> cases[] = {
        {fmt::format("http://127.0.0.1:{}/a/./b/../c d?x=1 2#frag", server.port()),
         "/a/c%20d?x=1%202"},
        {fmt::format("http://127.0.0.1:{}\\@evil.example/x", server.port()), "/@evil.example/x"},
        {fmt::format("http://0x7f.1:{}/%2e%2e/y", server.port()), "/y"},
        {fmt::format("http://2130706433:{}/z", server.port()), "/z"},
        // Escapes go out as checked, in either case: curl rewrites them when handed parts.
        {fmt::format("http://127.0.0.1:{}/\xc3\xa4?q=%3A%2F", server.port()), "/%C3%A4?q=%3A%2F"},
        {fmt::format("http://127.0.0.1:{}/%c3%a4/%FF?\xe2\x82\xac", server.port()),
         "/%c3%a4/%FF?%E2%82%AC"},
    };
    for (const auto& [url, target] : cases) {
        auto reply = fetch(transfers, get(url));
        ASSERT_TRUE(reply) << url << ": " << reply.error();
        EXPECT_EQ(server.requests().back().target, target) << url;
        EXPECT_EQ(server.requests().back().header("host"),
                  fmt::format("127.0.0.1:{}", server.port()));
    }
}

TEST(AiHttpRequest, IpV6Literals) {
    TestServer server([](const SeenRequest& r, ServerConn& c) { c.respond(200, {}, r.target); },
                      nullptr, "::1");
    Transfers transfers;
    for (const char* host : {"[::1]", "[0:0::1]"}) {
        auto reply = fetch(transfers, get(fmt::format("http://{}:{}/six", host, server.port())));
        ASSERT_TRUE(reply) << host << ": " << reply.error();
        EXPECT_EQ(body_text(*reply), "/six");
        EXPECT_EQ(server.requests().back().header("host"), fmt::format("[::1]:{}", server.port()));
    }
    auto refused = fetch(transfers, get(fmt::format("http://[::1]:{}/six", server.port()), false));
    EXPECT_EQ(refused.error(),
              "host [::1] resolves to a private/loopback address; this endpoint requires explicit "
              "opt-in");
}

TEST(AiHttpRequest, ConnectsOnlyToTheCheckedAddresses) {
    // The server listens on 127.0.0.2 only; "localhost" reaches it only through the pin.
    TestServer server([](const SeenRequest&, ServerConn& c) { c.respond(200, {}, "pinned"); },
                      nullptr, "127.0.0.2");
    Transfers transfers;
    NetConfig config;
    config.resolver = names({{"localhost", "127.0.0.2"}, {"model.invalid", "127.0.0.2"}});
    for (const char* host : {"localhost", "model.invalid"}) {
        auto reply =
            fetch(transfers, get(fmt::format("http://{}:{}/", host, server.port())), config);
        ASSERT_TRUE(reply) << host << ": " << reply.error();
        EXPECT_EQ(body_text(*reply), "pinned");
        EXPECT_EQ(server.requests().back().header("host"),
                  fmt::format("{}:{}", host, server.port()));
    }
    // A name whose answer holds a metadata address is refused before any connection.
    config.resolver = names({{"rebind.test", "169.254.169.254"}});
    auto refused =
        fetch(transfers, get(fmt::format("http://rebind.test:{}/", server.port())), config);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "host not allowed: rebind.test");
    EXPECT_EQ(server.request_count(), 2u);
}

TEST(AiHttpRequest, ErrorTexts) {
    Transfers transfers;
    const uint16_t port = closed_port();
    auto refused = fetch(transfers, get(fmt::format("http://127.0.0.1:{}/x#f", port)));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              fmt::format("error sending request for url (http://127.0.0.1:{}/x)", port));

    // Addresses are judged before headers.
    HttpArgs both{fmt::format("http://127.0.0.1:{}/", port), "GET",
                  std::map<std::string, std::string>{{"Host", "x"}}, std::nullopt, false};
    EXPECT_EQ(fetch(transfers, both).error(),
              "host 127.0.0.1 resolves to a private/loopback address; this endpoint requires "
              "explicit opt-in");
    both.allow_private = true;
    EXPECT_EQ(fetch(transfers, both).error(), "header not allowed: Host");

    TestServer cut([](const SeenRequest&, ServerConn& c) {
        c.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b");
    });
    EXPECT_EQ(fetch(transfers, get(cut.url())).error(), "error decoding response body");

    TestServer big(
        [](const SeenRequest&, ServerConn& c) { c.respond(200, {}, std::string(4096, 'x')); });
    NetConfig small;
    small.request_body_limit = 1024;
    EXPECT_EQ(fetch(transfers, get(big.url()), small).error(),
              "response body exceeds the limit of 1024 bytes");

    TestServer huge_head([](const SeenRequest&, ServerConn& c) {
        std::string head = "HTTP/1.1 200 OK\r\n";
        for (int i = 0; i < 4000; ++i)
            head += fmt::format("X-Filler-{}: {}\r\n", i, std::string(80, 'h'));
        c.write(head + "Content-Length: 0\r\n\r\n");
    });
    EXPECT_EQ(fetch(transfers, get(huge_head.url())).error(),
              fmt::format("error sending request for url ({})", huge_head.url()));
}

// ---- redirects ----

TEST(Redirects, ChainOfTenIsFollowedAndTheEleventhFails) {
    TestServer server([](const SeenRequest& r, ServerConn& c) {
        int n = std::stoi(r.target.substr(1));
        c.respond(302, {{"Location", fmt::format("/{}", n + 1)}}, "");
    });
    Transfers transfers;
    auto failed = fetch(transfers, get(server.url("/0")));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(),
              fmt::format("error following redirect for url ({})", server.url("/10")));
    EXPECT_EQ(server.request_count(), 11u);

    TestServer ten([&](const SeenRequest& r, ServerConn& c) {
        int n = std::stoi(r.target.substr(1));
        if (n == 10) {
            c.respond(200, {}, "ten");
        } else {
            c.respond(307, {{"Location", fmt::format("/{}", n + 1)}}, "");
        }
    });
    auto ok = fetch(transfers, get(ten.url("/0")));
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(body_text(*ok), "ten");
}

TEST(Redirects, OnlyHarmlessHeadersAndNoBodyReachAnotherOrigin) {
    // Another port is another origin; it records what reaches it.
    TestServer other([](const SeenRequest&, ServerConn& c) { c.respond(200, {}, "other"); });
    TestServer server([&](const SeenRequest& r, ServerConn& c) {
        const std::string status = r.target.substr(1, 3);
        if (r.target.ends_with("/same")) {
            c.respond(std::stoi(status), {{"Location", "/landed"}}, "");
        } else if (r.target.ends_with("/cross")) {
            c.respond(std::stoi(status), {{"Location", other.url("/landed")}}, "moved");
        } else {
            c.respond(200, {}, r.method + ":" + r.body);
        }
    });
    Transfers transfers;
    const std::map<std::string, std::string> headers = {
        {"Authorization", "Bearer sk-secret"},
        {"X-Api-Key", "sk-secret"},
        {"Cookie", "s=1"},
        {"Ocp-Apim-Subscription-Key", "azure-secret"},
        {"api_key", "underscore-secret"},
        {"x-portkey-virtual-key", "portkey-secret"},
        {"OpenAI-Organization", "org-123"},
        {"Content-Type", "application/json"},
        {"Accept", "application/json"},
        {"Anthropic-Version", "2023-06-01"},
    };
    auto request = [&](const std::string& method, const std::string& path,
                       std::optional<std::string> body) {
        return fetch(transfers, HttpArgs{server.url(path), method, headers, body, true});
    };

    // The same origin gets everything, the body too.
    auto same = request("POST", "/307/same", "payload");
    ASSERT_TRUE(same) << same.error();
    EXPECT_EQ(body_text(*same), "POST:payload");
    EXPECT_EQ(server.requests().back().header("ocp-apim-subscription-key"), "azure-secret");

    // Another origin: content negotiation and the API version only.
    const std::tuple<const char*, const char*, std::optional<std::string>> followed[] = {
        {"GET", "/302/cross", std::nullopt},
        {"POST", "/303/cross", "payload"},
        {"POST", "/301/cross", "payload"},
    };
    for (const auto& [method, path, body] : followed) {
        auto reply = request(method, path, body);
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_EQ(body_text(*reply), "other") << path;
        auto seen = other.requests().back();
        std::vector<std::string> names;
        for (const auto& [n, v] : seen.headers) names.push_back(n);
        EXPECT_EQ(names, (std::vector<std::string>{"host", "accept", "anthropic-version"})) << path;
        EXPECT_EQ(seen.method, "GET");
        EXPECT_EQ(seen.body, "");
    }

    // A body is never replayed to another origin: the redirect is the answer.
    const size_t before = other.request_count();
    for (const char* path : {"/307/cross", "/308/cross"}) {
        auto reply = request("POST", path, "payload");
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_EQ((*reply)["status"], std::stoi(std::string(path).substr(1, 3)));
        EXPECT_EQ(body_text(*reply), "moved");
    }
    EXPECT_EQ(other.request_count(), before);
}

TEST(Redirects, MethodAndBodyFollowTheStatus) {
    TestServer server([](const SeenRequest& r, ServerConn& c) {
        if (r.target == "/303") return void(c.respond(303, {{"Location", "/end"}}, ""));
        if (r.target == "/307") return void(c.respond(307, {{"Location", "/end"}}, ""));
        c.respond(200, {}, r.method + ":" + r.body);
    });
    Transfers transfers;
    for (auto [path, want] : {std::pair{"/303", "GET:"}, std::pair{"/307", "POST:payload"}}) {
        HttpArgs post{server.url(path), "POST",
                      std::map<std::string, std::string>{{"Content-Type", "text/plain"}},
                      std::string("payload"), true};
        auto reply = fetch(transfers, post);
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_EQ(body_text(*reply), want) << path;
    }
    EXPECT_FALSE(server.requests().at(1).has("content-type"));
}

// Redirect rules without the private-network opt-in, exercised on the client itself: the first
// hop is pinned to the loopback server as if the policy had allowed a public address.
TEST(Redirects, StoppedRedirectsAreTheAnswer) {
    TestServer second([](const SeenRequest&, ServerConn& c) { c.respond(200, {}, "second"); });
    TestServer server([&](const SeenRequest& r, ServerConn& c) {
        std::string to = r.target == "/other-port"
                             ? fmt::format("http://api.test:{}/", second.port())
                         : r.target == "/other-host" ? "http://elsewhere.test/"
                         : r.target == "/private"    ? "http://10.0.0.5/"
                         : r.target == "/metadata"   ? "http://169.254.169.254/latest/meta-data"
                                                     : "http://meta.test/";
        c.respond(302, {{"Location", to}}, "moved");
    });
    ClientOptions options;
    options.resolver = names({{"meta.test", "169.254.169.254"}});
    struct Sink : ResponseSink {
        void on_head(const ResponseHead& h) override { status = h.status; }
        Flow on_chunk(std::string_view b) override {
            body += b;
            return Flow::Next;
        }
        int status = 0;
        std::string body;
    };
    auto run = [&](const char* path, bool allow_private) {
        TransferControl control;
        Sink sink;
        options.allow_private = allow_private;
        auto url = *parse_url(fmt::format("http://api.test:{}{}", server.port(), path));
        Request req{"GET", url, {}, std::nullopt};
        auto outcome = perform(req, {*IpAddr::parse("127.0.0.1")}, options, sink, control);
        EXPECT_TRUE(outcome) << path << ": " << outcome.error();
        return std::pair{sink.status, sink.body};
    };
    EXPECT_EQ(run("/other-port", false), (std::pair<int, std::string>{200, "second"}));
    EXPECT_EQ(run("/other-host", false), (std::pair<int, std::string>{302, "moved"}));
    EXPECT_EQ(run("/private", false), (std::pair<int, std::string>{302, "moved"}));
    EXPECT_EQ(run("/metadata", true), (std::pair<int, std::string>{302, "moved"}));
    // A name that resolves to a metadata address is stopped like the address itself.
    EXPECT_EQ(run("/meta-name", true), (std::pair<int, std::string>{302, "moved"}));
}

// ---- TLS ----

TEST(Tls, VerifiesAgainstTrustedAuthorities) {
    test::TempDir dir;
    test::TestCa ca(dir.path());
    TestServer server(
        [](const SeenRequest& r, ServerConn& c) { c.respond(200, {}, "secure " + r.target); }, &ca);
    Transfers transfers;
    NetConfig trusted;
    trusted.ca_file = ca.ca_file();
    for (const char* host : {"127.0.0.1", "localhost"}) {
        auto reply = fetch(transfers, get(server.url("/t", host)), trusted);
        ASSERT_TRUE(reply) << host << ": " << reply.error();
        EXPECT_EQ(body_text(*reply), "secure /t");
    }
    // The system's authorities do not know the test authority.
    auto untrusted = fetch(transfers, get(server.url("/t")));
    ASSERT_FALSE(untrusted);
    EXPECT_EQ(untrusted.error(),
              fmt::format("error sending request for url ({})", server.url("/t")));
}

// ---- streams ----

// The shared page stand-in, which can refuse messages after a number of them and go away.
class Page : public test::RecordingPage {
  public:
    bool send_channel(uint32_t id, ChannelMessage m) override {
        if (!RecordingPage::send_channel(id, std::move(m))) return false;
        std::lock_guard lock(mu);
        return !refuse_after || messages.size() < *refuse_after;
    }
    bool closed() const override { return gone.load(); }

    // Waits (at most 30 s) until `pred` holds for the messages.
    template <class Pred>
    bool wait_for(Pred pred) {
        return wait([&] { return pred(events_locked()); });
    }
    // The channel's messages in order: the JSON events as sent, each raw body piece as
    // {"piece": its bytes}.
    std::vector<Json> events_locked() {
        std::lock_guard lock(mu);
        std::vector<Json> out;
        for (const auto& [id, m] : messages) {
            if (const auto* raw = std::get_if<std::string>(&m))
                out.push_back(Json{{"piece", *raw}});
            else
                out.push_back(std::get<Json>(m));
        }
        return out;
    }
    std::string chunks_text() {
        std::string out;
        for (const auto& e : events_locked()) {
            if (e.contains("piece")) out += e["piece"].get<std::string>();
        }
        return out;
    }

    std::optional<size_t> refuse_after;
    std::atomic<bool> gone{false};
};

Json stream_args(const std::string& url, Json headers = nullptr, Json body = nullptr) {
    return Json{{"url", url},
                {"method", body.is_null() ? "GET" : "POST"},
                {"headers", headers},
                {"body", body},
                {"allowPrivateNetwork", true},
                {"onEvent", "__TAVRO_CHANNEL__:7"}};
}

// The OpenAI-compatible streaming format (also what Ollama and LM Studio speak on /v1).
const std::vector<std::string> kOpenAiEvents = {
    "data: {\"id\":\"c1\",\"object\":\"chat.completion.chunk\",\"choices\":[{\"index\":0,"
    "\"delta\":{\"role\":\"assistant\",\"content\":\"\"}}]}\n\n",
    "data: {\"id\":\"c1\",\"object\":\"chat.completion.chunk\",\"choices\":[{\"index\":0,"
    "\"delta\":{\"content\":\"Hel\"}}]}\n\n",
    "data: {\"id\":\"c1\",\"object\":\"chat.completion.chunk\",\"choices\":[{\"index\":0,"
    "\"delta\":{\"content\":\"lo\"},\"finish_reason\":\"stop\"}]}\n\n",
    "data: [DONE]\n\n",
};

// The Anthropic Messages streaming format.
const std::vector<std::string> kAnthropicEvents = {
    "event: message_start\ndata: {\"type\":\"message_start\",\"message\":{\"id\":\"msg_1\","
    "\"type\":\"message\",\"role\":\"assistant\",\"content\":[],\"model\":\"m\"}}\n\n",
    "event: content_block_start\ndata: {\"type\":\"content_block_start\",\"index\":0,"
    "\"content_block\":{\"type\":\"text\",\"text\":\"\"}}\n\n",
    "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,"
    "\"delta\":{\"type\":\"text_delta\",\"text\":\"Hi\"}}\n\n",
    "event: content_block_stop\ndata: {\"type\":\"content_block_stop\",\"index\":0}\n\n",
    "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n",
};

size_t chunk_count(const std::vector<Json>& events) {
    size_t n = 0;
    for (const auto& e : events) n += e.contains("piece");
    return n;
}

// Each event is written only after the page has received the one before: a client that held
// pieces back would never finish.
void stream_in_lockstep(const std::vector<std::string>& events, Page& page, ServerConn& c) {
    c.start_chunked(200, {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}});
    for (size_t i = 0; i < events.size(); ++i) {
        c.chunk(events[i]);
        page.wait_for([&](const std::vector<Json>& ev) { return chunk_count(ev) > i; });
    }
    c.end_chunks();
}

TEST(AiHttpStream, ProviderStreamsArriveChunkByChunk) {
    test::TempDir dir;
    test::TestCa ca(dir.path());
    for (const auto* events : {&kOpenAiEvents, &kAnthropicEvents}) {
        auto page = std::make_shared<Page>();
        TestServer server(
            [&](const SeenRequest&, ServerConn& c) { stream_in_lockstep(*events, *page, c); }, &ca);
        Transfers transfers;
        NetConfig config;
        config.ca_file = ca.ca_file();
        HttpArgs args{server.url("/v1/messages"), "POST",
                      std::map<std::string, std::string>{{"content-type", "application/json"}},
                      std::string(R"({"stream":true})"), true};
        Channel channel(page, 7);
        auto reply = ai_http_stream(transfers, args, channel, page.get(), config);
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_TRUE(reply->is_null());
        auto ev = page->events_locked();
        ASSERT_GE(ev.size(), events->size() + 2);
        EXPECT_EQ(ev.front().dump(),
                  R"({"kind":"headers","status":200,"headers":{"transfer-encoding":"chunked",)"
                  R"("content-type":"text/event-stream","cache-control":"no-cache"}})");
        EXPECT_EQ(ev.back().dump(), R"({"kind":"end"})");
        std::string all;
        for (const auto& e : *events) all += e;
        EXPECT_EQ(page->chunks_text(), all);
    }
}

TEST(AiHttpStream, ThroughTheCommandAndCancelledByThePage) {
    App app(std::nullopt);
    auto page = std::make_shared<Page>();
    std::promise<void> go_on;
    std::promise<bool> server_saw_close;
    TestServer server([&](const SeenRequest&, ServerConn& c) {
        c.start_chunked(200, {{"Content-Type", "text/event-stream"}});
        c.chunk(kOpenAiEvents[0]);
        go_on.get_future().wait();
        c.chunk(kOpenAiEvents[1]);
        // The model "thinks": nothing more is sent until the client goes away.
        server_saw_close.set_value(c.wait_closed());
    });
    auto stream = std::async(std::launch::async, [&] {
        return test::call_command(app, "ai_http_stream",
                                  stream_args(server.url("/v1/chat/completions")), page);
    });
    ASSERT_TRUE(page->wait_for([](const auto& ev) { return chunk_count(ev) == 1; }));

    // Another page cannot end it: the next piece still arrives.
    auto stranger = std::make_shared<Page>();
    auto other = test::call_command(app, "ai_http_stream_cancel",
                                    Json{{"onEvent", "__TAVRO_CHANNEL__:7"}}, stranger);
    EXPECT_TRUE(other.ok);
    go_on.set_value();
    ASSERT_TRUE(page->wait_for([](const auto& ev) { return chunk_count(ev) == 2; }));

    auto cancel = test::call_command(app, "ai_http_stream_cancel",
                                     Json{{"onEvent", "__TAVRO_CHANNEL__:7"}}, page);
    EXPECT_TRUE(cancel.ok);
    EXPECT_TRUE(cancel.value.is_null());

    auto reply = stream.get();
    EXPECT_TRUE(reply.ok) << reply.value;
    EXPECT_TRUE(reply.value.is_null());
    auto closed = server_saw_close.get_future();
    ASSERT_EQ(closed.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(closed.get());
    for (const auto& e : page->events_locked()) EXPECT_NE(e.value("kind", ""), "end");
}

TEST(AiHttpStream, EndsWhenThePageGoesAway) {
    App app(std::nullopt);
    auto page = std::make_shared<Page>();
    std::promise<bool> server_saw_close;
    TestServer server([&](const SeenRequest&, ServerConn& c) {
        c.start_chunked(200, {});
        c.chunk("data: 1\n\n");
        server_saw_close.set_value(c.wait_closed());
    });
    auto stream = std::async(std::launch::async, [&] {
        return test::call_command(app, "ai_http_stream", stream_args(server.url()), page);
    });
    ASSERT_TRUE(page->wait_for([](const auto& ev) { return chunk_count(ev) == 1; }));
    page->gone = true;
    auto reply = stream.get();
    EXPECT_TRUE(reply.ok);
    EXPECT_TRUE(server_saw_close.get_future().get());

    // A chunk the page cannot take ends the stream quietly too.
    auto refusing = std::make_shared<Page>();
    refusing->refuse_after = 2;  // takes the head, refuses the first chunk
    TestServer endless([](const SeenRequest&, ServerConn& c) {
        c.start_chunked(200, {});
        while (c.chunk("data: more\n\n")) {
        }
    });
    auto quiet = test::call_command(app, "ai_http_stream", stream_args(endless.url()), refusing);
    EXPECT_TRUE(quiet.ok);
    EXPECT_TRUE(quiet.value.is_null());
    EXPECT_EQ(refusing->events_locked().size(), 2u);
}

TEST(AiHttpStream, FailuresAsEventsAndErrors) {
    App app(std::nullopt);
    auto run = [&](Json args) {
        auto page = std::make_shared<Page>();
        auto answer = test::call_command(app, "ai_http_stream", std::move(args), page);
        return std::pair{answer, page->events_locked()};
    };
    // URL and address rules: an error event, then the same text.
    auto [userinfo, ev1] = run(stream_args("http://user@127.0.0.1:1/"));
    EXPECT_FALSE(userinfo.ok);
    EXPECT_EQ(userinfo.value, "userinfo in url is not allowed");
    ASSERT_EQ(ev1.size(), 1u);
    EXPECT_EQ(ev1[0].dump(), R"({"kind":"error","message":"userinfo in url is not allowed"})");

    // Method and header rules: the text only.
    auto [host, ev2] = run(stream_args("http://127.0.0.1:1/", Json{{"Host", "x"}}));
    EXPECT_EQ(host.value, "header not allowed: Host");
    EXPECT_TRUE(ev2.empty());
    Json spaced = stream_args("http://127.0.0.1:1/");
    spaced["method"] = "GE T";
    auto [method, ev3] = run(spaced);
    EXPECT_EQ(method.value, "invalid HTTP method");
    EXPECT_TRUE(ev3.empty());

    // Sending fails: event and text.
    const std::string url = fmt::format("http://127.0.0.1:{}/", closed_port());
    auto [refused, ev4] = run(stream_args(url));
    EXPECT_EQ(refused.value, "error sending request for url (" + url + ")");
    ASSERT_EQ(ev4.size(), 1u);
    EXPECT_EQ(ev4[0]["message"], refused.value);

    // The body breaks off after a piece: head, chunk, error.
    TestServer cut([](const SeenRequest&, ServerConn& c) {
        c.start_chunked(200, {});
        c.chunk("data: partial\n\n");
    });
    auto [broken, ev5] = run(stream_args(cut.url()));
    EXPECT_EQ(broken.value, "error decoding response body");
    ASSERT_GE(ev5.size(), 3u);
    EXPECT_EQ(ev5.front()["kind"], "headers");
    EXPECT_EQ(ev5.back().dump(), R"({"kind":"error","message":"error decoding response body"})");

    // An empty body: headers, then end.
    TestServer empty([](const SeenRequest&, ServerConn& c) { c.respond(200, {}, ""); });
    auto [ok, ev6] = run(stream_args(empty.url()));
    EXPECT_TRUE(ok.ok);
    ASSERT_EQ(ev6.size(), 2u);
    EXPECT_EQ(ev6[1].dump(), R"({"kind":"end"})");

    // Arguments the bridge refuses before the command runs.
    Json text_body = stream_args(empty.url());
    text_body["body"] = "not bytes";
    EXPECT_FALSE(run(text_body).first.ok);
}

// Credit: with a window, the exchange pauses until the page has acknowledged what it got; the
// whole body still arrives, in order, with nothing dropped.
TEST(StreamCredit, PausesTheTransferUntilThePageCatchesUp) {
    std::string payload;
    for (int i = 0; payload.size() < (4u << 20); ++i) payload += fmt::format("data: {}\n\n", i);
    TestServer server([&](const SeenRequest&, ServerConn& c) { c.respond(200, {}, payload); });

    Transfers transfers;
    auto control = std::make_shared<TransferControl>();
    auto credit = std::make_shared<StreamCredit>(64 * 1024);
    credit->set_waker([control] { control->wake(); });
    int page_id = 0;
    auto lease = transfers.add({&page_id, 3, control, credit, std::nullopt});

    struct Sink : ResponseSink {
        StreamCredit* credit;
        std::mutex mu;
        std::condition_variable cv;
        std::string got;
        uint64_t unacked = 0, max_unacked = 0, pauses = 0;
        bool done = false;
        void on_head(const ResponseHead&) override {}
        Flow on_chunk(std::string_view b) override {
            std::lock_guard lock(mu);
            if (!credit->try_take(b.size())) {
                ++pauses;
                cv.notify_all();
                return Flow::Pause;
            }
            got += b;
            unacked += b.size();
            max_unacked = std::max(max_unacked, unacked);
            cv.notify_all();
            return Flow::Next;
        }
    } sink;
    sink.credit = credit.get();

    // The page: acknowledges whatever it has, through the registry, as a page would; it starts
    // only once the transfer has paused, so a page that keeps up cannot hide the pause.
    std::jthread page([&](std::stop_token stop) {
        std::unique_lock lock(sink.mu);
        while (!stop.stop_requested() && !sink.done) {
            sink.cv.wait_for(lock, std::chrono::milliseconds(50),
                             [&] { return sink.unacked > 0 && sink.pauses > 0; });
            if (sink.pauses == 0) continue;
            uint64_t n = sink.unacked;
            sink.unacked = 0;
            lock.unlock();
            if (n) transfers.grant(&page_id, 3, n);
            lock.lock();
        }
    });
    ClientOptions options;
    options.allow_private = true;
    auto url = *parse_url(server.url("/big"));
    auto outcome = perform(Request{"GET", url, {}, std::nullopt}, {*IpAddr::parse("127.0.0.1")},
                           options, sink, *control);
    {
        std::lock_guard lock(sink.mu);
        sink.done = true;
    }
    page.request_stop();
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(*outcome, Outcome::Complete);
    EXPECT_EQ(sink.got, payload);
    EXPECT_GT(sink.pauses, 0u);
    // One piece can exceed the window only when nothing else is outstanding.
    EXPECT_LE(sink.max_unacked, 64u * 1024 + 16 * 1024);
}

// The same pacing through the commands: the stream holds at its window until the page acks
// what it read, and a page that stops acking loses nothing; it only holds the server back.
size_t piece_bytes(const std::vector<Json>& events) {
    size_t n = 0;
    for (const auto& e : events) {
        if (e.contains("piece")) n += e["piece"].get<std::string>().size();
    }
    return n;
}

bool has_kind(const std::vector<Json>& events, const char* kind) {
    for (const auto& e : events) {
        if (e.value("kind", "") == kind) return true;
    }
    return false;
}

std::string big_payload(size_t size) {
    std::string payload;
    for (int i = 0; payload.size() < size; ++i) payload += fmt::format("data: {}\n\n", i);
    return payload;
}

TEST(AiHttpStream, HoldsAtTheWindowUntilThePageAcks) {
    App app(std::nullopt);
    constexpr uint64_t kWindow = 64 * 1024;
    app.net_config.stream_window = kWindow;
    const std::string payload = big_payload(1u << 20);
    TestServer server([&](const SeenRequest&, ServerConn& c) { c.respond(200, {}, payload); });
    auto page = std::make_shared<Page>();
    auto stream = std::async(std::launch::async, [&] {
        return test::call_command(app, "ai_http_stream", stream_args(server.url("/big")), page);
    });

    // Pieces are at most 16 KiB: the stream reaches the last piece that fits, and stays there.
    ASSERT_TRUE(page->wait_for([&](const auto& ev) { return piece_bytes(ev) > kWindow - 16384; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto held = page->events_locked();
    EXPECT_LE(piece_bytes(held), kWindow);
    EXPECT_FALSE(has_kind(held, "end"));

    // The page acks what it has read, as its reader consumes it, until the end.
    size_t acked = 0;
    for (;;) {
        ASSERT_TRUE(page->wait_for(
            [&](const auto& ev) { return piece_bytes(ev) > acked || has_kind(ev, "end"); }));
        auto ev = page->events_locked();
        if (has_kind(ev, "end")) break;
        const size_t got = piece_bytes(ev);
        auto ack = test::call_command(
            app, "ai_http_stream_ack",
            Json{{"onEvent", "__TAVRO_CHANNEL__:7"}, {"bytes", got - acked}}, page);
        ASSERT_TRUE(ack.ok) << ack.value;
        EXPECT_TRUE(ack.value.is_null());
        acked = got;
    }
    auto reply = stream.get();
    EXPECT_TRUE(reply.ok) << reply.value;
    EXPECT_EQ(page->chunks_text(), payload);
}

TEST(AiHttpStream, APageThatNeverAcksLosesNothing) {
    App app(std::nullopt);
    constexpr uint64_t kWindow = 64 * 1024;
    app.net_config.stream_window = kWindow;

    // Within the window the whole body arrives without a single ack.
    const std::string small = big_payload(kWindow / 2);
    TestServer small_server([&](const SeenRequest&, ServerConn& c) { c.respond(200, {}, small); });
    auto quiet = std::make_shared<Page>();
    auto whole = test::call_command(app, "ai_http_stream", stream_args(small_server.url()), quiet);
    EXPECT_TRUE(whole.ok) << whole.value;
    EXPECT_EQ(quiet->chunks_text(), small);
    EXPECT_TRUE(has_kind(quiet->events_locked(), "end"));

    // Beyond it the stream waits: what came is an exact prefix, no piece dropped or skipped,
    // and no end or error; the page's cancel then ends it.
    const std::string payload = big_payload(1u << 20);
    std::promise<bool> server_saw_close;
    TestServer server([&](const SeenRequest&, ServerConn& c) {
        c.start_chunked(200, {});
        for (size_t at = 0; at < payload.size(); at += 4096) {
            if (!c.chunk(std::string_view(payload).substr(at, 4096))) break;
        }
        server_saw_close.set_value(c.wait_closed());
    });
    auto page = std::make_shared<Page>();
    auto stream = std::async(std::launch::async, [&] {
        return test::call_command(app, "ai_http_stream", stream_args(server.url()), page);
    });
    ASSERT_TRUE(page->wait_for([&](const auto& ev) { return piece_bytes(ev) > kWindow - 16384; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto held = page->events_locked();
    const std::string got = page->chunks_text();
    EXPECT_LE(got.size(), kWindow);
    EXPECT_EQ(got, payload.substr(0, got.size()));
    EXPECT_FALSE(has_kind(held, "end"));
    EXPECT_FALSE(has_kind(held, "error"));

    auto cancel = test::call_command(app, "ai_http_stream_cancel",
                                     Json{{"onEvent", "__TAVRO_CHANNEL__:7"}}, page);
    EXPECT_TRUE(cancel.ok);
    auto reply = stream.get();
    EXPECT_TRUE(reply.ok) << reply.value;
    EXPECT_TRUE(server_saw_close.get_future().get());
}

TEST(Transfers, CancelAllEndsRequestsThatNeverAnswer) {
    Transfers transfers;
    TestServer silent([](const SeenRequest&, ServerConn& c) { c.wait_closed(); });
    auto pending =
        std::async(std::launch::async, [&] { return fetch(transfers, get(silent.url())); });
    while (silent.request_count() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    transfers.cancel_all();
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(pending.get().error(), "request cancelled");
    // After exit began nothing new starts.
    EXPECT_EQ(fetch(transfers, get(silent.url())).error(), "request cancelled");
}

Json request_args(const std::string& url, std::optional<uint32_t> id = std::nullopt) {
    Json args{{"url", url}, {"method", "GET"}, {"allowPrivateNetwork", true}};
    if (id) args["requestId"] = *id;
    return args;
}

// Body bytes of every value, in an order that repeats only after the body ends.
std::string sample_bytes(size_t size) {
    std::string out(size, '\0');
    uint64_t x = 0x9e3779b97f4a7c15ull;
    for (auto& c : out) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        c = static_cast<char>(x >> 56);
    }
    return out;
}

TEST(AiHttpRequest, LargeBodiesComeBackWholeAsText) {
    const std::string payload = sample_bytes(16u << 20);
    TestServer server([&](const SeenRequest&, ServerConn& c) { c.respond(200, {}, payload); });
    App app(std::nullopt);
    auto reply = test::call_command(app, "ai_http_request", request_args(server.url("/big")));
    ASSERT_TRUE(reply.ok) << reply.value;
    ASSERT_TRUE(reply.value["body"].is_string());
    EXPECT_TRUE(body_text(reply.value) == payload);
}

// A server that never finishes ends the request at the limits, and the pool thread with it.
TEST(AiHttpRequest, SilentAndCrawlingServersMeetTheLimits) {
    TestServer server([](const SeenRequest& r, ServerConn& c) {
        if (r.target == "/after-head") {
            c.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nten bytes.");
        } else if (r.target == "/crawl") {
            c.start_chunked(200, {});
            // A byte at a time: fast enough for the low-speed rule, never done.
            while (c.chunk("x")) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return;
        }
        c.wait_closed();
    });
    App app(std::nullopt);
    // Curl judges the speed over its last few seconds: a rate above what the request itself
    // moved makes the rule bite after the one second.
    app.net_config.low_speed_bytes = 1 << 20;
    app.net_config.low_speed_time = std::chrono::seconds(1);
    auto silent = test::call_command(app, "ai_http_request", request_args(server.url("/silent")));
    EXPECT_FALSE(silent.ok);
    EXPECT_EQ(silent.value,
              fmt::format("error sending request for url ({})", server.url("/silent")));
    auto stalled =
        test::call_command(app, "ai_http_request", request_args(server.url("/after-head")));
    EXPECT_FALSE(stalled.ok);
    EXPECT_EQ(stalled.value, "error decoding response body");

    app.net_config.low_speed_time = std::chrono::seconds(30);
    app.net_config.request_time_limit = std::chrono::milliseconds(1500);
    auto crawl = test::call_command(app, "ai_http_request", request_args(server.url("/crawl")));
    EXPECT_FALSE(crawl.ok);
    EXPECT_EQ(crawl.value, "error decoding response body");
}

TEST(AiHttpRequest, CancelledByItsPageOrEndedWithIt) {
    std::promise<void> go_on;
    std::shared_future<void> go = go_on.get_future().share();
    std::mutex mu;
    std::condition_variable cv;
    int closed = 0;
    TestServer server([&](const SeenRequest& r, ServerConn& c) {
        if (r.target == "/answer") {
            go.wait();
            c.respond(200, {}, "answered");
            return;
        }
        const bool saw_close = c.wait_closed();
        std::lock_guard lock(mu);
        closed += saw_close;
        cv.notify_all();
    });
    App app(std::nullopt);
    auto page = std::make_shared<Page>();
    auto call = [&](const std::string& path, uint32_t id) {
        return std::async(std::launch::async, [&, path, id] {
            return test::call_command(app, "ai_http_request", request_args(server.url(path), id),
                                      page);
        });
    };
    auto cancel = [&](uint32_t id, std::shared_ptr<Page> from) {
        auto answer = test::call_command(app, "ai_http_request_cancel", Json{{"requestId", id}},
                                         std::move(from));
        EXPECT_TRUE(answer.ok && answer.value.is_null()) << answer.value;
    };
    auto wait_requests = [&](size_t n) {
        EXPECT_TRUE(test::eventually([&] { return server.request_count() >= n; }));
        ASSERT_EQ(server.request_count(), n);
    };
    auto wait_closed = [&](int n) {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, std::chrono::seconds(30), [&] { return closed >= n; });
    };

    // Another page, or another number, cannot end it.
    auto answered = call("/answer", 4);
    wait_requests(1);
    cancel(4, std::make_shared<Page>());
    cancel(5, page);
    go_on.set_value();
    auto first = answered.get();
    ASSERT_TRUE(first.ok) << first.value;
    EXPECT_EQ(body_text(first.value), "answered");

    // Its page's cancel ends it, and the server sees the connection close.
    auto cancelled = call("/silent", 4);
    wait_requests(2);
    cancel(4, page);
    auto second = cancelled.get();
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.value, "request cancelled");
    EXPECT_TRUE(wait_closed(1));

    // A cancel that overtakes its request still ends it, before any connection.
    cancel(7, page);
    auto overtaken = call("/silent", 7).get();
    EXPECT_FALSE(overtaken.ok);
    EXPECT_EQ(overtaken.value, "request cancelled");
    EXPECT_EQ(server.request_count(), 2u);

    // So does the page going away.
    auto orphaned = call("/silent", 6);
    wait_requests(3);
    page->gone = true;
    auto third = orphaned.get();
    EXPECT_FALSE(third.ok);
    EXPECT_TRUE(wait_closed(2));
}

// ---- lm_ping ----

TEST(LmPing, AsksForTheModelList) {
    TestServer server([](const SeenRequest& r, ServerConn& c) {
        if (r.target == "/v1/models") {
            c.respond(200, {{"Content-Type", "application/json"}},
                      R"({"object":"list","data":[{"id":"qwen3-coder","object":"model"}]})");
        } else if (r.target == "/locked/models") {
            c.respond(401, {}, R"({"error":"unauthorized"})");
        } else {
            c.respond(302, {{"Location", "/v1/models"}}, "");
        }
    });
    Transfers transfers;
    auto ok = lm_ping(transfers, fmt::format("  http://127.0.0.1:{}/v1///  ", server.port()));
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(*ok, 200);
    EXPECT_EQ(server.requests().back().target, "/v1/models");
    EXPECT_EQ(*lm_ping(transfers, server.url("/locked")), 401);
    EXPECT_EQ(*lm_ping(transfers, server.url("/moved")), 302);
    EXPECT_EQ(server.request_count(), 3u);
    EXPECT_EQ(lm_ping(transfers, "   ").error(), "empty base url");
    EXPECT_EQ(lm_ping(transfers, "///").error(), "empty base url");
    EXPECT_EQ(lm_ping(transfers, "http://169.254.169.254/v1").error(),
              "host not allowed: 169.254.169.254");
}

TEST(LmPing, GivesUpAfterFiveSeconds) {
    TestServer silent([](const SeenRequest&, ServerConn& c) { c.wait_closed(); });
    Transfers transfers;
    auto r = lm_ping(transfers, silent.url("/v1"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              fmt::format("error sending request for url ({})", silent.url("/v1/models")));
}

// ---- proxies from the environment ----

TEST(Proxy, RequestsGoThroughTheConfiguredProxy) {
    TestServer proxy(
        [](const SeenRequest& r, ServerConn& c) { c.respond(200, {}, "via proxy: " + r.target); });
    Transfers transfers;
    NetConfig config;
    config.proxy_env = [&] { return Environment{{"http_proxy", proxy.url("")}}; };
    auto reply = fetch(transfers, get("http://localhost:9/models"), config);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(body_text(*reply), "via proxy: http://localhost:9/models");
}

}  // namespace
}  // namespace tavro::net
