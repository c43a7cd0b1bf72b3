/*
 * Runs a LoopbackServer on a free port inside the test process and talks to it as a page would,
 * through plain HTTP requests, raw sockets and WebSockets. A request passes the server's checks of
 * address, origin, token and size, then goes through the router to the dispatcher or a plugin, and
 * the answer returns as JSON. Events and channel messages travel back over a socket, which a call
 * names by the connection id from that socket's hello. The fixture registers test commands that
 * echo, stream or flood, so the tests can see what a command receives and what the page gets. The
 * last test uses the router without a server.
 */
#include "shell/loopback.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include "config/asset_table.hpp"
#include "http_client.hpp"
#include "lib/app.hpp"
#include "shell/call_builder.hpp"
#include "shell/plugins/event.hpp"
#include "shell/router.hpp"

using tavro::App;
using tavro::Args;
using tavro::Call;
using tavro::Json;
using tavro::Mode;
using tavro::Reply;
using tavro::Result;
using tavro::shell::Caller;
using tavro::shell::LoopbackOptions;
using tavro::shell::LoopbackServer;
using tavro::shell::Router;
using namespace tavro::test;

namespace {

// The visitor ties each JSON key to a member. onData is visited before count, and it is the key
// that the missing-argument case for t_stream expects in the error.
struct StreamArgs {
    tavro::Channel on_data;
    uint32_t count = 0;
    void fields(auto& f) { f("onData", on_data), f("count", count); }
};

// Has no count, because t_flood sends until the channel refuses a chunk or its own limit of 4096
// chunks is reached.
struct FloodArgs {
    tavro::Channel on_data;
    void fields(auto& f) { f("onData", on_data); }
};

// What a command sees of its call.
Json describe(const Call& call) {
    Json headers = Json::object();
    for (const auto& [k, v] : call.headers) headers[k] = v;
    // The body becomes a list of numbers because a JSON string cannot hold arbitrary bytes.
    // Reading through unsigned char makes 0xff come out as 255 and not as -1.
    Json bytes = Json::array();
    for (unsigned char c : call.payload.bytes) bytes.push_back(c);
    // The connection is left out on purpose, so a call built without a server can be described by
    // the same function and compared. A missing origin becomes null, which differs from an empty
    // one.
    return Json{{"name", call.name},  {"raw", call.payload.raw},
                {"bytes", bytes},     {"json", call.payload.json},
                {"headers", headers}, {"origin", call.origin ? Json(*call.origin) : Json(nullptr)}};
}

// Skips the 6 characters of "token=" and takes all that follows, so the token has to be the last
// part of the URL: ".../#token=ab12" gives "ab12".
std::string token_of(const std::string& url) {
    return url.substr(url.find("token=") + 6);
}

// ---- the application under test ----

class LoopbackTest : public testing::Test {
  protected:
    // The router takes the dispatcher's sink, so app_ must be built before router_; the
    // declaration order of the members ensures that. Commands and the event plugin are registered
    // before the server starts, so no request can arrive ahead of them.
    LoopbackTest() : app_(std::string("/launch")), router_(app_.dispatcher.sink()) {
        app_.dispatcher.add("t_echo", Mode::Sync, [](App&, const Args& a) -> Result<Json> {
            const Call& call = *a.call();
            Json v = describe(call);
            // Only the presence of a connection is reported. BothTransportsBuildTheSameCall erases
            // this key again, since describe alone does not produce it.
            v["connection"] = call.connection != nullptr;
            return v;
        });
        // Sends count JSON messages and then one binary message, so a test can check the order as
        // well as both kinds of frame. The first refused send ends the command with "page gone".
        app_.dispatcher.add("t_stream", Mode::Async, [](App&, StreamArgs a) -> Result<Json> {
            for (uint32_t i = 0; i < a.count; ++i) {
                if (!a.on_data.send(Json{{"seq", i}})) return tavro::fail("page gone");
            }
            // The length of 7 is given because the text starts with a NUL: built from the bare
            // literal, the string would be empty.
            if (!a.on_data.send(std::string("\x00\xff tail", 7))) return tavro::fail("page gone");
            return Json("done");
        });
        // Sends 64 KiB chunks (256 MiB at most) until the page's connection refuses more.
        app_.dispatcher.add("t_flood", Mode::Async, [this](App&, const Args& a) -> Result<Json> {
            auto ch = TRY(a.read<FloodArgs>()).on_data;
            // Keeps the connection after the command has returned, so the test can still ask
            // whether it was closed.
            flooded_ = a.call()->connection;
            const std::string chunk(64 << 10, 'x');
            for (int i = 0; i < 4096; ++i) {
                // The index of the first refused chunk equals the number accepted: a refusal at i
                // = 20 means that chunks 0 to 19 were taken.
                if (!ch.send(chunk)) return Json(i);
            }
            // This value means that no chunk was ever refused, which
            // PageThatDoesNotReadIsDisconnected treats as a failure.
            return Json(4096);
        });
        // The plugin and the server share app_.events, which is how an event emitted by a call
        // over HTTP comes out on the open sockets.
        tavro::shell::plugins::register_event_plugin(router_, app_.events);
        // Port 0 lets the system choose a free port, so tests can run side by side. The real
        // number is therefore read back from the server below.
        auto server = LoopbackServer::start(router_, app_.events, 0);
        EXPECT_TRUE(server.ok()) << (server.ok() ? "" : server.error());
        server_ = std::move(*server);
        port_ = server_->port();
        token_ = token_of(server_->page_url());
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    // Takes the headers by value and appends the token, so a caller's own list stays unchanged.
    Headers bearer(Headers extra = {}) const {
        extra.emplace_back("Authorization", "Bearer " + token_);
        return extra;
    }
    // The name goes into the request target as it is, so the caller must have URL-encoded it:
    // plugin:event|emit is passed as plugin%3Aevent%7Cemit.
    Response invoke(const std::string& encoded_name, const Json& args, Headers extra = {}) {
        extra.emplace_back("Content-Type", "application/json");
        return http(port_, "POST", "/ipc/" + encoded_name, bearer(extra), args.dump());
    }
    // Goes through the whole handshake: the upgrade, the token as the first text frame, then the
    // server's hello. The returned id is what a call puts in its Tavro-Connection header to have
    // channel messages sent to this socket. Works only with the fixture's own server, whose port
    // and token it uses.
    std::string open_socket(WsClient& ws, const std::string& label) {
        EXPECT_EQ(ws.open(port_, "/ipc/socket?label=" + label), 101);
        ws.send_text(token_);
        Frame hello = ws.next();
        EXPECT_EQ(hello.opcode, 1);
        Json h = hello.json();
        EXPECT_EQ(h["type"], "hello");
        EXPECT_EQ(h["label"], label);
        return h["connection"].get<std::string>();
    }

    // Members are destroyed in reverse order, so the server goes before the router and the
    // application it was started with. Keep server_ declared after both.
    App app_;
    Router router_;
    std::unique_ptr<LoopbackServer> server_;
    uint16_t port_ = 0;
    std::string token_;
    // Set inside t_flood and read only after that call has been answered.
    std::shared_ptr<tavro::Connection> flooded_;
};

}  // namespace

TEST_F(LoopbackTest, PageUrlCarriesAFreshToken) {
    EXPECT_EQ(server_->page_url(),
              "http://127.0.0.1:" + std::to_string(port_) + "/#token=" + token_);
    // 64 hexadecimal digits of 4 bits each make a token of 256 bits.
    EXPECT_EQ(token_.size(), 64u);
    EXPECT_EQ(token_.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Runs beside the fixture's server on the same router and events, so the differing token and
    // port belong to the server and not to the application.
    auto other = LoopbackServer::start(router_, app_.events, 0);
    ASSERT_TRUE(other.ok());
    EXPECT_NE(token_of((*other)->page_url()), token_);
    EXPECT_NE((*other)->port(), port_);
    // The port is taken: a second server on it reports why it cannot start.
    auto clash = LoopbackServer::start(router_, app_.events, port_);
    ASSERT_FALSE(clash.ok());
    EXPECT_NE(clash.error().find("127.0.0.1:" + std::to_string(port_)), std::string::npos);
}

TEST_F(LoopbackTest, RefusesRequestsWithoutTokenOrFromElsewhere) {
    const std::string p = std::to_string(port_);
    // Each row states what is sent and which status must come back. Command x does not exist, so
    // 400 is the good outcome here: the request passed the transport's checks and reached the
    // router. A 403 means that it was turned away before that.
    struct Case {
        const char* what;
        std::string method, target;
        Headers headers;
        int status;
    } cases[] = {
        {"no token", "POST", "/ipc/get_launch_dir", {}, 403},
        {"wrong bearer",
         "POST",
         "/ipc/get_launch_dir",
         {{"Authorization", "Bearer " + std::string(64, '0')}},
         403},
        {"token in the address of a call", "POST", "/ipc/get_launch_dir?token=" + token_, {}, 403},
        {"a cookie is no credential",
         "POST",
         "/ipc/lsp_host_pid",
         {{"Cookie", "tavro_token_" + p + "=" + token_}},
         403},
        {"rebinding host",
         "POST",
         "/ipc/lsp_host_pid",
         {{"Host", "evil.example:" + p}, {"Authorization", "Bearer " + token_}},
         403},
        {"host on another port",
         "POST",
         "/ipc/lsp_host_pid",
         {{"Host", "127.0.0.1:1"}, {"Authorization", "Bearer " + token_}},
         403},
        {"foreign origin",
         "POST",
         "/ipc/lsp_host_pid",
         {{"Origin", "http://evil.example"}, {"Authorization", "Bearer " + token_}},
         403},
        {"opaque origin",
         "POST",
         "/ipc/lsp_host_pid",
         {{"Origin", "null"}, {"Authorization", "Bearer " + token_}},
         403},
        {"origin of another port",
         "POST",
         "/ipc/lsp_host_pid",
         {{"Origin", "http://127.0.0.1:1"}, {"Authorization", "Bearer " + token_}},
         403},
        {"page for another host", "GET", "/", {{"Host", "evil.example:" + p}}, 403},
        {"host without its port",
         "POST",
         "/ipc/x",
         {{"Host", "127.0.0.1"}, {"Authorization", "Bearer " + token_}},
         403},
        {"origin without its scheme",
         "POST",
         "/ipc/x",
         {{"Origin", "127.0.0.1:" + p}, {"Authorization", "Bearer " + token_}},
         403},
        {"rebinding host before our own",
         "POST",
         "/ipc/x",
         {{"Host", "evil.example:" + p}, {"Host", host()}, {"Authorization", "Bearer " + token_}},
         403},
        {"our own host before a rebinding one",
         "POST",
         "/ipc/x",
         {{"Host", host()}, {"Host", "evil.example:" + p}, {"Authorization", "Bearer " + token_}},
         403},
        {"request line naming another host",
         "POST",
         "http://evil.example:" + p + "/ipc/x",
         {{"Authorization", "Bearer " + token_}},
         403},
        {"request line naming another port",
         "POST",
         "http://127.0.0.1:1/ipc/x",
         {{"Authorization", "Bearer " + token_}},
         403},
        {"foreign origin before our own",
         "POST",
         "/ipc/x",
         {{"Origin", "http://evil.example"},
          {"Origin", "http://" + host()},
          {"Authorization", "Bearer " + token_}},
         403},
        {"our own origin before a foreign one",
         "POST",
         "/ipc/x",
         {{"Origin", "http://" + host()},
          {"Origin", "http://evil.example"},
          {"Authorization", "Bearer " + token_}},
         403},
        {"bearer", "POST", "/ipc/x", {{"Authorization", "Bearer " + token_}}, 400},
        {"request line naming our own address",
         "POST",
         "http://" + host() + "/ipc/x",
         {{"Authorization", "Bearer " + token_}},
         400},
        {"localhost, own origin",
         "POST",
         "/ipc/x",
         {{"Host", "localhost:" + p},
          {"Origin", "http://localhost:" + p},
          {"Authorization", "Bearer " + token_}},
         400},
        {"names in any case, number and name mixed",
         "POST",
         "/ipc/x",
         {{"Host", "LocalHost:" + p},
          {"Origin", "HTTP://127.0.0.1:" + p},
          {"Authorization", "Bearer " + token_}},
         400},
    };
    for (const auto& c : cases) {
        Response r = http(port_, c.method, c.target, c.headers, c.method == "POST" ? "{}" : "");
        EXPECT_EQ(r.status, c.status) << c.what;
        // Without this header a browser does not let a page of another origin read the answer. It
        // must be missing from accepted answers too.
        EXPECT_FALSE(r.has("access-control-allow-origin")) << c.what;
        if (c.status == 400) {
            // The text proves that the 400 came from the lookup of the command and not from some
            // earlier check of the request.
            EXPECT_EQ(r.json(), "Command x not found") << c.what;
        }
        if (c.status == 403) {
            // A refused caller must not keep its connection open for further requests.
            EXPECT_EQ(r.header("connection"), "close") << c.what;
        }
    }

    // A socket hears nothing until it has sent the token, and a wrong one ends it.
    WsClient wrong;
    // The upgrade succeeds even for a client with a wrong token, because a browser page cannot add
    // an Authorization header to a WebSocket. The token therefore comes as the first message, and
    // the server answers a wrong one with a close frame (opcode 8).
    EXPECT_EQ(wrong.open(port_, "/ipc/socket?label=main"), 101);
    wrong.send_text(std::string(64, '0'));
    EXPECT_EQ(wrong.next().opcode, 8);
    WsClient foreign;
    // The origin is known from the upgrade request itself, so a foreign one is refused there,
    // before any token is sent.
    EXPECT_EQ(foreign.open(port_, "/ipc/socket?label=main", {{"Origin", "http://evil.example"}}),
              403);
    WsClient two_origins;
    EXPECT_EQ(two_origins.open(port_, "/ipc/socket?label=main",
                               {{"Origin", "http://evil.example"}, {"Origin", "http://" + host()}}),
              403);
    WsClient unlabelled;
    // Host and origin are acceptable here and only the label is not, hence 400 and not 403.
    EXPECT_EQ(unlabelled.open(port_, "/ipc/socket?label=preview"), 400);
}

TEST_F(LoopbackTest, PagesNeedNoTokenAndSetNoCookie) {
    // The page has to load without a token: a browser keeps the URL's fragment, where the token
    // is, to itself.
    Response page = http(port_, "GET", "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_FALSE(page.has("set-cookie"));
    EXPECT_EQ(page.header("referrer-policy"), "no-referrer");
    EXPECT_EQ(page.header("connection"), "close");
    EXPECT_FALSE(page.has("access-control-allow-origin"));
    // Any status but 403 passes, since the point is only that this path asks for no token.
    EXPECT_NE(http(port_, "GET", "/settings").status, 403);
}

// Clients without the token that ask for the largest page file and never read it must not hold
// the connection table: the page's own calls are still taken.
TEST_F(LoopbackTest, PageReadersThatNeverReadLeaveCallsAnswered) {
    std::string_view largest = "/";
    size_t size = 0;
    for (const auto& e : tavro::config::embedded_assets().assets) {
        // The comma joins both assignments under the one if, so the key and its size change
        // together. If no entry has a size above 0, the request stays at "/".
        if (e.size > size) largest = e.key, size = e.size;
    }
    const std::string get =
        "GET " + std::string(largest) + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
    std::vector<int> idle;
    for (int i = 0; i < 300; ++i) {
        int fd = connect_to(port_, 4096);
        ASSERT_GE(fd, 0);
        send_all(fd, get);
        idle.push_back(fd);
    }
    // The call is made while all 300 connections are still open with their answers unread; closing
    // them earlier would take away the load under test.
    Response r = invoke("t_echo", Json::object());
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json()["name"], "t_echo");
    for (int fd : idle) close(fd);
}

TEST_F(LoopbackTest, SlowOrSilentConnectionsAreClosed) {
    LoopbackOptions o;
    // Short limits keep the test quick. They are set on a second server, so the fixture's own
    // keeps its defaults.
    o.header_timeout = std::chrono::milliseconds(200);
    o.idle_timeout = std::chrono::milliseconds(300);
    auto quick = LoopbackServer::start(router_, app_.events, 0, o);
    ASSERT_TRUE(quick.ok());
    const uint16_t port = (*quick)->port();
    const std::string token = token_of((*quick)->page_url());
    // The end of the stream, not data (the receive limit of 30 s fails a hang).
    auto ends = [](int fd) {
        char buf[4096];
        for (;;) {
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            // Zero is an orderly close and ECONNRESET an abrupt one, and both mean that the server
            // ended the connection. Running into the receive limit gives -1 with another errno, so
            // the result is false. Any data that comes first is skipped.
            if (n <= 0) return n == 0 || errno == ECONNRESET;
        }
    };
    int silent = connect_to(port);
    int half_head = connect_to(port);
    // The blank line that ends a request head never comes, so the server is left waiting in the
    // middle of the head.
    send_all(half_head, "POST /ipc/get_launch_dir HTTP/1.1\r\nHost: 127.0.0.1:");
    int half_body = connect_to(port);
    // Announces 10 bytes and sends 1. The token is right, so a refusal for missing credentials
    // cannot be what ends this connection.
    send_all(half_body,
             "POST /ipc/get_launch_dir HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                 "\r\nAuthorization: Bearer " + token + "\r\nContent-Length: 10\r\n\r\n{");
    WsClient socket;
    // The upgrade is completed but no token follows, which leaves the socket waiting for its first
    // message.
    ASSERT_EQ(socket.open(port, "/ipc/socket?label=main"), 101);
    EXPECT_TRUE(ends(silent));
    EXPECT_TRUE(ends(half_head));
    EXPECT_TRUE(ends(half_body));
    const int last = socket.next().opcode;
    // A close frame or a stream that ends without one are both fine. A hello would arrive as a
    // text frame, opcode 1.
    EXPECT_TRUE(last == 8 || last == -1) << last;  // never a hello
    for (int fd : {silent, half_head, half_body}) close(fd);
    // Still answering.
    EXPECT_EQ(http(port, "POST", "/ipc/x", {{"Authorization", "Bearer " + token}}, "{}").status,
              400);
}

TEST_F(LoopbackTest, BodiesAreBoundedBeforeTheyAreRead) {
    // Announced larger than the command takes: refused from the head alone, and the page that
    // sent it all still reads the answer.
    int fd = connect_to(port_);
    // 1048577 bytes, one more than the limit of 1048576, so this also checks the exact edge.
    const std::string body((1 << 20) + 1, ' ');
    // Sending and reading run at the same time, because the server may answer without taking the
    // body. A single thread could block in the send with the answer still unread.
    std::thread sender([&] {
        send_all(fd, "POST /ipc/get_launch_dir HTTP/1.1\r\nHost: " + host() +
                         "\r\nAuthorization: Bearer " + token_ +
                         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    });
    std::string rest;
    EXPECT_EQ(read_head(fd, rest).status, 413);
    // The answer names the size and the limit.
    char chunk[256];
    // The body may arrive in pieces after the head. The message ends in "(limit 1048576)", so the
    // first closing bracket shows that it is complete; the end of the stream stops the loop as
    // well.
    while (rest.find(')') == std::string::npos) {
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        rest.append(chunk, static_cast<size_t>(n));
    }
    EXPECT_NE(rest.find("Request body too large: 1048577 bytes (limit 1048576)"), std::string::npos)
        << rest;
    // The thread must be done before the descriptor is closed, since it may still be sending on
    // it.
    sender.join();
    close(fd);
    // A file write may carry more.
    Response big =
        http(port_, "POST", "/ipc/fs_write_file", bearer({{"Content-Type", "application/json"}}),
             Json{{"path", "/nonexistent/x"}, {"content", std::string(2 << 20, 'a')}}.dump());
    // The content of 2 MiB is twice what get_launch_dir may take. A 400 with another message shows
    // that the request got past the size check.
    EXPECT_EQ(big.status, 400);
    EXPECT_EQ(big.body.find("Request body too large"), std::string::npos);
}

TEST_F(LoopbackTest, CommandsReachTheDispatcherAndPlugins) {
    Response first = invoke("get_launch_dir", Json::object());
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.header("content-type"), "application/json");
    EXPECT_EQ(first.json(), "/launch");
    // The launch folder is handed out once: the first call gets "/launch" and later ones get null.
    EXPECT_EQ(invoke("get_launch_dir", Json::object()).json(), nullptr);

    struct Case {
        std::string name;  // URL-encoded
        Json args;
        int status;
        Json answer;
    } cases[] = {
        {"x", Json::object(), 400, "Command x not found"},
        {"Get_launch_dir", Json::object(), 400, "Command Get_launch_dir not found"},
        {"t_stream", Json::object(), 400,
         "invalid args `onData` for command `t_stream`: command t_stream missing required key "
         "onData"},
        {"plugin%3Aevent%7Clisten", {{"event", "a"}}, 200, nullptr},
        {"plugin%3Aevent%7Cemit",
         {{"event", "bad name!"}},
         400,
         "invalid event name `bad name!`: only alphanumeric characters, '-', '/', ':' and '_' are "
         "allowed"},
        // Granted to the windows but not provided here.
        {"plugin%3Amenu%7Cappend", Json::object(), 400, "Command plugin:menu|append not found"},
        // No grant at all.
        {"plugin%3Aopener%7Copen_path", Json::object(), 400,
         "Command plugin:opener|open_path not allowed by ACL"},
    };
    for (const auto& c : cases) {
        Response r = invoke(c.name, c.args);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.header("content-type"), "application/json") << c.name;
        // Parsing without exceptions turns an unreadable body into a value that matches no
        // expected answer, so the case fails with the body printed and the loop goes on.
        EXPECT_EQ(Json::parse(r.body, nullptr, false), c.answer) << c.name << ": " << r.body;
    }

    Response bad = http(port_, "POST", "/ipc/get_launch_dir",
                        bearer({{"Content-Type", "application/json"}}), "{nope");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.json(), "invalid JSON in the arguments of command get_launch_dir");
    // The token is valid here, so it is the method alone that is refused.
    EXPECT_EQ(http(port_, "GET", "/ipc/get_launch_dir", bearer()).status, 405);

    // Bodies of unknown length are refused before they are read.
    int fd = connect_to(port_);
    // A chunked body has no Content-Length, so its size cannot be judged from the head; the answer
    // is 411, length required.
    send_all(fd,
             "POST /ipc/get_launch_dir HTTP/1.1\r\nHost: " + host() + "\r\nAuthorization: Bearer " +
                 token_ +
                 "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n2\r\n{}\r\n0\r\n\r\n");
    std::string rest;
    EXPECT_EQ(read_head(fd, rest).status, 411);
    close(fd);
}

TEST_F(LoopbackTest, RawBodyAndHeadersReachTheCall) {
    // The explicit length of 8 keeps the leading NUL. With 0xff and a line break also inside, any
    // handling of the body as text would show in the numbers compared below.
    const std::string body("\x00\x01\xff\r\nabc", 8);
    Response r = http(port_, "POST", "/ipc/t_echo",
                      bearer({{"Content-Type", "application/octet-stream"},
                              {"X-Pty-Id", "+7"},
                              {"Cookie", "tavro_token_" + std::to_string(port_) + "=" + token_},
                              {"Origin", "http://127.0.0.1:" + std::to_string(port_)}}),
                      body);
    ASSERT_EQ(r.status, 200) << r.body;
    Json v = r.json();
    EXPECT_EQ(v["raw"], true);
    EXPECT_EQ(v["bytes"], Json({0, 1, 255, 13, 10, 97, 98, 99}));
    // Sent as X-Pty-Id: a command sees header names in lower case, while the value is kept as it
    // was.
    EXPECT_EQ(v["headers"]["x-pty-id"], "+7");
    EXPECT_EQ(v["origin"], "http://127.0.0.1:" + std::to_string(port_));
    // The credentials stay with the transport.
    EXPECT_FALSE(v["headers"].contains("authorization"));
    EXPECT_FALSE(v["headers"].contains("cookie"));

    // The same command with a JSON body: the arguments arrive parsed, raw is false, and the origin
    // is null because invoke sends none.
    Json j = invoke("t_echo", {{"a", 1}}).json();
    EXPECT_EQ(j["raw"], false);
    EXPECT_EQ(j["json"], Json({{"a", 1}}));
    EXPECT_EQ(j["origin"], nullptr);
}

// The in-window transport hands its request's path, headers and body to the same builder; the
// loopback transport must make the same call of the same request as it arrives over HTTP.
TEST_F(LoopbackTest, BothTransportsBuildTheSameCall) {
    const std::string auth = "Bearer " + token_;
    struct Case {
        const char* what;
        std::string path;
        Headers headers;
        std::string body;
    } cases[] = {
        {"JSON", "/ipc/t_echo", {{"Content-Type", "application/json"}}, R"({"a":[1,"x"]})"},
        {"encoded name", "/ipc/t%5Fecho", {{"Content-Type", "application/json"}}, "{}"},
        {"no body", "/ipc/t_echo", {}, ""},
        {"raw",
         "/ipc/t_echo",
         {{"Content-Type", "Application/Octet-Stream; x=1"}, {"X-Pty-Id", "+7"}},
         std::string("\x00\xff{", 3)},
        {"raw, empty", "/ipc/t_echo", {{"Content-Type", "application/octet-stream"}}, ""},
        {"headers lower-cased and joined, credentials dropped",
         "/ipc/t_echo",
         {{"X-Twice", "a"},
          {"x-twice", "b"},
          {"Cookie", "c=d"},
          {"Origin", "http://127.0.0.1:" + std::to_string(port_)},
          {"Tavro-Connection", "none"}},
         "[]"},
        {"bad JSON", "/ipc/t_echo", {{"Content-Type", "application/json"}}, "{nope"},
        {"empty name", "/ipc/", {}, "{}"},
    };
    for (const auto& c : cases) {
        // Both sides get this one list, including the headers that only HTTP needs, so a
        // difference in the result can come only from the transports.
        Headers sent = c.headers;
        sent.emplace_back("Host", host());
        sent.emplace_back("Authorization", auth);
        // Makes the server end the connection after its answer, which is what stops the read loop
        // below.
        sent.emplace_back("Connection", "close");
        sent.emplace_back("Content-Length", std::to_string(c.body.size()));

        // Over HTTP.
        int fd = connect_to(port_);
        ASSERT_GE(fd, 0);
        std::string req = "POST " + c.path + " HTTP/1.1\r\n";
        for (const auto& [k, v] : sent) req += k + ": " + v + "\r\n";
        send_all(fd, req + "\r\n" + c.body);
        std::string rest;
        Response r = read_head(fd, rest);
        char chunk[4096];
        // rest may already hold the start of the body, read together with the head, so the loop
        // appends to it.
        for (ssize_t n; (n = recv(fd, chunk, sizeof chunk, 0)) > 0;) rest.append(chunk, n);
        close(fd);
        Json over_http = Json::parse(rest, nullptr, false);
        // Only a successful answer is an object with this key. An error is a plain JSON string,
        // from which no key can be erased.
        if (r.status == 200) over_http.erase("connection");

        // The same request as the in-window transport gets it.
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_REQUEST);
        // Appending keeps repeated names as separate entries, which the X-Twice case needs;
        // replacing would lose the first value.
        for (const auto& [k, v] : sent) soup_message_headers_append(headers, k.c_str(), v.c_str());
        auto built = tavro::shell::build_call({c.path, headers, c.body, true});
        // The headers are released before the call is described, so a built call must not point
        // into them.
        soup_message_headers_unref(headers);
        // A failed build becomes a JSON string, the same form in which the server sends its error
        // text, so failures can be compared like successes.
        Json direct = built ? describe(**built) : Json(built.error());

        EXPECT_EQ(r.status, built ? 200 : 400) << c.what;
        EXPECT_EQ(over_http, direct) << c.what;
    }
    // Spot checks of what both agree on.
    auto call = [&](const Headers& h, std::string body) {
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_REQUEST);
        for (const auto& [k, v] : h) soup_message_headers_append(headers, k.c_str(), v.c_str());
        auto built = tavro::shell::build_call({"/ipc/t%5Fecho", headers, std::move(body), true});
        soup_message_headers_unref(headers);
        return built ? describe(**built) : Json(built.error());
    };
    Json joined = call({{"X-Twice", "a"}, {"x-twice", "b"}, {"Authorization", auth}}, "");
    EXPECT_EQ(joined["name"], "t_echo");
    EXPECT_EQ(joined["headers"], Json({{"x-twice", "a, b"}}));
    // The body "{" is not valid JSON, yet it passes as raw bytes. The next check sends it without
    // a content type, where it is parsed and fails.
    EXPECT_EQ(call({{"Content-Type", "application/octet-stream; q=1"}}, "{")["raw"], true);
    EXPECT_EQ(call({}, "{"), "invalid JSON in the arguments of command t_echo");
    // An encoded NUL never makes a name (the HTTP server already refuses such a request line).
    EXPECT_EQ(tavro::shell::build_call({"/ipc/t%00echo", nullptr, "{}", true}).error(),
              "invalid command name");
}

