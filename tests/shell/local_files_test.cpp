// The local-file route: what it serves, what it refuses, byte ranges, media types; and the same
// route over the loopback transport with its token check.
#include "shell/local_files.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/call.hpp"
#include "http_client.hpp"
#include "shell/loopback.hpp"
#include "shell/router.hpp"
#include "test_util.hpp"

namespace fs = std::filesystem;
using tavro::shell::ByteRange;
using tavro::shell::LocalFileReply;
using tavro::shell::parse_range;
using tavro::shell::serve_local_file;
using namespace tavro::test;

namespace {

// "/local-file/" and the path, each segment percent-encoded where it needs it.
std::string url_of(const fs::path& p) {
    // Iterating an absolute path yields "/" as its first part, which is skipped because each
    // segment brings its own slash. The name "a #1.png" becomes "a%20%231.png".
    std::string out = "/local-file";
    for (const auto& part : p) {
        if (part == "/") continue;
        out += '/';
        // Unsigned, because isalnum must not get a negative value and a byte above 0x7f has to
        // print as two hex digits.
        for (unsigned char c : part.string()) {
            if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
                out += static_cast<char>(c);
            } else {
                char buf[4];
                std::snprintf(buf, sizeof buf, "%%%02X", c);
                out += buf;
            }
        }
    }
    return out;
}

// The name must match in its exact letter case. A missing header and an empty one both give an
// empty string.
std::string header(const LocalFileReply& r, const std::string& name) {
    for (const auto& [n, v] : r.headers)
        if (n == name) return v;
    return {};
}

// The offset 0 counts from the start of the reply's range, not of the file, so this also gives the
// body of a partial reply.
std::string body(const LocalFileReply& r) {
    auto b = tavro::shell::read_local_body(r, 0, r.length);
    EXPECT_TRUE(b.ok());
    return b.ok() ? *b : std::string();
}

// Builds two sibling folders, root with files to serve and outside with one that must stay out of
// reach, and a gate that admits only paths under root. Most tests call the route directly through
// get(); the loopback ones start a server on the same gate.
class LocalFilesTest : public testing::Test {
  protected:
    LocalFilesTest() {
        // The gate compares paths as text. If the temporary folder were reached through a link, a
        // resolved file path would not begin with root_, so the links are resolved first.
        root_ = fs::canonical(tmp_.path()) / "root";
        outside_ = fs::canonical(tmp_.path()) / "outside";
        write_file(root_ / "img.png", "\x89PNG fake");
        // The change from a to b at byte 1000 lets a range across it show an offset that is wrong
        // by one. The upper-case ending checks that types ignore letter case.
        write_file(root_ / "sub" / "clip.WAV", std::string(1000, 'a') + std::string(1000, 'b'));
        write_file(root_ / "notes.txt", "text");
        write_file(root_ / "pic with space #1.png", "spaced");
        write_file(outside_ / "secret.png", "secret");
        // A folder with a picture's ending, so that its refusal cannot come from the file type.
        fs::create_directories(root_ / "folder.png");
        fs::create_symlink(outside_ / "secret.png", root_ / "escape.png");
        fs::create_symlink(outside_, root_ / "out");
        fs::create_symlink(root_ / "img.png", root_ / "alias.png");
        // Seen from root, a file inside gives "img.png" and the one outside gives
        // "../outside/secret.png", whose first part refuses it. The lambda keeps its own copy of
        // root.
        gate_ = [root = root_](const fs::path& p) {
            auto rel = p.lexically_relative(root);
            return !rel.empty() && *rel.begin() != "..";
        };
    }

    // The loopback transport with this fixture's gate and a router that refuses every call.
    tavro::Result<std::unique_ptr<tavro::shell::LoopbackServer>> serve_over_loopback() {
        // The gate is set through a free function and not handed to the server, so it outlasts the
        // server; the tests that call this clear it at their end.
        tavro::shell::set_local_file_gate(gate_);
        return tavro::shell::LoopbackServer::start(router_, bus_, 0);
    }

