// The speech models' files, state, delete and download, against real HTTP servers on
// 127.0.0.1 (plain and TLS) in a private data folder.
#include <openssl/evp.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "modules/stt/models.hpp"
#include "net/test_server.hpp"
#include "test_util.hpp"

namespace tavro::stt {
namespace {

namespace fs = std::filesystem;
using test::SeenRequest;
using test::ServerConn;
using test::TestServer;

// Downloads here go straight to the test servers, whatever proxies the machine has set.
const bool kNoProxies = [] {
    // This runs while the program's globals are initialised, before main, so no test thread can be
    // reading the environment when unsetenv changes it.
    for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                          "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
        unsetenv(v);
    }
    return true;
}();

constexpr size_t kMiB = 1024 * 1024;

std::string body_of(size_t size, unsigned seed = 1) {
    std::string s(size, '\0');
    // The same size and seed give the same bytes each time, and a shorter body is a prefix of a
    // longer one with that seed. Different seeds give tests two bodies that disagree.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& c : s) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

std::string sha1_hex(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha1(), nullptr);
    std::string hex;
    // Two digits per byte keep leading zeros, so the 20 bytes of a SHA-1 give 40 lowercase
    // characters; byte 10 becomes "0a".
    for (unsigned i = 0; i < len; ++i) hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

// Only Length tells the client the size in advance. Close marks the end just by ending the
// connection, Chunked by a last chunk.
enum class Framing { Length, Close, Chunked };

// The body in slices of `slice` bytes, framed by a Content-Length, by closing, or chunked.
void send_body(ServerConn& conn, const std::string& body, Framing framing,
               size_t slice = 64 * 1024) {
    if (framing == Framing::Chunked) {
        conn.start_chunked(200, {});
    } else {
        std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
        if (framing == Framing::Length) head += fmt::format("Content-Length: {}\r\n", body.size());
        conn.write(head + "\r\n");
    }
    for (size_t at = 0; at < body.size(); at += slice) {
        const auto part = std::string_view(body).substr(at, slice);
        if (!(framing == Framing::Chunked ? conn.chunk(part) : conn.write(part))) return;
    }
    if (framing == Framing::Chunked) conn.end_chunks();
}

// A head promising `total` bytes and `sent` of them; the connection then stays open and quiet.
void send_then_hang(ServerConn& conn, const std::string& body, size_t total) {
    // Returns as soon as `body` is written. To keep the connection open a handler must then call
    // wait_closed; if it simply returns, the server closes and the client sees a cut-off transfer.
    // `total` has to exceed the body's size for either.
    conn.write(fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n\r\n", total));
    conn.write(body);
}

class SttModels : public ::testing::Test {
  protected:
    SttModels() : env_("XDG_DATA_HOME", data_.path().string()) {
        state.config.allow_private = true;
        // Without a SHA-1 entry a model is accepted unchecked, so tests that want the check add
        // their own.
        state.config.model_sha1.clear();
    }

    void serve(TestServer& server) {
        state.config.model_base_url = server.url("/org/whisper.cpp/resolve/main");
    }

    fs::path dir() { return *stt_models_dir(); }
    fs::path target(const std::string& model) { return *stt_model_path(model); }
    fs::path part(const std::string& model) { return target(model).string() + ".part"; }

    Result<Json> download(const std::string& model, const std::function<bool()>& stopping = {}) {
        return stt_download_model(
            state, {model},
            [this](const Json& e) {
                // Two downloads can run at once, each reporting from its own thread, hence the
                // lock. on_event is called with it held and must not lock mu_ itself.
                std::lock_guard lock(mu_);
                events.push_back(e);
                if (on_event) on_event(e);
            },
            stopping ? stopping : std::function<bool()>([] { return false; }));
    }

    Json model_state(const std::string& model) {
        auto s = stt_model_state(state, {model});
        EXPECT_TRUE(s) << s.error();
        return s ? *s : Json();
    }

    // Declared before env_, whose initialiser reads its path, and so also destroyed after it.
    test::TempDir data_;
    test::ScopedEnv env_;
    SttState state;
    std::mutex mu_;
    std::vector<Json> events;
    std::function<void(const Json&)> on_event;
};

Json progress(const std::string& model, uint64_t downloaded, Json total) {
    return Json{{"model", model}, {"downloaded", downloaded}, {"total", std::move(total)}};
}

TEST_F(SttModels, NamesFileAndFolder) {
    EXPECT_EQ(dir(), data_.path() / "app.tavro.desktop" / "models" / "stt");
    EXPECT_EQ(target("base"), dir() / "ggml-base.bin");
    // A name outside the three, one in the wrong case and an empty one: all are refused before
    // anything is created on disk, as the missing folder at the end shows.
    for (const char* bad : {"medium", "Base", ""}) {
        EXPECT_EQ(stt_model_state(state, {bad}).error(), std::string("unknown stt model: ") + bad);
        EXPECT_EQ(stt_delete_model(state, {bad}).error(), std::string("unknown stt model: ") + bad);
        EXPECT_EQ(download(bad).error(), std::string("unknown stt model: ") + bad);
    }
    EXPECT_FALSE(fs::exists(dir()));
}

TEST_F(SttModels, StatesOfAllThree) {
    test::write_file(target("base"), "12345");
    auto all = stt_model_states(state);
    ASSERT_TRUE(all) << all.error();
    // Compared as text, so key order and the order tiny, base, small count too.
    EXPECT_EQ(all->dump(),
              R"([{"model":"tiny","installed":false,"downloading":false,"sizeBytes":null},)"
              R"({"model":"base","installed":true,"downloading":false,"sizeBytes":5},)"
              R"({"model":"small","installed":false,"downloading":false,"sizeBytes":null}])");
    EXPECT_EQ(model_state("base").dump(),
              R"({"installed":true,"downloading":false,"sizeBytes":5})");
}

// A file or a folder at the model's path: nothing is requested, nothing broadcast.
TEST_F(SttModels, SomethingInPlaceIsNotDownloaded) {
    // Would serve a model if asked, so only the request count shows that nothing was.
    TestServer server([](const SeenRequest&, ServerConn& c) { c.respond(200, {}, "model"); });
    serve(server);
    test::write_file(target("tiny"), "model");
    fs::create_directories(target("base"));

    EXPECT_EQ(download("tiny")->dump(), "null");
    EXPECT_EQ(download("base")->dump(), "null");
    // A folder blocks the download as a file does, yet it is not reported as installed.
    EXPECT_EQ(model_state("base").dump(),
              R"({"installed":false,"downloading":false,"sizeBytes":null})");
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(state.downloading.empty());
}

TEST_F(SttModels, HttpErrorStatusCreatesNothing) {
    // The 404 comes with a body. The status has to be checked before the .part file is opened, or
    // "no such file" would be saved as model data.
    TestServer server(
        [](const SeenRequest&, ServerConn& c) { c.respond(404, {}, "no such file"); });
    serve(server);
    EXPECT_EQ(download("small").error(), "download failed: HTTP 404");
    EXPECT_FALSE(fs::exists(part("small")));
    EXPECT_FALSE(fs::exists(target("small")));
    EXPECT_EQ(model_state("small")["downloading"], false);
    EXPECT_TRUE(events.empty());
}

// Progress every 512 KiB written, then the final event; `total` null during a transfer whose
// length the head does not state.
TEST_F(SttModels, DownloadsWithProgress) {
    // Two blocks of 512 KiB, so two events during the transfer and one after it.
    const std::string body = body_of(kMiB);
    struct Case {
        Framing framing;
        Json total_during;
    };
    for (const auto& c : {Case{Framing::Length, kMiB}, Case{Framing::Close, nullptr},
                          Case{Framing::Chunked, nullptr}}) {
        SCOPED_TRACE(static_cast<int>(c.framing));
        TestServer server(
            [&](const SeenRequest&, ServerConn& conn) { send_body(conn, body, c.framing); });
        serve(server);
        state.config.model_sha1["base"] = sha1_hex(body);
        events.clear();

        auto done = download("base");
        ASSERT_TRUE(done) << done.error();
        EXPECT_EQ(done->dump(), "null");
        // The last event gives 1048576 as the total even where the head gave none, because the
        // size is known once the transfer ends.
        const std::vector<Json> want{progress("base", kMiB / 2, c.total_during),
                                     progress("base", kMiB, c.total_during),
                                     progress("base", kMiB, kMiB)};
        EXPECT_EQ(events, want);
        EXPECT_EQ(test::read_file(target("base")), body);
        EXPECT_FALSE(fs::exists(part("base")));
        EXPECT_EQ(model_state("base").dump(),
                  R"({"installed":true,"downloading":false,"sizeBytes":1048576})");

        const auto seen = server.requests();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].method, "GET");
        EXPECT_EQ(seen[0].target, "/org/whisper.cpp/resolve/main/ggml-base.bin");
        EXPECT_EQ(seen[0].header("accept"), "*/*");
        // The next row needs the model gone, or its download would return at once without a
        // request.
        EXPECT_EQ(stt_delete_model(state, {"base"})->dump(), "null");
    }
}

TEST_F(SttModels, TransferThatBreaksOffKeepsThePartialFile) {
    const std::string half = body_of(300 * 1024);
    // The handler returns without wait_closed, so the client gets 300 KiB of a promised 1024 and
    // then the end of the connection. The error differs from that of a stall.
    TestServer server([&](const SeenRequest&, ServerConn& c) { send_then_hang(c, half, kMiB); });
    // The server closes right after the bytes it has.
    serve(server);
    EXPECT_EQ(download("tiny").error(), "error decoding response body");
    EXPECT_EQ(test::read_file(part("tiny")), half);
    EXPECT_EQ(model_state("tiny").dump(),
              R"({"installed":false,"downloading":false,"sizeBytes":null})");
}

TEST_F(SttModels, SecondDownloadOfTheSameModelIsRefused) {
    // `arrived` tells the test that the first download has reached the server; `release` holds its
    // answer back until the checks are done.
    std::promise<void> arrived, release;
    auto released = release.get_future().share();
    std::atomic<int> calls{0};
    const std::string body = body_of(1000);
    TestServer server([&](const SeenRequest&, ServerConn& c) {
        // Only the first request may set the promise, as a second set_value would throw.
        if (calls++ == 0) {
            arrived.set_value();
            released.wait();
        }
        send_body(c, body, Framing::Length);
    });
    serve(server);

    Result<Json> first = fail("not run");
    std::thread t([&] { first = download("base"); });
    arrived.get_future().wait();
    // EXPECT rather than ASSERT until the join: leaving the test early would destroy a joinable
    // thread and end the program.
    EXPECT_EQ(model_state("base")["downloading"], true);
    EXPECT_EQ((*stt_model_states(state))[1]["downloading"], true);
    EXPECT_EQ(download("base").error(), "model 'base' is already downloading");
    release.set_value();
    t.join();
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(test::read_file(target("base")), body);
    // One request for two calls: the second was refused before it reached the server.
    EXPECT_EQ(server.request_count(), 1u);
    EXPECT_EQ(model_state("base")["downloading"], false);
}

TEST_F(SttModels, DeleteRemovesModelAndLeftovers) {
    test::write_file(part("tiny"), "partial");
    EXPECT_EQ(stt_delete_model(state, {"tiny"})->dump(), "null");
    EXPECT_FALSE(fs::exists(part("tiny")));

    test::write_file(target("base"), "model");
    test::write_file(part("base"), "partial");
    EXPECT_EQ(stt_delete_model(state, {"base"})->dump(), "null");
    EXPECT_FALSE(fs::exists(target("base")));
    EXPECT_FALSE(fs::exists(part("base")));

    // A folder in the model's place is not deleted, and the leftover stays with it.
    fs::create_directories(target("small"));
    test::write_file(part("small"), "partial");
    auto refused = stt_delete_model(state, {"small"});
    ASSERT_FALSE(refused);
    // The model is removed before the leftover, so a failure there ends the call with the .part
    // file still in place. 21 is EISDIR on Linux.
    EXPECT_EQ(refused.error(), "remove model: Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_directory(target("small")));
    EXPECT_TRUE(fs::exists(part("small")));
}

// A file that arrived whole but is not the catalogue's never replaces the model in place.
TEST_F(SttModels, ChecksumMismatchLeavesTheGoodModel) {
    const std::string good = body_of(4096, 1), bad = body_of(4096, 2);
    state.config.model_sha1["tiny"] = sha1_hex(good);
    // The good file cannot be written before the download starts: a model already in place would
    // end the call without a request.
    TestServer server([&](const SeenRequest&, ServerConn& c) {
        // The good model turns up while the download runs.
        test::write_file(target("tiny"), good);
        send_body(c, bad, Framing::Length);
    });
    serve(server);
    EXPECT_EQ(download("tiny").error(), "download failed: checksum mismatch");
    EXPECT_EQ(test::read_file(target("tiny")), good);
    EXPECT_EQ(test::read_file(part("tiny")), bad);
    EXPECT_EQ(model_state("tiny")["downloading"], false);
    // 4096 bytes is below the first 512 KiB mark, and a failed download sends no final event.
    EXPECT_TRUE(events.empty());
}

TEST_F(SttModels, StalledTransferEndsAndARetryStartsOver) {
    const std::string body = body_of(300 * 1024);
    std::atomic<int> calls{0};
    TestServer server([&](const SeenRequest&, ServerConn& c) {
        if (calls++ == 0) {
            send_then_hang(c, body.substr(0, 100'000), body.size());
            // Keeps the connection open until the client gives up. Without it the server would
            // close, and the error would be the one for a broken transfer, not a stall.
            c.wait_closed();
        } else {
            send_body(c, body, Framing::Length);
        }
    });
    serve(server);
    state.config.download_stall = std::chrono::seconds(1);
    EXPECT_EQ(download("small").error(), "download failed: no data for 1 s");
    EXPECT_EQ(test::read_file(part("small")), body.substr(0, 100'000));
    EXPECT_EQ(model_state("small").dump(),
              R"({"installed":false,"downloading":false,"sizeBytes":null})");

    state.config.download_stall = std::chrono::seconds(30);
    auto again = download("small");
    ASSERT_TRUE(again) << again.error();
    // The server sends the body from its first byte, so appending to the 100,000 bytes kept from
    // the first try would make the file too long.
    EXPECT_EQ(test::read_file(target("small")), body);
    EXPECT_FALSE(fs::exists(part("small")));
}

TEST_F(SttModels, ClosingAppEndsTheTransfer) {
    // 600 KiB crosses the 512 KiB mark once, which yields the one event needed; the promised 2 MiB
    // keeps the transfer from completing.
    const std::string body = body_of(600 * 1024);
    TestServer server([&](const SeenRequest&, ServerConn& c) {
        send_then_hang(c, body, 2 * kMiB);
        c.wait_closed();
    });
    serve(server);
    std::atomic<bool> closing{false};
    // The first progress event says the transfer is under way.
    on_event = [&](const Json&) { closing = true; };
    EXPECT_EQ(download("base", [&] { return closing.load(); }).error(),
              "download failed: the app is closing");
    // Whatever had arrived by then is kept: at least the block that made the event.
    const std::string kept = test::read_file(part("base"));
    EXPECT_GE(kept.size(), 512u * 1024);
    EXPECT_EQ(kept, body.substr(0, kept.size()));
    EXPECT_EQ(model_state("base")["downloading"], false);
}

TEST_F(SttModels, FollowsRedirectsUpToTen) {
    const std::string body = body_of(2000);
    TestServer files(
        [&](const SeenRequest&, ServerConn& c) { send_body(c, body, Framing::Length); });
    TestServer hops([&](const SeenRequest& r, ServerConn& c) {
        // /hop/<n>: n more hops before the file.
        const auto slash = r.target.rfind('/');
        // The first request has the model's path, not /hop/, so it starts at 9 and is sent to
        // /hop/8. Nine more requests count down to /hop/0, which points to the file: 1 + 9 = 10
        // redirects.
        const int left = r.target.starts_with("/hop/") ? std::stoi(r.target.substr(slash + 1)) : 9;
        const std::string next =
            left == 0 ? files.url("/stored/file") : fmt::format("/hop/{}", left - 1);
        // Hops up to the last give a relative Location, the last an absolute one on another
        // server; both forms have to resolve.
        c.respond(302, {{"Location", next}}, "");
    });
    serve(hops);
    // Ten redirects: the file.
    auto done = download("tiny");
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(test::read_file(target("tiny")), body);
    EXPECT_EQ(hops.request_count(), 10u);
    EXPECT_EQ(files.requests().at(0).header("accept"), "*/*");

    // Eleven: refused.
    TestServer endless([](const SeenRequest&, ServerConn& c) {
        c.respond(302, {{"Location", "/again"}}, "");
    });
    serve(endless);
    EXPECT_EQ(download("base").error().rfind("error following redirect for url (", 0), 0u);
    // The first request and ten followed redirects make 11; the redirect in the eleventh answer is
    // the one refused.
    EXPECT_EQ(endless.request_count(), 11u);
    EXPECT_FALSE(fs::exists(part("base")));
    EXPECT_EQ(model_state("base")["downloading"], false);
}

// Model hosts hand their files to storage on other hosts; loopback servers cannot show that.
TEST(SttDownloadRedirects, FollowsToOtherHostsButNotDownToHttp) {
    using net::RedirectAction;
    auto url = [](const char* text) { return *net::parse_url(text); };
    const std::vector<net::Url> one{
        url("https://models.example/org/whisper.cpp/resolve/main/ggml-base.bin")};
    struct Case {
        const char* target;
        bool allow_private;
        RedirectAction want;
    };
    for (const auto& c : {
             // HTTPS to another public host is followed, by name or by address. Plain HTTP, FTP, a
             // URL with credentials, the cloud metadata name and loopback are stopped.
             // allow_private opens loopback but not 169.254.169.254.
             Case{"https://cdn.example.net/blob?sig=1", false, RedirectAction::Follow},
             Case{"https://93.184.215.14/blob", false, RedirectAction::Follow},
             Case{"http://cdn.example.net/blob", false, RedirectAction::Stop},
             Case{"ftp://cdn.example.net/blob", false, RedirectAction::Stop},
             Case{"https://user:pw@cdn.example.net/blob", false, RedirectAction::Stop},
             Case{"https://metadata.google.internal/x", false, RedirectAction::Stop},
             Case{"https://169.254.169.254/x", true, RedirectAction::Stop},
             Case{"https://127.0.0.1/x", false, RedirectAction::Stop},
             Case{"https://127.0.0.1/x", true, RedirectAction::Follow},
         }) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(download_redirect_policy(c.allow_private, url(c.target), one), c.want);
    }
    // The target is a plain HTTPS host like the one followed in the first row, so the length of
    // the chain alone turns the answer into Error.
    const std::vector<net::Url> eleven(net::kMaxVisited, one[0]);
    EXPECT_EQ(download_redirect_policy(false, url("https://cdn.example.net/blob"), eleven),
              RedirectAction::Error);
}

TEST_F(SttModels, TlsIsVerified) {
    test::TempDir ca_dir;
    test::TestCa ca(ca_dir.path());
    const std::string body = body_of(5000);
    TestServer server(
        [&](const SeenRequest&, ServerConn& c) { send_body(c, body, Framing::Length); }, &ca);
    serve(server);

    // The system's set does not know the test authority.
    EXPECT_EQ(download("tiny").error(),
              "error sending request for url (" +
                  server.url("/org/whisper.cpp/resolve/main/ggml-tiny.bin") + ")");
    // The handshake fails before any response, so no .part file is created.
    EXPECT_FALSE(fs::exists(part("tiny")));

    // The server and its certificate stay the same; adding the test authority is the only change.
    state.config.ca_file = ca.ca_file();
    auto done = download("tiny");
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(test::read_file(target("tiny")), body);
}

}  // namespace
}  // namespace tavro::stt