TEST_F(LoopbackTest, SocketGetsEventsInOrder) {
    WsClient main_ws, settings_ws;
    // Both sockets have received their hello before anything is emitted, so neither can miss an
    // event by connecting late.
    open_socket(main_ws, "main");
    open_socket(settings_ws, "settings");

    // The target is given as a bare label here and as an object with kind and label in the next
    // call; both forms must work.
    EXPECT_EQ(invoke("plugin%3Aevent%7Cemit_to",
                     {{"target", "settings"}, {"event", "only-settings"}, {"payload", 1}})
                  .status,
              200);
    EXPECT_EQ(
        invoke("plugin%3Aevent%7Cemit_to",
               {{"target", {{"kind", "WebviewWindow"}, {"label", "main"}}}, {"event", "only-main"}})
            .status,
        200);
    EXPECT_EQ(invoke("plugin%3Aevent%7Cemit",
                     {{"event", "tavro://prefs-changed"}, {"payload", {{"key", "theme"}}}})
                  .status,
              200);
    // Emitted by the application itself and not through a call, as a command running in the
    // background would do. It must reach both sockets, after the earlier events.
    app_.events.emit("fs:changed", Json{{"paths", {"/a"}}});

    // Each use takes the next frame off the socket, so the order of the checks below is the
    // expected order of arrival.
    auto event = [](WsClient& ws) {
        Frame f = ws.next();
        EXPECT_EQ(f.opcode, 1);
        Json m = f.json();
        EXPECT_EQ(m["type"], "event");
        return std::pair(m["event"].get<std::string>(), m["payload"]);
    };
    // only-settings was emitted before this event, so finding only-main first shows that the other
    // was not sent here. The payload was left out of the call and arrives as null.
    EXPECT_EQ(event(main_ws), std::pair(std::string("only-main"), Json(nullptr)));
    EXPECT_EQ(event(main_ws),
              std::pair(std::string("tavro://prefs-changed"), Json({{"key", "theme"}})));
    EXPECT_EQ(event(main_ws), std::pair(std::string("fs:changed"), Json({{"paths", {"/a"}}})));
    EXPECT_EQ(event(settings_ws), std::pair(std::string("only-settings"), Json(1)));
    // Coming directly after only-settings, this shows that only-main was not delivered to the
    // settings socket.
    EXPECT_EQ(event(settings_ws).first, "tavro://prefs-changed");
    EXPECT_EQ(event(settings_ws).first, "fs:changed");
}