    // The token and port of a loopback server, read from its page URL.
    struct Address {
        std::string token;
        uint16_t port;
    };
    static Address address_of(const tavro::shell::LoopbackServer& server) {
        // Skips the six characters of "token=" and takes all that follows, so the token must be
        // the last thing in the URL.
        const std::string url = server.page_url();
        return {url.substr(url.find("token=") + 6), server.port()};
    }

    LocalFileReply get(const std::string& url, std::optional<std::string> range = {}) {
        std::optional<std::string_view> r;
        // The view points into the parameter `range`, which lives until the call below has
        // returned.
        if (range) r = *range;
        return serve_local_file(url, "GET", r, gate_);
    }

    TempDir tmp_;
    fs::path root_, outside_;
    tavro::shell::FileGate gate_;
    tavro::EventBus bus_;
    tavro::shell::Router router_{
        [](std::shared_ptr<tavro::Call> call) { call->reply->reject("no"); }};
};

TEST_F(LocalFilesTest, ServesAFileInsideARootWithItsType) {
    auto r = get(url_of(root_ / "img.png"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.mime, "image/png");
    EXPECT_EQ(body(r), "\x89PNG fake");
    EXPECT_EQ(header(r, "X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(header(r, "Accept-Ranges"), "bytes");
    // Opened as a document it could not run anything.
    EXPECT_NE(header(r, "Content-Security-Policy").find("sandbox"), std::string::npos);

    // Left as they are, the space would break a request line and the # would begin a fragment. The
    // route has to decode the segment before it looks for the file.
    auto spaced = get(url_of(root_ / "pic with space #1.png"));
    EXPECT_EQ(spaced.status, 200);
    EXPECT_EQ(body(spaced), "spaced");
    // A link that stays inside the root is fine.
    EXPECT_EQ(body(get(url_of(root_ / "alias.png"))), "\x89PNG fake");
}

// The statuses tell the reasons apart: 400 for a URL that is refused as written, 403 for a path
// that is understood but not allowed, 404 for a missing file inside the root. The raw NUL case
// gives its length, 8 + 1 + 4 = 13, because a plain literal would end at the NUL.
TEST_F(LocalFilesTest, RefusesWhatLiesOutsideOrIsNoPreview) {
    const std::string r = url_of(root_);
    struct Case {
        const char* what;
        std::string url;
        int status;
    } cases[] = {
        {"outside every root", url_of(outside_ / "secret.png"), 403},
        {"a link that leads out", url_of(root_ / "escape.png"), 403},
        {"a folder link that leads out", url_of(root_ / "out" / "secret.png"), 403},
        {"dot-dot segment", r + "/../outside/secret.png", 400},
        {"encoded dot-dot", r + "/%2e%2e/outside/secret.png", 400},
        {"encoded slash", r + "/sub%2F..%2F..%2Foutside/secret.png", 400},
        {"encoded NUL", r + "/img.png%00.txt", 400},
        // The kernel would cut the path at a raw NUL and serve the file before it.
        {"raw NUL", r + std::string("/img.png\0.txt", 13), 400},
        {"malformed escape", r + "/img%2.png", 400},
        {"no path", "/local-file/", 400},
        {"a folder", url_of(root_ / "folder.png"), 403},
        {"not a preview type", url_of(root_ / "notes.txt"), 403},
        {"missing", url_of(root_ / "gone.png"), 404},
    };
    // Both the outside file's name and its content contain "secret", so the last check catches an
    // error text that repeats either.
    for (const auto& c : cases) {
        auto reply = get(c.url);
        EXPECT_EQ(reply.status, c.status) << c.what << ": " << c.url;
        EXPECT_FALSE(reply.file) << c.what;
        EXPECT_EQ(reply.text.find("secret"), std::string::npos) << c.what;
    }
    // No gate: nothing at all.
    EXPECT_EQ(serve_local_file(url_of(root_ / "img.png"), "GET", {}, {}).status, 403);
    // The same file is served for GET, so the 405 can only come from the method.
    EXPECT_EQ(serve_local_file(url_of(root_ / "img.png"), "POST", {}, gate_).status, 405);
}

// Opening a FIFO for reading normally blocks until a writer comes, and none ever does here, so a
// route that simply opened it would hang. The .wav ending keeps the file type from being the
// reason for the refusal.
TEST_F(LocalFilesTest, ADeviceOrFifoIsRefusedWithoutWaiting) {
    ASSERT_EQ(mkfifo((root_ / "pipe.wav").c_str(), 0600), 0);
    EXPECT_EQ(get(url_of(root_ / "pipe.wav")).status, 403);
}

TEST_F(LocalFilesTest, RangesServeTheirBytes) {
    const std::string url = url_of(root_ / "sub" / "clip.WAV");
    auto full = get(url);
    EXPECT_EQ(full.status, 200);
    EXPECT_EQ(full.mime, "audio/wav");
    EXPECT_EQ(full.length, 2000u);

    // Both ends are included: bytes 998 and 999 are a, 1000 and 1001 are b, four in all.
    auto mid = get(url, "bytes=998-1001");
    EXPECT_EQ(mid.status, 206);
    EXPECT_EQ(header(mid, "Content-Range"), "bytes 998-1001/2000");
    EXPECT_EQ(body(mid), "aabb");

    auto open_ended = get(url, "bytes=1990-");
    EXPECT_EQ(open_ended.status, 206);
    EXPECT_EQ(body(open_ended), std::string(10, 'b'));

    // With 2000 bytes the last offset is 1999, so 2000 is the first one that cannot be served. The
    // reply then names only the size.
    auto beyond = get(url, "bytes=2000-");
    EXPECT_EQ(beyond.status, 416);
    EXPECT_EQ(header(beyond, "Content-Range"), "bytes */2000");

    // A HEAD says everything but carries no body.
    auto head = serve_local_file(url, "HEAD", std::string_view("bytes=0-9"), gate_);
    EXPECT_EQ(head.status, 206);
    EXPECT_EQ(head.length, 10u);
    EXPECT_FALSE(head.file);
}

// There are three outcomes: a range to serve, a range that no byte of the file meets (416 in the
// route), and no value, where the header is ignored. Ends are cut to the size: 90-500 of 100
// leaves 100 - 90 = 10 bytes, and -30 means the last 30, from 70 on. An empty file has no byte 0,
// so even "0-" cannot be met.
TEST(LocalFileRanges, ParseTable) {
    struct Case {
        const char* header;
        uint64_t size;
        std::optional<ByteRange> want;
    } cases[] = {
        {"bytes=0-", 100, ByteRange{0, 100, false}},
        {"bytes=0-0", 100, ByteRange{0, 1, false}},
        {"bytes=10-19", 100, ByteRange{10, 10, false}},
        {"bytes=90-500", 100, ByteRange{90, 10, false}},
        {"bytes=-30", 100, ByteRange{70, 30, false}},
        {"bytes=-500", 100, ByteRange{0, 100, false}},
        {"Bytes=5-6", 100, ByteRange{5, 2, false}},
        {"bytes=100-", 100, ByteRange{0, 0, true}},
        {"bytes=-0", 100, ByteRange{0, 0, true}},
        {"bytes=0-", 0, ByteRange{0, 0, true}},
        // Served whole: another unit, several ranges, nonsense.
        {"items=0-5", 100, std::nullopt},
        {"bytes=0-5,10-15", 100, std::nullopt},
        {"bytes=5-1", 100, std::nullopt},
        {"bytes=x-", 100, std::nullopt},
        {"bytes=", 100, std::nullopt},
        {"bytes=99999999999999999999-", 100, std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = parse_range(c.header, c.size);
        // This must stop the test on a mismatch, since the lines below read c.want whenever got
        // has a value.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.header;
        if (!got) continue;
        EXPECT_EQ(got->unsatisfiable, c.want->unsatisfiable) << c.header;
        // For an unsatisfiable range the first byte and the length are not compared.
        if (got->unsatisfiable) continue;
        EXPECT_EQ(got->first, c.want->first) << c.header;
        EXPECT_EQ(got->length, c.want->length) << c.header;
    }
}

// Only the ending of the last path segment counts, so the dot in "/d.png/readme" gives no type. A
// name that is nothing but an ending, like ".png", has none either.
TEST(LocalFileTypes, PreviewTypesOnly) {
    const std::map<std::string, std::optional<std::string>> cases = {
        {"a.png", "image/png"},    {"A.JPG", "image/jpeg"},      {"x.jpeg", "image/jpeg"},
        {"x.gif", "image/gif"},    {"x.webp", "image/webp"},     {"x.svg", "image/svg+xml"},
        {"x.ico", "image/x-icon"}, {"x.mp4", "video/mp4"},       {"x.webm", "video/webm"},
        {"x.ogg", "video/ogg"},    {"x.mov", "video/quicktime"}, {"x.mp3", "audio/mpeg"},
        {"x.wav", "audio/wav"},    {"x.flac", "audio/flac"},     {"x.aac", "audio/aac"},
        {"x.m4a", "audio/mp4"},    {"x.pdf", "application/pdf"}, {"/d.png/readme", std::nullopt},
        {"x.html", std::nullopt},  {"x.js", std::nullopt},       {".png", std::nullopt},
        {"png", std::nullopt},     {"x.txt", std::nullopt},
    };
    for (const auto& [name, want] : cases) {
        EXPECT_EQ(tavro::shell::local_file_mime(name), want) << name;
    }
}

// Other than the picture above, a PDF must come without the sandbox policy, because a sandboxed
// document could keep the viewer from running.
TEST_F(LocalFilesTest, PdfMayRunItsViewer) {
    write_file(root_ / "doc.pdf", "%PDF-1.4\n");
    auto r = get(url_of(root_ / "doc.pdf"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.mime, "application/pdf");
    EXPECT_EQ(header(r, "Content-Security-Policy"), "");
}

// The key is a path segment of its own right after "/local-file". Stripping it gives the URL that
// the plain route understands; without a match there is no URL at all.
TEST(LocalFileKey, OnlyTheRunsKeyOpensTheInWindowRoute) {
    const std::string key = tavro::shell::local_file_key();
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(tavro::shell::strip_local_file_key("/local-file/" + key + "/home/a.png"),
              "/local-file/home/a.png");
    // Changes one character and keeps the length, and the choice between 0 and 1 makes sure it
    // really differs from the key.
    std::string wrong = key;
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    // In order: a wrong key, no key, the key with no path behind it, a key one character short,
    // and the right key under another prefix.
    const std::vector<std::string> refused = {
        "/local-file/" + wrong + "/home/a.png", "/local-file/home/a.png", "/local-file/" + key,
        "/local-file/" + key.substr(1) + "/home/a.png", "/assets/" + key + "/a.png"};
    for (const auto& url : refused) {
        EXPECT_EQ(tavro::shell::strip_local_file_key(url), std::nullopt) << url;
    }
}

// ---- over the loopback transport ----

TEST_F(LocalFilesTest, LoopbackServesWithTheTokenOnly) {
    // Large enough to go out in several pieces.
    std::string big;
    // The alphabet repeats every 26 bytes, so a piece sent twice, left out or put in the wrong
    // place shows up when the bodies are compared.
    for (int i = 0; i < 300000; ++i) big += static_cast<char>('a' + i % 26);
    write_file(root_ / "big.mp4", big);

    auto server = serve_over_loopback();
    ASSERT_TRUE(server.ok()) << server.error();
    const auto [token, port] = address_of(**server);
    const Headers auth = {{"Authorization", "Bearer " + token}};
    const std::string target = url_of(root_ / "big.mp4");
    // Hides the fixture's get(): from here on requests go through the socket and the token check,
    // not straight to the route.
    auto get = [&](const std::string& t, Headers h = {}) { return http(port, "GET", t, h); };
    // Takes the headers by value, so `auth` itself never gains a Range.
    auto with = [](Headers h, const std::string& name, const std::string& value) {
        h.emplace_back(name, value);
        return h;
    };

    EXPECT_EQ(get(target).status, 403);
    // The right token does not replace the gate: a file outside the root stays refused.
    EXPECT_EQ(get(url_of(outside_ / "secret.png"), auth).status, 403);
    // A cookie is no credential; media elements carry the token in front of the path.
    EXPECT_EQ(get(target, {{"Cookie", "tavro_token_" + std::to_string(port) + "=" + token}}).status,
              403);
    EXPECT_EQ(get("/~" + std::string(64, '0') + target).status, 403);

    auto whole = get("/~" + token + target);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.header("content-type"), "video/mp4");
    EXPECT_EQ(whole.header("content-length"), std::to_string(big.size()));
    EXPECT_EQ(whole.body, big);

    // From 299990 to the last byte, 299999, are ten bytes.
    auto part = get(target, with(auth, "Range", "bytes=299990-"));
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.header("content-range"), "bytes 299990-299999/300000");
    EXPECT_EQ(part.body, big.substr(299990));

    EXPECT_EQ(get(target, with(auth, "Range", "bytes=300000-")).status, 416);
    // The arrow reaches the unique_ptr inside the result, so this destroys the server. It goes
    // first, while the gate, the router and the bus it was started with still exist; then the gate
    // is cleared for later tests.
    server->reset();
    tavro::shell::set_local_file_gate({});
}

// The reply has announced 4 MiB when the file is cut to 1000 bytes, so the server can no longer
// keep its promise. It has to end the connection, and not wait for bytes that will never come or
// make the body look complete.
TEST_F(LocalFilesTest, LoopbackCutsAFileThatShrinksWhileServed) {
    const std::string big(4 << 20, 'v');
    write_file(root_ / "shrinks.mp4", big);
    auto server = serve_over_loopback();
    ASSERT_TRUE(server.ok()) << server.error();
    const auto [token, port] = address_of(**server);

    // The server can only write a little ahead of what is read; a connection left open fails
    // the test at the receive limit instead of hanging it.
    int fd = tavro::test::connect_to(port, 4096);
    ASSERT_GE(fd, 0);
    // Written by hand because http() reads to the end in one go, while this test has to act
    // between two reads. There is no "Connection: close", so the client has not asked for the end
    // of stream it waits for.
    const std::string req = "GET /~" + token + url_of(root_ / "shrinks.mp4") +
                            " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    ASSERT_EQ(send(fd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
    char buf[65536];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    // Something must have arrived before the file is cut; otherwise the server might open it when
    // it is already short and serve it as a whole.
    ASSERT_GT(n, 0);
    ASSERT_EQ(truncate((root_ / "shrinks.mp4").c_str(), 1000), 0);
    size_t got = static_cast<size_t>(n);
    for (;;) {
        n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    // errno is saved before close(), which may change it. At a plain end of stream it means
    // nothing, hence the 0.
    const int err = n < 0 ? errno : 0;
    close(fd);
    // Ended by the server (end of stream or reset), not by our time limit, and short.
    EXPECT_TRUE(n == 0 || err == ECONNRESET) << "recv: " << std::strerror(err);
    // The count includes the response head, so a total below the file's old size proves that part
    // of the body is missing.
    EXPECT_LT(got, big.size());
    server->reset();
    tavro::shell::set_local_file_gate({});
}

}  // namespace