TEST_F(LoopbackTest, ChannelMessagesArriveOnTheCallersSocketInOrder) {
    WsClient ws;
    const std::string id = open_socket(ws, "main");
    // Above 2147483647, so the test would notice an id squeezed into a signed 32-bit number on its
    // way.
    const uint32_t channel = 4000000007u;
    // The argument names the channel, and the header names the socket on which its messages must
    // arrive.
    Response r = invoke("t_stream", {{"onData", "__TAVRO_CHANNEL__:4000000007"}, {"count", 300}},
                        {{"Tavro-Connection", id}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json(), "done");
    for (uint32_t i = 0; i < 300; ++i) {
        Frame f = ws.next();
        ASSERT_EQ(f.opcode, 1);
        EXPECT_EQ(f.json(), Json({{"type", "channel"}, {"id", channel}, {"data", {{"seq", i}}}}));
    }
    Frame tail = ws.next();
    ASSERT_EQ(tail.opcode, 2);
    // A binary frame starts with the channel id in four bytes, lowest first: 4000000007 is
    // 0xee6b2807, hence 07 28 6b ee. The 7 bytes that were sent follow unchanged.
    EXPECT_EQ(tail.data, std::string("\x07\x28\x6b\xee", 4) + std::string("\x00\xff tail", 7));

    // A connection that is not this server's reaches nobody.
    Response stray = invoke("t_stream", {{"onData", "__TAVRO_CHANNEL__:1"}, {"count", 1}},
                            {{"Tavro-Connection", "not-a-connection"}});
    // With no socket behind the id, the very first send is refused and the command gives up.
    EXPECT_EQ(stray.json(), "page gone");
}

TEST_F(LoopbackTest, ClosedSocketIsReportedClosed) {
    auto ws = std::make_unique<WsClient>();
    const std::string id = open_socket(*ws, "main");
    // A weak pointer, so the test does not keep the connection alive itself. The command writes to
    // it by reference and must not be called after this test has returned.
    std::weak_ptr<tavro::Connection> conn;
    app_.dispatcher.add("t_hold", Mode::Sync, [&conn](App&, const Args& a) -> Result<Json> {
        conn = a.call()->connection;
        return Json(nullptr);
    });
    ASSERT_EQ(invoke("t_hold", Json::object(), {{"Tavro-Connection", id}}).status, 200);
    ASSERT_FALSE(conn.expired());
    ws->send_close();
    EXPECT_EQ(ws->next().opcode, 8);  // the server answers the close
    // The server may take a moment after its close frame, so this polls for at most 1000 times 10
    // ms, about 10 seconds. A connection that is gone counts as much as one that reports itself
    // closed.
    for (int i = 0; i < 1000; ++i) {
        auto c = conn.lock();
        if (!c || c->closed()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto c = conn.lock();
    EXPECT_TRUE(!c || c->closed());
}

TEST_F(LoopbackTest, PageThatDoesNotReadIsDisconnected) {
    // A tight limit, so the test stays small: 1 MiB may wait for one page.
    LoopbackOptions o;
    // Room for 16 of the 64 KiB chunks. The system's socket buffers take some more, so the test
    // does not expect an exact number.
    o.queue_cap = size_t{1} << 20;
    auto small = LoopbackServer::start(router_, app_.events, 0, o);
    ASSERT_TRUE(small.ok());
    const uint16_t port = (*small)->port();
    const std::string token = token_of((*small)->page_url());
    // The handshake is done by hand, because open_socket would connect to the fixture's server and
    // send that server's token.
    WsClient ws;
    ASSERT_EQ(ws.open(port, "/ipc/socket?label=main"), 101);
    ws.send_text(token);
    Frame hello = ws.next();
    const std::string id = hello.json()["connection"];

    // The page never reads: the sender learns that the page is gone long before 256 MiB.
    Response r = http(port, "POST", "/ipc/t_flood",
                      {{"Authorization", "Bearer " + token},
                       {"Content-Type", "application/json"},
                       {"Tavro-Connection", id}},
                      Json{{"onData", "__TAVRO_CHANNEL__:1"}}.dump());
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_LT(r.json().get<int>(), 4096);
    ASSERT_TRUE(flooded_);
    EXPECT_TRUE(flooded_->closed());

    // Once the page reads again it finds the end of the stream.
    int data_frames = 0;
    for (;;) {
        Frame f = ws.next();
        // The chunks arrive as binary frames, opcode 2, so any other frame must be the end.
        if (f.opcode != 2) {
            EXPECT_TRUE(f.opcode == 8 || f.opcode == -1);
            break;
        }
        ++data_frames;
    }
    // Fewer frames than were accepted is fine, as chunks still waiting may be dropped with the
    // connection. More would mean that a refused chunk was sent after all.
    EXPECT_LE(data_frames, r.json().get<int>());
}

TEST_F(LoopbackTest, AnswerAfterStopGoesNowhere) {
    // A promise cannot be copied. Holding this one by shared pointer, and the other's result as a
    // shared future, leaves the command's lambda copyable.
    auto entered = std::make_shared<std::promise<void>>();
    auto entered_future = entered->get_future();
    std::promise<void> release;
    app_.dispatcher.add(
        "t_wait", Mode::Async,
        [entered, released = release.get_future().share()](App&, const Args&) -> Result<Json> {
            entered->set_value();
            released.wait();
            return Json("late");
        });
    // The call blocks until its connection ends, so it runs on a thread of its own while this one
    // stops the server.
    auto client =
        std::async(std::launch::async, [this] { return invoke("t_wait", Json::object()); });
    // Without this wait the server could be gone before the request arrived, and the test would
    // pass without testing a late answer.
    entered_future.wait();
    // The command is still held at this point and is released only afterwards, so stopping must
    // not wait for running commands, or the test would hang.
    server_.reset();
    release.set_value();
    EXPECT_EQ(client.get().status, 0);  // the connection ended without an answer
}

TEST_F(LoopbackTest, StoppingClosesPageConnections) {
    WsClient ws;
    open_socket(ws, "main");
    server_.reset();
    Frame f = ws.next();
    EXPECT_TRUE(f.opcode == 8 || f.opcode == -1);
    // port_ was stored by the fixture and outlives the server. A negative descriptor shows that
    // nothing listens there any more.
    EXPECT_LT(connect_to(port_), 0);
}

// The router on its own: who may call what.
TEST(RouterTest, JudgesTheCaller) {
    App app(std::string("/launch"));
    Router router(app.dispatcher.sink());
    router.add_plugin_command("plugin:window|close",
                              [](const Call&) -> Result<Json> { return Json("closed"); });
    router.add_plugin_command("plugin:event|listen", [](const Call&) -> Result<Json> {
        // An exception from a plugin command must end as an error answer that names the command,
        // and not leave the router.
        throw std::runtime_error("boom");
    });
    auto route = [&](const std::string& name, Caller caller) {
        // The promise is local and the reply refers to it, which works because get() returns only
        // after the answer has come. A call that is never answered would hang here.
        std::promise<std::pair<bool, Json>> answer;
        auto call = std::make_shared<Call>();
        call->name = name;
        call->reply = std::make_shared<Reply>([&answer](bool ok, std::string text) {
            answer.set_value({ok, Json::parse(text)});
        });
        router.route(std::move(call), caller);
        return answer.get_future().get();
    };
    // The caller is a label and a flag, and both count: with the flag false even "main" is
    // refused, for application and plugin commands alike. The answer is compared in full, so "not
    // allowed by ACL" and "not found" cannot be mistaken for each other.
    struct Case {
        std::string name;
        Caller caller;
        bool ok;
        Json answer;
    } cases[] = {
        {"get_launch_dir", {"preview", true}, false, "Command get_launch_dir not allowed by ACL"},
        {"get_launch_dir", {"main", false}, false, "Command get_launch_dir not allowed by ACL"},
        {"get_launch_dir", {"settings", true}, true, "/launch"},
        {"nope", {"main", true}, false, "Command nope not found"},
        {"plugin:window|close", {"settings", true}, true, "closed"},
        {"plugin:window|close",
         {"other", true},
         false,
         "Command plugin:window|close not allowed by ACL"},
        {"plugin:window|close",
         {"main", false},
         false,
         "Command plugin:window|close not allowed by ACL"},
        {"plugin:event|listen", {"main", true}, false, "command plugin:event|listen failed: boom"},
    };
    for (const auto& c : cases) {
        auto [ok, answer] = route(c.name, c.caller);
        EXPECT_EQ(ok, c.ok) << c.name << " from " << c.caller.label;
        EXPECT_EQ(answer, c.answer) << c.name << " from " << c.caller.label;
    }
}
